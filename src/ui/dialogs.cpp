/*
 * Shows blocking Qt message boxes and hands links to the desktop's URL handler; a box returns only
 * when closed, and only OK confirms.
 */
#include "ui/dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>

namespace qm560 {

void SystemDialogs::message(QWidget *parent, const QString &text, const QString &caption,
                            bool warningIcon)
{
    QMessageBox box(warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

bool SystemDialogs::confirm(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    // Cancel is the default button, so pressing Enter without choosing declines.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void SystemDialogs::openUrl(const QUrl &url)
{
    // A failure to open the page is not reported.
    QDesktopServices::openUrl(url);
}

} // namespace qm560
