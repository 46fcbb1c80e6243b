#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "commission/listen.h"
#include "link/listenonlytransport.h"
#include "protocol/traffic.h"

namespace qm560 {

// Listens to an open line through a listen-only line over it (its write path refuses every
// byte): the bytes into the framer with their times, the frames into the model, and the rate
// searched for when more than one is given. The line's rate is set while searching; nothing is
// ever written to it.
class Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(Transport &line, QObject *parent = nullptr);
    ~Listener() override;

    // One rate: listens at it. More: tries them in order until sound frames are heard.
    void start(const std::vector<int> &rates);
    // Settles what is held (a request waiting counts as unanswered) and stops listening; the
    // line is set back to the rate it had at the start.
    void stop();
    bool listening() const { return m_listening; }

    int baudRate() const { return m_search.rate(); }
    bool searching() const { return m_listening && !m_search.settled(); }
    const ListenModel &model() const { return m_model; }
    const ListenOnlyTransport &line() const { return m_line; }
    // The wall-clock moment of a steady time of the framer.
    TimeStamp timeOf(std::int64_t steadyUs) const;
    std::int64_t utcUsOf(std::int64_t steadyUs) const;

signals:
    void frameHeard(const qm560::HeardFrame &frame);
    void exchangeHeard(const qm560::HeardExchange &exchange);
    void rateTried(int baudRate);
    void rateFound(int baudRate);

private:
    std::int64_t nowUs() const;
    void onBytes();
    void onIdle();
    void onSearchTick();
    void take(const std::vector<HeardFrame> &frames);
    void listenAt(int baudRate);

    ListenOnlyTransport m_line;
    BaudSearch m_search;
    std::unique_ptr<ListenFramer> m_framer;
    ListenModel m_model;
    QElapsedTimer m_clock;
    std::int64_t m_utcStartUs = 0;
    std::vector<HeardFrame> m_heldFrames; // while searching
    std::vector<HeardExchange> m_heldExchanges;
    QTimer m_idle;
    QTimer m_searchTimer;
    bool m_listening = false;
    qint32 m_rateBefore = 0;
};

} // namespace qm560
