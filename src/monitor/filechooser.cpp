#include "monitor/filechooser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>

namespace qm560 {

namespace {

// Characters of the font's average width that the dialog's list is given room for: an offered
// name, a size, a type and a date with time, beside the places.
constexpr int kDialogWidthInCharacters = 120;
constexpr int kDialogHeightInLines = 26;

// Qt's own dialog (where the desktop has none to offer): the size, the type and the date as wide
// as their texts, the name the rest, and room for all of them at the size it opens with.
void fitColumns(QFileDialog &dialog)
{
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics fm = list->fontMetrics();
    dialog.resize(dialog.size().expandedTo(QSize(fm.averageCharWidth() * kDialogWidthInCharacters,
                                                 fm.lineSpacing() * kDialogHeightInLines)));
}

// The dialog as the tool shows it: its name for tests, its columns fitted.
void prepare(QFileDialog &dialog)
{
    dialog.setObjectName(QStringLiteral("dlgFile"));
    fitColumns(dialog);
}

// A file to write, offered under a name of the moment; empty when cancelled.
QString chooseFile(QWidget *parent, const QString &caption, const QString &filter,
                   bool confirmReplace)
{
    const QString suffix = defaultSuffix(filter);
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmReplace);
    dialog.setDefaultSuffix(suffix);
    const QString offered = defaultFileName(QDateTime::currentDateTime(), suffix);
    dialog.selectFile(offered);
    prepare(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

} // namespace

QString defaultFileName(const QDateTime &when, const QString &suffix)
{
    QString name = QStringLiteral("qm560-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

QString defaultSuffix(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

QString SystemFileChooser::saveFile(QWidget *parent, const QString &caption, const QString &filter)
{
    return chooseFile(parent, caption, filter, true);
}

QString SystemFileChooser::openFile(QWidget *parent, const QString &caption, const QString &filter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    prepare(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

std::optional<FileChooser::LogFile>
SystemFileChooser::logFile(QWidget *parent, const QString &caption, const QString &filter)
{
    // Whether to append or replace is asked below.
    const QString path = chooseFile(parent, caption, filter, false);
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
