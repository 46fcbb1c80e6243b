// Remote lines end to end against servers nobody here wrote, all on 127.0.0.1: ser2net in front
// of the simulator's pseudo-terminal (raw TCP and RFC 2217), pymodbus's MODBUS TCP server, and
// mbpoll as a MODBUS TCP client of the simulator; the faults of a network line.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "clirun.h"
#include "commission_ui/commission.h"
#include "commission_ui/commissionwindow.h"
#include "commission_ui/parametersettab.h"
#include "messages.h"
#include "monitor/trafficwatch.h"
#include "netservers.h"
#include "recordingfiles.h"
#include "simwindow.h"

using namespace qm560;
using e2e::boxes;
using e2e::kStartBoxes;

namespace {

CliRun cli(const QStringList &args)
{
    return runCli(args, cliEnvironment(QStringLiteral("en_GB:en")));
}

// The output speed the pseudo-terminal is set to, as the line discipline holds it.
int ptySpeed(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    const int ok = ::tcgetattr(fd, &t);
    ::close(fd);
    if (ok != 0)
        return -1;
    switch (cfgetospeed(&t)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B4800:
        return 4800;
    default:
        return 0;
    }
}

// The start-up values of the pymodbus server (pymodbus_tcp_server.py's words).
const QStringList kPymodbusBoxes{"21.50", "48.20", "0",     "30.00", "10.00", "1.00", "0.00",
                                 "80.00", "40.00", "2.00", "-0.50", "1",     "9600"};

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> m_sim;
    Ser2net m_ser2net;
    std::unique_ptr<frmMain> m_window;
    RecordingDialogs m_dialogs;

    frmMain *w() const { return m_window.get(); }

