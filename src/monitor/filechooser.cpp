#include "monitor/filechooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace qm560 {

QString SystemFileChooser::saveFile(QWidget *parent, const QString &caption,
                                    const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

QString SystemFileChooser::openFile(QWidget *parent, const QString &caption,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

std::optional<FileChooser::LogFile> SystemFileChooser::logFile(QWidget *parent,
                                                               const QString &caption,
                                                               const QString &filter)
{
    const QString path = QFileDialog::getSaveFileName(parent, caption, QString(), filter, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return LogFile{path, false};
    QMessageBox box(QMessageBox::Question, caption,
                    QCoreApplication::translate("qm560::FileChooser",
                                                "文件 %1 已存在。\n追加到文件末尾，还是替换它？")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, parent);
    QPushButton *append = box.addButton(QCoreApplication::translate("qm560::FileChooser", "追加"),
                                        QMessageBox::AcceptRole);
    QPushButton *replace = box.addButton(QCoreApplication::translate("qm560::FileChooser", "替换"),
                                         QMessageBox::DestructiveRole);
    box.addButton(QCoreApplication::translate("qm560::FileChooser", "取消"),
                  QMessageBox::RejectRole);
    box.setDefaultButton(append);
    box.exec();
    if (box.clickedButton() == append)
        return LogFile{path, false};
    if (box.clickedButton() == replace)
        return LogFile{path, true};
    return std::nullopt;
}

} // namespace qm560
