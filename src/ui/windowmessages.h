#pragma once

#include <QWidget>

#include <string_view>

#include "ui/dialogs.h"
#include "ui/utf8.h"

namespace qm560 {

// The window's message boxes: the text in the window's language, the window's title as the
// caption. A poll's message shows that it is open, so that the ticks that fall due while it
// is are dropped.
class WindowMessages {
public:
    WindowMessages(QWidget &window, Dialogs &dialogs) : m_window(window), m_dialogs(dialogs) {}

    void message(std::string_view text)
    {
        m_dialogs.message(&m_window, translated(text, kMessageContext), m_window.windowTitle(),
                          false);
    }
    void pollMessage(std::string_view text)
    {
        const bool wasOpen = m_pollMessageOpen;
        m_pollMessageOpen = true;
        message(text);
        m_pollMessageOpen = wasOpen;
    }
    bool pollMessageOpen() const { return m_pollMessageOpen; }

private:
    QWidget &m_window;
    Dialogs &m_dialogs;
    bool m_pollMessageOpen = false;
};

} // namespace qm560