    // The simulator on a pty with ser2net in front of it.
    void startSer2net(const QStringList &simArgs = {})
    {
        if (const QString why = Ser2net::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_sim = std::make_unique<SimProcess>(e2e::kSteadySim + simArgs);
        const QString failure = m_sim->start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString served = m_ser2net.start(m_sim->path());
        QVERIFY2(served.isEmpty(), qPrintable(served));
    }

    // The window with COM1 at the address; its start-up connects.
    void openWindow(const QString &address)
    {
        m_window = std::make_unique<frmMain>(PortMap::fixed({{1, address}}), m_dialogs);
        QVERIFY(w()->MSComm1().portOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!w()->MSComm1().portConnecting(), 15000);
        QVERIFY2(w()->MSComm1().portOpen(), qPrintable(control<QWidget>(w(), "Combo1")->toolTip()));
    }

    void pollOnce()
    {
        const int before = w()->RecvCount();
        click(w(), "comDoOnce");
        QTRY_VERIFY(w()->RecvCount() > before);
    }

    // Writes the text into parameter box `button` and waits for the echo.
    void writeParameter(int button, const QString &typed)
    {
        typeInto(w(), e2e::boxName(button + kFirstParameter), typed);
        click(w(), QStringLiteral("cmdSet(%1)").arg(button));
        // The write goes out in its turn (after the poll's reply and the line's silence): the
        // request shown is the write's (function 6) once it has.
        const auto written = [this] {
            const auto bytes = e2e::bytesOf(textOf(w(), "txtCommand"));
            return bytes.size() > 1 && bytes[1] == 0x06;
        };
        QTRY_VERIFY_WITH_TIMEOUT(written(), 15000);
        const QString request = textOf(w(), "txtCommand");
        QTRY_COMPARE(textOf(w(), "txtState"), e2e::receivedText(e2e::bytesOf(request)));
    }

private slots:
    void init() { m_dialogs.clear(); }
    void cleanup()
    {
        m_window.reset();
        m_ser2net.stop();
        m_sim.reset();
    }

    void windowPollsAndWritesThroughSer2net_data()
    {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("raw TCP") << false;
        QTest::newRow("Telnet with RFC 2217") << true;
    }
    void windowPollsAndWritesThroughSer2net()
    {
        QFETCH(bool, telnet);
        startSer2net();
        openWindow(telnet ? m_ser2net.rfc2217Address() : m_ser2net.rawAddress());
        pollOnce();
        QTRY_COMPARE(boxes(w()), kStartBoxes);
        writeParameter(0, QStringLiteral("25"));
        pollOnce();
        QTRY_COMPARE(textOf(w(), e2e::boxName(kFirstParameter)), QStringLiteral("25.00"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // The commissioning window's confirmation of a set that changes the baud rate: over raw
    // TCP it says that the device server's port keeps its rate; over RFC 2217 it does not.
    void baudConfirmationWarnsOverRawTcp_data()
    {
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<bool>("warned");
        QTest::newRow("raw TCP") << false << true;
        QTest::newRow("Telnet with RFC 2217") << true << false;
    }
    void baudConfirmationWarnsOverRawTcp()
    {
        QFETCH(bool, telnet);
        QFETCH(bool, warned);
        startSer2net();
        openWindow(telnet ? m_ser2net.rfc2217Address() : m_ser2net.rawAddress());
        RecordingFiles files;
        Commission commission(*w(), m_dialogs, files);
        w()->show();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        QTest::keyClick(w(), Qt::Key_K, Qt::ControlModifier);
        CommissionWindow *cw = commission.window();
        QVERIFY(cw);
        cw->tabs()->setCurrentWidget(cw->sets());
        const auto waitForSets = [&](const char *button) {
            QSignalSpy done(cw->sets(), &ParameterSetTab::operationFinished);
            click(cw, button);
            QVERIFY(done.wait(15000));
            QTRY_VERIFY(!commission.line().borrowed());
        };
        waitForSets("cmdReadSet");
        typeInto(cw, "txtNew(12)", "19200");
        m_dialogs.confirmAnswer = false; // asked, and nothing written
        waitForSets("cmdApply");
        m_dialogs.confirmAnswer = true;
        QCOMPARE(m_dialogs.questions.size(), 1);
        const QString asked = m_dialogs.questions[0].text;
        const QString warning = QString::fromUtf8(
            "设备服务器的波特率不会随 tcp:// 改变；请改用 rfc2217://，或在服务器上设置");
        QVERIFY2(asked.contains(QString::fromUtf8("波特率: 9600 → 19200")), qPrintable(asked));
        QCOMPARE(asked.endsWith(QLatin1Char('\n') + warning), warned);
        QCOMPARE(asked.contains(warning), warned);
    }

    void portListShowsTheAddress()
    {
        MSComm comm(PortMap::fixed({{3, QStringLiteral("tcp://10.0.0.5:4001")}}));
        QCOMPARE(comm.portEntry(3), QStringLiteral("COM3  tcp://10.0.0.5:4001"));
        QCOMPARE(comm.describePort(3), QStringLiteral("COM3: tcp://10.0.0.5:4001"));
    }

    // The simulator with --follow-baud answers only at the speed its line is set to: a poll
    // at the new rate is answered only if the rate reached the pseudo-terminal through
    // ser2net.
    void baudRateReachesThePtyOverRfc2217()
    {
        startSer2net({"--follow-baud"});
        openWindow(m_ser2net.rfc2217Address());
        pollOnce();
        QTRY_COMPARE(boxes(w()), kStartBoxes);
        QCOMPARE(ptySpeed(m_sim->path()), 9600);

        // The controller moves to 19200 once its echo is out.
        writeParameter(9, QStringLiteral("19200"));
        pick(w(), "Combo2", control<QComboBox>(w(), "Combo2")->findText(QStringLiteral("19200")));
        QTRY_VERIFY_WITH_TIMEOUT(w()->MSComm1().portOpen() && !w()->MSComm1().portConnecting(), 15000);
        QTRY_COMPARE(ptySpeed(m_sim->path()), 19200);
        pollOnce();
        QTRY_COMPARE(textOf(w(), e2e::boxName(12)), QStringLiteral("19200"));
        QTRY_COMPARE(boxes(w()).mid(0, 2), kStartBoxes.mid(0, 2));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // 0xFF in a request and in its reply: doubled on the connection, single on the line and
    // in the window.
    void byteFFOverRfc2217()
    {
        startSer2net({"--temperature", "2.55", "--log"});
        openWindow(m_ser2net.rfc2217Address());
        pollOnce();
        QTRY_COMPARE(textOf(w(), e2e::boxName(0)), QStringLiteral("2.55"));
        // 2.55 is 00 FF: the request and its echo carry it, the CRC of the echo too.
        writeParameter(0, QStringLiteral("2.55"));
        QCOMPARE(textOf(w(), "txtCommand").trimmed(), QStringLiteral("01 06 0A 03 00 FF 3A 52"));
        // The simulator heard it with one FF.
        QString log;
        QTRY_VERIFY2((log += QString::fromUtf8(m_sim->takeOutput()))
                         .contains(QStringLiteral(" RX 01 06 0A 03 00 FF 3A 52\n")),
                     qPrintable(log));
    }

    void cliReadsThroughSer2net_data()
    {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("raw TCP") << false;
        QTest::newRow("Telnet with RFC 2217") << true;
    }
    void cliReadsThroughSer2net()
    {
        QFETCH(bool, telnet);
        startSer2net();
        const CliRun run =
            cli({"-d", telnet ? m_ser2net.rfc2217Address() : m_ser2net.rawAddress(), "read"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("Temp.: 23.45 °C\nHumidity: 55.00 %RH\n")),
                 qPrintable(run.out));
    }

    void cliScansThroughSer2net_data() { cliReadsThroughSer2net_data(); }
    void cliScansThroughSer2net()
    {
        QFETCH(bool, telnet);
        startSer2net({"--address", "2,5"});
        const CliRun run = cli({"-d", telnet ? m_ser2net.rfc2217Address() : m_ser2net.rawAddress(),
                                "--json", "scan", "--to", "6"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject station = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            QCOMPARE(station.value("station").toInt(), i == 0 ? 2 : 5);
            QCOMPARE(station.value("verdict").toString(), QStringLiteral("found"));
        }
        const QJsonObject summary =
            QJsonDocument::fromJson(lines[2].toUtf8()).object().value("summary").toObject();
        QCOMPARE(summary.value("found").toInt(), 2);
        QCOMPARE(summary.value("silent").toInt(), 4);
    }

    void cliSetsTheRateOverRfc2217()
    {
        startSer2net({"--follow-baud", "--baud", "19200"});
        // The controller listens at 19200: only a client that set the pty to it is answered.
        const CliRun slow = cli({"-d", m_ser2net.rfc2217Address(), "--retries", "0", "read"});
        QCOMPARE(slow.status, 1);
        const CliRun fast = cli({"-d", m_ser2net.rfc2217Address(), "-b", "19200", "read"});
        QCOMPARE(fast.err, QString());
        QCOMPARE(fast.status, 0);
    }

    void windowAndMonitorOnPymodbusTcp()
    {
        if (const QString why = PymodbusTcpServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        PymodbusTcpServer server;
        const QString failure = server.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        openWindow(server.address());
        QStringList log;
        TrafficWatch watch(*w());
        connect(&watch, &TrafficWatch::traffic, this,
                [&log](const TimeStamp &t, const TrafficEvent &e) {
                    log << QString::fromStdString(trafficLineText(t, e)).mid(13);
                });
        watch.setListening(true);
        pollOnce();
        QTRY_COMPARE(boxes(w()), kPymodbusBoxes);
        // The RTU frames as the gateway puts them on its serial side, the ADUs beside them.
        QCOMPARE(log.value(0), QString::fromUtf8("TCP 发送 00 01 00 00 00 06 01 03 00 00 00 0D"));
        QCOMPARE(log.value(1), QString::fromUtf8("发送 01 03 00 00 00 0D 84 0F 00"));
        QVERIFY2(log.value(2).startsWith(QString::fromUtf8("TCP 接收 00 01 00 00 00 1D 01 03 1A 08 66")),
                 qPrintable(log.value(2)));
        QVERIFY2(log.value(3).startsWith(QString::fromUtf8("接收 01 03 1A 08 66")) &&
                     log.value(3).endsWith(QString::fromUtf8("正常")),
                 qPrintable(log.value(3)));
        writeParameter(0, QStringLiteral("25"));
        pollOnce();
        QTRY_COMPARE(textOf(w(), e2e::boxName(kFirstParameter)), QStringLiteral("25.00"));
        QVERIFY(m_dialogs.messages.isEmpty());
    }

    // A gateway that answers 0x0B for a station nobody has: those stations are silent, the
    // two units behind it found, and the summary says why.
    void cliScansBehindAGatewayAnsweringForAbsentUnits()
    {
        if (const QString why = PymodbusTcpServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        PymodbusTcpServer server;
        const QString failure = server.start({"--also", "5", "--gateway-exceptions"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const CliRun run = cli({"-d", server.address(), "--json", "scan", "--to", "8"});
        QVERIFY2(run.status == 0, qPrintable(run.out + run.err));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject station = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            QCOMPARE(station.value("station").toInt(), i == 0 ? 1 : 5);
            QCOMPARE(station.value("verdict").toString(), QStringLiteral("found"));
        }
        const QJsonObject summary =
            QJsonDocument::fromJson(lines[2].toUtf8()).object().value("summary").toObject();
        QCOMPARE(summary.value("found").toInt(), 2);
        QCOMPARE(summary.value("something_there").toInt(), 0);
        QCOMPARE(summary.value("silent").toInt(), 6);
        const QJsonArray gateway = summary.value("gateway_silent").toArray();
        QCOMPARE(gateway.size(), 1);
        QCOMPARE(gateway[0].toObject().value("exception").toInt(), 11);
        QCOMPARE(gateway[0].toObject().value("stations").toInt(), 6);
        QCOMPARE(summary.value("allowances").toArray()[0].toObject().value("source").toString(),
                 QStringLiteral("gateway"));
    }

    void cliReadsAndWritesOnPymodbusTcp()
    {
        if (const QString why = PymodbusTcpServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        PymodbusTcpServer server;
        const QString failure = server.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const CliRun read = cli({"-d", server.address(), "read"});
        QCOMPARE(read.err, QString());
        QCOMPARE(read.status, 0);
        QVERIFY2(read.out.startsWith(QStringLiteral("Temp.: 21.50 °C\nHumidity: 48.20 %RH\n")),
                 qPrintable(read.out));
        const CliRun write = cli({"-d", server.address(), "write", "temperature_upper", "25"});
        QCOMPARE(write.err, QString());
        QCOMPARE(write.status, 0);
        const CliRun again = cli({"-d", server.address(), "read"});
        QVERIFY2(again.out.contains(QStringLiteral("Temp. max: 25.00 °C\n")), qPrintable(again.out));
    }

    void mbpollReadsTheSimulatorOverModbusTcp()
    {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        if (mbpoll.isEmpty())
            QSKIP("mbpoll is not installed");
        SimProcess sim(e2e::kSteadySim + QStringList{"--modbus-tcp", "127.0.0.1:0"});
        const QString failure = sim.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(sim.path().startsWith(QStringLiteral("modbus-tcp://127.0.0.1:")), qPrintable(sim.path()));
        const QString port = sim.path().section(QLatin1Char(':'), -1);
        QProcess run;
        run.start(mbpoll, {"-m", "tcp", "-p", port, "-a", "1", "-r", "0", "-0", "-c", "13", "-1",
                           "-t", "4", "127.0.0.1"});
        QVERIFY(run.waitForFinished(20000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(run.exitCode(), 0);
        // 23.45 degrees and 55.00 %RH in hundredths; the baud-rate register last.
        QVERIFY2(out.contains(QStringLiteral("[0]: \t2345")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[1]: \t5500")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[12]: \t9600")), qPrintable(out));
    }

    void simulatorServesRawTcpToTheCli()
    {
        SimProcess sim(e2e::kSteadySim + QStringList{"--tcp", "127.0.0.1:0"});
        const QString failure = sim.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(sim.path().startsWith(QStringLiteral("tcp://127.0.0.1:")), qPrintable(sim.path()));
        const CliRun run = cli({"-d", sim.path(), "read"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.startsWith(QStringLiteral("Temp.: 23.45 °C\n")));
    }

    // ---- Faults ----

    void serverStoppedWhilePolling()
    {
        if (const QString why = PymodbusTcpServer::unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        PymodbusTcpServer server;
        const QString failure = server.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        openWindow(server.address());
        typeInto(w(), "txtTimerSet", "50");
        click(w(), "cmdOneM");
        QTRY_COMPARE(boxes(w()), kPymodbusBoxes);
        server.stop();
        QTRY_VERIFY(!w()->MSComm1().portOpen());
        QTRY_COMPARE(m_dialogs.messages.size(), 1);
        // More ticks bring no second message.
        QTest::qWait(300);
        QCOMPARE(m_dialogs.messages.size(), 1);
        QCOMPARE(m_dialogs.messages[0].text, expected::kPortClosed);
        QVERIFY(!w()->MSComm1().portOpen());
    }

    void failedConnectIsToldWithinThreeSeconds_data()
    {
        QTest::addColumn<bool>("blackHole");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << false << QString::fromUtf8("：连接被拒绝");
        QTest::newRow("black-holed") << true << QString::fromUtf8("：连接超时");
    }
    void failedConnectIsToldWithinThreeSeconds()
    {
        QFETCH(bool, blackHole);
        QFETCH(QString, reason);
        std::unique_ptr<BlackHole> hole;
        quint16 port = 0;
        if (blackHole) {
            hole = std::make_unique<BlackHole>();
            port = hole->port();
        } else {
            port = freeLoopbackPort();
        }
        QVERIFY(port != 0);
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        m_window = std::make_unique<frmMain>(PortMap::fixed({{1, address}}), m_dialogs);
        // The start-up's open fails quietly; the operator's open says why.
        QTRY_VERIFY_WITH_TIMEOUT(!w()->MSComm1().portOpen(), 15000);
        QVERIFY(m_dialogs.messages.isEmpty());

        // The event loop runs on while the connection is tried: the click returns with the
        // connection still being made, and a timer goes on ticking until the message. (A loop
        // held up for the whole attempt would give one late tick at most.)
        int beats = 0;
        QTimer beat;
        beat.setInterval(20);
        connect(&beat, &QTimer::timeout, this, [&] {
            if (m_dialogs.messages.isEmpty())
                ++beats;
        });
        beat.start();
        QElapsedTimer clock;
        clock.start();
        click(w(), "cmdCom");
        if (blackHole) {
            QVERIFY(w()->MSComm1().portConnecting());
            QVERIFY(m_dialogs.messages.isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.messages.size(), 1, 15000);
        if (blackHole) {
            QVERIFY2(beats > 1, qPrintable(QString::number(beats)));
            // Given up after three seconds: never sooner, and by the tool itself, not after the
            // system's own connect timeout of about two minutes. (Only the lower bound is
            // tight; a slow machine may tell it later.)
            const qint64 told = clock.elapsed();
            QVERIFY2(told >= 2900 && told < 12000, qPrintable(QString::number(told)));
        }
        // What happened is the message's first line.
        QCOMPARE(m_dialogs.messages[0].text, address + reason);
        QCOMPARE(w()->lamp(), LampColour::Red);
        QVERIFY(!w()->MSComm1().portOpen());
    }
};

QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
