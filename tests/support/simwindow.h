#pragma once

// The window against qm560-sim: the simulator started as a process on a pseudo-terminal, its
// device given to the window as COM1, and a model of the same controller (the simulator's own
// core, started with the same settings) that tells which bytes the simulator sends. What the
// boxes must show is written down here, apart from the code that decodes.

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "protocol/frame.h"
#include "protocol/registermap.h"
#include "recordingdialogs.h"
#include "sim/controller.h"
#include "simprocess.h"
#include "window.h"

namespace e2e {

using qm560::sim::Bytes;

// What every run shares: the measured values stay put, and the simulator ends with the test
// even if the test does not end well (its standard input closes).
inline const QStringList kSteadySim{QStringLiteral("--frozen"),
                                    QStringLiteral("--exit-on-stdin-eof")};

inline QString boxName(int k)
{
    return QStringLiteral("txtValue(%1)").arg(k);
}

// The thirteen value boxes as the window shows them.
inline QStringList boxes(QWidget *window)
{
    QStringList texts;
    for (int k = 0; k < qm560::kRegisterCount; ++k)
        texts << textOf(window, boxName(k));
    return texts;
}

// The thirteen boxes after a poll of a controller as the simulator starts it: 23.45 degC,
// 55.00 %RH, relays open; limits 30.00 and 10.00, hysteresis 1.00, correction 0.00; humidity
// limits 80.00 and 40.00, hysteresis 2.00, correction 0.00; heating mode; 9600 baud.
inline const QStringList kStartBoxes{"23.45", "55.00", "0",    "30.00", "10.00", "1.00", "0.00",
                                     "80.00", "40.00", "2.00", "0.00",  "1",     "9600"};

// kStartBoxes with the boxes given changed.
inline QStringList startBoxesWith(const QList<std::pair<int, QString>> &changed)
{
    QStringList texts = kStartBoxes;
    for (const auto &[k, text] : changed)
        texts[k] = text;
    return texts;
}

// The received-data box's text for these bytes: a blank before every byte.
inline QString receivedText(const Bytes &bytes)
{
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
    return raw.isEmpty() ? QString()
                         : QLatin1Char(' ') + QString::fromLatin1(raw.toHex(' ').toUpper());
}

// The bytes of a request as the sent-data box shows them ("01 03 00 ... ").
inline Bytes bytesOf(const QString &hexText)
{
    Bytes bytes;
    for (const QString &digits : hexText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        bytes.push_back(static_cast<std::uint8_t>(digits.toUInt(nullptr, 16)));
    return bytes;
}

// The model's answer to a request; empty when it stays silent.
inline Bytes answer(qm560::sim::Controller &model, const Bytes &request)
{
    return model.handle(request).value_or(Bytes{});
}

// The default poll of the window (13 registers from 0) to a station, as the model answers it.
inline Bytes pollAnswer(qm560::sim::Controller &model, std::uint8_t station)
{
    const qm560::RequestFrame poll = qm560::makeFrame(station, 0x03, 0, qm560::kRegisterCount);
    return answer(model, Bytes(poll.begin(), poll.end()));
}

inline qm560::sim::ControllerSettings controllerAt(std::uint8_t address, long temperature = 2345,
                                                   long humidity = 5500)
{
    qm560::sim::ControllerSettings settings;
    settings.address = address;
    settings.temperature = temperature;
    settings.humidity = humidity;
    return settings;
}

inline int numberOf(QWidget *window, const char *label)
{
    return textOf(window, QString::fromLatin1(label)).toInt();
}

// The simulator and the window on it, with every message box recorded.
class SimWindow {
public:
    // Starts the simulator and waits for its device, then the window, whose start-up opens
    // COM1. The reason when the simulator does not come up.
    QString start(const QStringList &simArgs)
    {
        m_sim = std::make_unique<SimProcess>(kSteadySim + simArgs);
        if (QString failure = m_sim->start(); !failure.isEmpty())
            return failure;
        m_window =
            std::make_unique<qm560::frmMain>(qm560::PortMap::fixed({{1, m_sim->path()}}), dialogs);
        return {};
    }

    // start(), in a test: a simulator that does not come up, or a port the window did not
    // open, fails the test.
    void startSim(const QStringList &simArgs = {})
    {
        const QString failure = start(simArgs);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_window->MSComm1().portOpen());
    }

    // The window goes first: it lets go of the port before the line is gone.
    void stop()
    {
        m_window.reset();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
        m_log.clear();
    }

    qm560::frmMain *window() const { return m_window.get(); }
    SimProcess &sim() const { return *m_sim; }

    // The simulator's log lines so far (with --log) whose text after the timestamp starts with
    // the prefix ("RX 01 06", "-- reply left out").
    int logged(const QString &prefix)
    {
        m_log += QString::fromUtf8(m_sim->takeOutput());
        const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ") +
                                          QRegularExpression::escape(prefix),
                                      QRegularExpression::MultilineOption);
        int count = 0;
        for (auto it = line.globalMatch(m_log); it.hasNext(); it.next())
            ++count;
        return count;
    }

    // Everything the simulator has written so far (what logged() has taken).
    const QString &log() const { return m_log; }

    RecordingDialogs dialogs;

private:
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<qm560::frmMain> m_window;
    QString m_log;
};

} // namespace e2e
