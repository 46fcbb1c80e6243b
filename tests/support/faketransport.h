#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <functional>
#include <optional>

#include "link/transport.h"

// A line in process: every write is handed to a far end, which answers with the pieces to
// deliver and when (ms after the write). What was written, and when, is kept.
class FakeTransport : public qm560::Transport {
    Q_OBJECT
public:
    struct Piece {
        int afterMs = 0;
        QByteArray bytes;
    };
    using FarEnd = std::function<QList<Piece>(const QByteArray &written)>;

    explicit FakeTransport(FarEnd farEnd, QObject *parent = nullptr)
        : Transport(parent), m_farEnd(std::move(farEnd))
    {
        m_clock.start();
    }

    bool open(const qm560::LineSettings &settings) override
    {
        m_settings = settings;
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaudRate(qint32 baudRate) override
    {
        m_settings.baudRate = baudRate;
        return true;
    }
    qint32 baudRate() const override { return m_settings.baudRate; }
    qm560::OpenFailure openFailure() const override { return {}; }

    bool write(const QByteArray &bytes) override
    {
        if (!m_open)
            return false;
        written << bytes;
        writtenAtUs << m_clock.nsecsElapsed() / 1000;
        if (onWrite)
            onWrite();
        for (const Piece &piece : m_farEnd(bytes)) {
            QTimer::singleShot(piece.afterMs, Qt::PreciseTimer, this, [this, piece] {
                if (!m_open)
                    return;
                m_buffer += piece.bytes;
                deliveredAtUs << m_clock.nsecsElapsed() / 1000;
                emit bytesReceived();
            });
        }
        return true;
    }
    std::optional<ArrivalClock::time_point> firstArrival() const override { return noted; }
    qint64 bytesAvailable() const override { return m_buffer.size(); }
    QByteArray readAll() override { return std::exchange(m_buffer, {}); }
    void discardInput() override { m_buffer.clear(); }

    // The device goes away.
    void lose()
    {
        m_open = false;
        emit lineLost();
    }

    std::function<void()> onWrite; // called at every write, before the far end answers
    // What firstArrival() says: as a test sets it (at a write, say).
    std::optional<ArrivalClock::time_point> noted;
    QList<QByteArray> written;
    QList<qint64> writtenAtUs;
    QList<qint64> deliveredAtUs;

private:
    FarEnd m_farEnd;
    qm560::LineSettings m_settings;
    bool m_open = false;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
};
