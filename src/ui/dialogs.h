#pragma once

#include <QString>
#include <QtGlobal>
#include <QUrl>

class QWidget;

namespace qm560 {

// Everything that leaves the window for the operator's desktop: message boxes and the
// browser. Tests put a recorder in its place instead of blocking on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with one OK button; returns when the operator has closed it.
    virtual void message(QWidget *parent, const QString &text, const QString &caption,
                         bool warningIcon) = 0;
    virtual void openUrl(const QUrl &url) = 0;
    // A modal question with OK and Cancel; true when the operator chose OK. Without a box to
    // ask with, nothing is confirmed.
    virtual bool confirm(QWidget *parent, const QString &text, const QString &caption)
    {
        Q_UNUSED(parent);
        Q_UNUSED(text);
        Q_UNUSED(caption);
        return false;
    }
};

// Real message boxes and the default browser.
class SystemDialogs : public Dialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &caption,
                 bool warningIcon) override;
    void openUrl(const QUrl &url) override;
    bool confirm(QWidget *parent, const QString &text, const QString &caption) override;
};

} // namespace qm560
