#pragma once

#include <QObject>

#include <functional>

namespace qm560 {

class Line;

// The window's requests in their turn on the line: a request goes out only when the line is
// clear to send (3.5 characters of silence, no reply due); a tick or a click that comes before
// waits and goes out once it is. One waits at most: an operator's request takes the place of
// whatever waits, a tick's only an empty place, so ticks never pile up.
class RequestTurn : public QObject {
    Q_OBJECT
public:
    enum class Source { Operator, Timer };

    explicit RequestTurn(Line &line, QObject *parent = nullptr);

    // True: the line is clear, go on now. False: send waits (or, a tick behind another
    // request, is dropped) and is called once the line is clear.
    bool now(Source source, std::function<void()> send);
    bool waiting() const { return static_cast<bool>(m_waiting); }
    // Forgets the request that waits.
    void drop() { m_waiting = {}; }

private:
    void onClear();

    Line &m_line;
    std::function<void()> m_waiting;
    bool m_running = false; // the waiting request is being sent: it goes out
};

} // namespace qm560
