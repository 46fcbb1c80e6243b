#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include "ui/dialogs.h"

// Records every message box and every page opened instead of showing them.
class RecordingDialogs : public qm560::Dialogs {
public:
    struct Message {
        QString text;
        QString caption;
        bool warningIcon;
    };

    void message(QWidget *, const QString &text, const QString &caption,
                 bool warningIcon) override
    {
        messages.append({text, caption, warningIcon});
        if (whileOpen)
            whileOpen(); // what happens while the modal box would be open
    }
    void openUrl(const QUrl &url) override { urls.append(url); }
    bool confirm(QWidget *, const QString &text, const QString &caption) override
    {
        questions.append({text, caption, true});
        return confirmAnswer;
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }
    void clear()
    {
        messages.clear();
        urls.clear();
        questions.clear();
    }

    QList<Message> messages;
    QList<QUrl> urls;
    QList<Message> questions; // every confirmation asked for
    bool confirmAnswer = true;
    std::function<void()> whileOpen;
};
