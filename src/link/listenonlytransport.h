#pragma once

#include <memory>

#include "link/transport.h"

namespace qm560 {

// A line that only listens: every byte another master and its stations put on it is read as
// from the line under it, and nothing is ever sent. write() refuses whatever it is given,
// counts the attempt and leaves the line under it untouched, so that no caller above (a
// window, a command, a mistake) can transmit while listening.
class ListenOnlyTransport : public Transport {
    Q_OBJECT
public:
    // Listens on the line given (kept by the caller, or owned when handed over).
    explicit ListenOnlyTransport(Transport &line, QObject *parent = nullptr);
    explicit ListenOnlyTransport(std::unique_ptr<Transport> line, QObject *parent = nullptr);

    bool open(const LineSettings &settings) override { return m_line.open(settings); }
    bool isOpening() const override { return m_line.isOpening(); }
    void close() override { m_line.close(); }
    bool isOpen() const override { return m_line.isOpen(); }
    bool setBaudRate(qint32 baudRate) override { return m_line.setBaudRate(baudRate); }
    qint32 baudRate() const override { return m_line.baudRate(); }
    OpenFailure openFailure() const override { return m_line.openFailure(); }

    // Refused, always: nothing reaches the line.
    bool write(const QByteArray &bytes) override;
    qint64 bytesAvailable() const override { return m_line.bytesAvailable(); }
    QByteArray readAll() override { return m_line.readAll(); }
    void discardInput() override { m_line.discardInput(); }
    int roundTripMs() const override { return m_line.roundTripMs(); }
    bool dropsLateReplies() const override { return m_line.dropsLateReplies(); }

    // How many writes were refused, and their bytes.
    long refusedWrites() const { return m_refusedWrites; }
    qint64 refusedBytes() const { return m_refusedBytes; }

signals:
    void writeRefused(const QByteArray &bytes);

private:
    void follow();

    std::unique_ptr<Transport> m_owned;
    Transport &m_line;
    long m_refusedWrites = 0;
    qint64 m_refusedBytes = 0;
};

} // namespace qm560
