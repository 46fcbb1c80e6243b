#pragma once

#include <QWidget>

#include <utility>
#include <vector>

namespace qm560 {

// The controls that send or reopen the port, disabled while another has the line: those that
// were enabled are disabled, and enabled again when it ends; the others stay as they are.
class SenderLock {
public:
    void lock(const std::vector<QWidget *> &controls)
    {
        for (QWidget *w : controls) {
            if (w->isEnabled()) {
                w->setEnabled(false);
                m_disabled.push_back(w);
            }
        }
    }
    void unlock()
    {
        for (QWidget *w : std::exchange(m_disabled, {}))
            w->setEnabled(true);
    }

private:
    std::vector<QWidget *> m_disabled;
};

} // namespace qm560
