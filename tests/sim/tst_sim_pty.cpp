// qm560-sim as a process on its pseudo-terminal, seen through QSerialPort as the tool sees it.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "protocol/requests.h"
#include "ptypair.h"
#include "qm560_version.h"
#include "sim/controller.h"
#include "simprocess.h"

using namespace qm560;

namespace {

// Copies the span's bytes into a QByteArray, so frames built by the protocol code and replies from
// the core controller compare directly with what the serial port reads.
QByteArray fromFrame(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The window's poll of 13 registers from 0: the frame and its trailing 0x00.
QByteArray windowPoll()
{
    // Station 1, function 3, 13 registers from 0: the eight bytes of kPoll1 plus the trailing 00.
    // The log test shows the simulator receives the eight and notes the 00 apart.
    const PollBytes poll = buildPoll({"1", "3", "0", "13"}).bytes;
    return fromFrame(poll);
}

// What a controller with the simulator's defaults answers to the same requests.
QByteArray expectedReply(sim::Controller &controller, const QByteArray &request)
{
    // Only the first 8 bytes go to the core controller, so the poll's trailing 00 is left out as
    // the simulator leaves it out. A request shorter than 8 bytes is passed whole; anything past 8
    // is never seen.
    const sim::Bytes bytes(request.begin(),
                           request.begin() + std::min<qsizetype>(8, request.size()));
    // An empty optional means the controller stays silent. It becomes an empty QByteArray, which
    // callers take as "expect no reply".
    const auto reply = controller.handle(bytes);
    return reply ? fromFrame(*reply) : QByteArray();
}

// 8N1 with no flow control. The 9600 default is the speed the simulator starts at, as
// followsTheBaudRateOnADevice checks on the device's side.
bool openPort(QSerialPort &port, const QString &path, int baud = 9600)
{
    port.setPortName(path);
    port.setBaudRate(baud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

// Reads until `count` bytes came or the time is up; counts the reads it took.
QByteArray readBytes(QSerialPort &port, qsizetype count, int timeoutMs, int *reads = nullptr)
{
    QByteArray got;
    // One deadline covers the whole read, so a reply that comes in pieces still has only timeoutMs
    // in all, not timeoutMs per piece.
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count && !deadline.hasExpired()) {
        // Data already buffered is read at once. A failed wait falls through to the deadline
        // check, so the loop ends with whatever partial data came rather than failing.
        if (port.bytesAvailable() == 0 &&
            !port.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            continue;
        got += port.readAll();
        // `reads` counts the readAll calls that took place. shapesTheReplies uses it to see a
        // reply arrive in separate pieces, e.g. at least 3 for --split 3:60.
        if (reads)
            ++*reads;
    }
    return got;
}

// User and system time of a process in clock ticks, from /proc.
std::optional<qint64> cpuTicks(qint64 pid)
{
    // Linux only; callers take nullopt as "cannot measure" and skip.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses: state is field 3, utime 14.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 12 must exist: utime is field 14 at index 11, stime field 15 at index 12.
    if (fields.size() < 13)
        return std::nullopt;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

void send(QSerialPort &port, const QByteArray &bytes)
{
    // The write result and the wait's outcome are ignored; a request that fails to leave shows up
    // as the reply that follows being missing or wrong.
    port.write(bytes);
    port.waitForBytesWritten(1000);
}

} // namespace

// Each slot starts its own simulator process and talks to it through a pseudo-terminal, a device
// path, a symlink or its standard streams. The expected replies mostly come from an in-process
// sim::Controller, so a difference points at the process's I/O path.
class tst_SimPty : public QObject {
    Q_OBJECT

private slots:
    void servesTheWindowsRequests_data();
    void servesTheWindowsRequests();
    void keepsServingWhenThePortIsReopened();
    void servesOnADevice();
    void servesSeveralControllers();
    void followsTheBaudRate_data();
    void followsTheBaudRate();
    void followsTheBaudRateOnADevice();
    void aClientAtAnotherSpeedHearsTheReplyGarbled();
    void shapesTheReplies_data();
    void shapesTheReplies();
    void linkIsMadeAndRemovedAtExit_data();
    void linkIsMadeAndRemovedAtExit();
    void exitsWhenStandardInputCloses();
    void logsRequestsAndReplies();
    void hangsUpAfterTheRequestsGiven();
    void echoesWhatItHears();
    void driftsUnlessFrozen();
    void commandLine_data();
    void commandLine();
};

// Each row is one conversation on one port; the replies are what the core gives for the same
// requests, so this checks the path through the pseudo-terminal, not the registers.
void tst_SimPty::servesTheWindowsRequests_data()
{
    QTest::addColumn<QList<QByteArray>>("requests");

    // Builds a parameter write for index i with the typed value, addressed to station 1 unless
    // another is given.
    const auto write = [](int i, const char *typed, const char *station = "1") {
        return fromFrame(buildParameterWrite(i, typed, station).frame);
    };
    const QByteArray addressRead = fromFrame(addressReadFrame());
    // The third request in its row is addressed to station 5, so the simulator must carry the
    // change to later requests just as the core controller does.
    const QByteArray change = fromFrame(buildAddressChange("1", "5").frame);
    QTest::newRow("poll with its trailing 00, twice")
        << QList<QByteArray>{windowPoll(), windowPoll()};
    QTest::newRow("parameter write then poll") << QList<QByteArray>{write(0, "25"), windowPoll()};
    QTest::newRow("address read") << QList<QByteArray>{addressRead};
    QTest::newRow("address change then the address read")
        << QList<QByteArray>{change, addressRead, write(8, "2", "5")};
    QTest::newRow("another station, then a poll")
        << QList<QByteArray>{write(0, "25", "2"), windowPoll()};
}

void tst_SimPty::servesTheWindowsRequests()
{
    QFETCH(QList<QByteArray>, requests);

    // --frozen keeps the measured registers still, so a fresh Controller's replies match byte for
    // byte; driftsUnlessFrozen shows they move otherwise.
    SimProcess sim({"--frozen"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));

    // One controller for the whole row, fed the same requests in the same order, so state changes
    // such as the address change carry over on both sides alike.
    sim::Controller controller;
    for (const QByteArray &request : requests) {
        const QByteArray expected = expectedReply(controller, request);
        send(port, request);
        if (expected.isEmpty()) {
            // 200 ms of nothing is taken as no reply.
            QVERIFY(!port.waitForReadyRead(200)); // silence; the next row proves the line lives
            continue;
        }
        // Compared as spaced hex so a failure prints readable frames.
        QCOMPARE(readBytes(port, expected.size(), 15000).toHex(' '), expected.toHex(' '));
    }
}

void tst_SimPty::keepsServingWhenThePortIsReopened()
{
    SimProcess sim({"--frozen"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    sim::Controller controller;
    const QByteArray expected = expectedReply(controller, windowPoll());

    // Each round opens and closes the port afresh; the simulator must survive the hang-up of its
    // terminal and answer the next opener.
    for (int round = 0; round < 3; ++round) {
        QSerialPort port;
        QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));
        send(port, windowPoll());
        QCOMPARE(readBytes(port, expected.size(), 15000).toHex(' '), expected.toHex(' '));
        port.close();
    }
    QCOMPARE(sim.process().state(), QProcess::Running);

    // With no port open, the simulator waits rather than spins on the hung-up terminal.
    const qint64 pid = sim.process().processId();
    const auto before = cpuTicks(pid);
    if (!before)
        QSKIP("no /proc to read the simulator's processor time from");
    QTest::qWait(500);
    const auto after = cpuTicks(pid);
    QVERIFY(after);
    // At the usual 100 ticks a second, half a second of busy looping would cost about 50 ticks;
    // under 10 means the process slept.
    QVERIFY2(*after - *before < 10, qPrintable(QString::number(*after - *before)));
}

// --device: the test holds a pseudo-terminal's master as the far end of a serial line.
void tst_SimPty::servesOnADevice()
{
    // The test holds the master side and the simulator is given the slave path, as it would be
    // given a real serial device.
    Pty line;
    QVERIFY(line.isValid());
    SimProcess sim({"--frozen", "--device", line.path(), "--baud", "19200", "--address", "3"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(sim.path(), line.path());
    // The simulator itself set the slave's line speed from --baud.
    QCOMPARE(line.slaveSpeed(), speed_t(B19200));

    // Station 3 at 19200 so the core controller's baud-rate register, and so its reply, match the
    // simulator started with the same options.
    sim::ControllerSettings settings;
    settings.address = 3;
    settings.baudRate = 19200;
    sim::Controller controller(settings);
    const QByteArray poll = fromFrame(buildPoll({"3", "3", "0", "13"}).bytes);
    const QByteArray expected = expectedReply(controller, poll);
    line.write(poll);
    QCOMPARE(line.read(expected.size(), 15000).toHex(' '), expected.toHex(' '));
    // Nothing after the reply within 100 ms: no duplicate, echo or stray byte.
    QCOMPARE(line.readAll(100), QByteArray());
}

// Literal frames, rows of tst_sim_core's tables (their CRCs computed apart from this code).
namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Read 13 (0x0D) registers from 0 at station 1; kPoll5 differs only in the station and the CRC.
const QByteArray kPoll1 = hex("01 03 00 00 00 0D 84 0F");
const QByteArray kPoll5 = hex("05 03 00 00 00 0D 85 8B");
// 0x1A is 26 data bytes, 13 registers, so with address, function, count and CRC the reply is 31
// bytes. The register before the CRC holds 0x2580, 9600.
const QByteArray kPollReply1 = hex("01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F A0 "
                                   "00 C8 00 00 00 01 25 80 50 86");
const QByteArray kPollReply5 = hex("05 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F A0 "
                                   "00 C8 00 00 00 01 25 80 50 81");
// The reply of station 1 once its baud-rate register holds 19200 (0x4B00).
const QByteArray kPollReply19200 = hex("01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 "
                                       "0F A0 00 C8 00 00 00 01 4B 00 7D 46");
// Function 06 writing 0x4B00 to register 0x0A0C; a single-register write is answered with the same
// eight bytes, which is why kTo19200 also stands as its reply.
const QByteArray kTo19200 = hex("01 06 0A 0C 4B 00 7C E1");

} // namespace

void tst_SimPty::servesSeveralControllers()
{
    SimProcess sim({"--frozen", "--address", "1,5,7"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));

    send(port, kPoll1);
    QCOMPARE(readBytes(port, kPollReply1.size(), 15000).toHex(' '), kPollReply1.toHex(' '));
    send(port, kPoll5);
    QCOMPARE(readBytes(port, kPollReply5.size(), 15000).toHex(' '), kPollReply5.toHex(' '));
    // The address read: the three replies one after the other, in the order of --address.
    const QByteArray all = hex("01 03 02 00 01 79 84 05 03 02 00 05 89 87 07 03 02 00 07 71 86");
    send(port, fromFrame(addressReadFrame()));
    QCOMPARE(readBytes(port, all.size(), 15000).toHex(' '), all.toHex(' '));
    // A fourth reply would show up here.
    QCOMPARE(readBytes(port, 1, 200), QByteArray());
}

// Each step sets the port's speed, sends a request and reads its reply (none: silence).
void tst_SimPty::followsTheBaudRate_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("speeds");
    QTest::addColumn<QList<QByteArray>>("requests");
    QTest::addColumn<QList<QByteArray>>("replies");

    QTest::newRow("without --follow-baud any speed is answered")
        << QStringList{} << QList<int>{19200, 2400} << QList<QByteArray>{kPoll1, kPoll1}
        << QList<QByteArray>{kPollReply1, kPollReply1};
    // The simulator starts at 9600, so requests sent at 19200 and 4800 go unanswered and only the
    // one at 9600 is answered.
    QTest::newRow("a request at another speed is not answered")
        << QStringList{"--follow-baud"} << QList<int>{19200, 4800, 9600}
        << QList<QByteArray>{kPoll1, kPoll1, kPoll1} << QList<QByteArray>{{}, {}, kPollReply1};
    // The write's reply leaves at 9600 and the station then listens at 19200 only, so the poll at
    // 9600 is ignored and the one at 19200 shows 4B 00.
    QTest::newRow("the echo at the old speed, then the new one only")
        << QStringList{"--follow-baud"} << QList<int>{9600, 9600, 19200}
        << QList<QByteArray>{kTo19200, kPoll1, kPoll1}
        << QList<QByteArray>{kTo19200, {}, kPollReply19200};
    QTest::newRow("--baud 19200 is the speed it starts at")
        << QStringList{"--follow-baud", "--baud", "19200"} << QList<int>{9600, 19200}
        << QList<QByteArray>{kPoll1, kPoll1} << QList<QByteArray>{{}, kPollReply19200};
    // Only station 1 moves to 19200; station 5 stays at 9600, so its poll is silent at 19200,
    // answered at 9600 with its register still at 9600.
    QTest::newRow("two controllers, each at its own speed")
        << QStringList{"--follow-baud", "--address", "1,5"} << QList<int>{9600, 19200, 19200, 9600}
        << QList<QByteArray>{kTo19200, kPoll5, kPoll1, kPoll5}
        << QList<QByteArray>{kTo19200, {}, kPollReply19200, kPollReply5};
}

void tst_SimPty::followsTheBaudRate()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QList<QByteArray>, replies);

    SimProcess sim(QStringList{"--frozen"} + args);
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    // Opened at the first step's speed; each step sets its own speed again before sending.
    QVERIFY2(openPort(port, sim.path(), speeds.front()), qPrintable(port.errorString()));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QVERIFY(port.setBaudRate(speeds[i]));
        send(port, requests[i]);
        if (replies[i].isEmpty()) {
            // On failure the message shows the bytes that did arrive.
            QVERIFY2(!port.waitForReadyRead(300), qPrintable(port.readAll().toHex(' ')));
            continue;
        }
        QCOMPARE(readBytes(port, replies[i].size(), 15000).toHex(' '), replies[i].toHex(' '));
    }
}

// --device: the line's own speed follows, once the echo has left at the old one.
void tst_SimPty::followsTheBaudRateOnADevice()
{
    Pty line;
    QVERIFY(line.isValid());
    SimProcess sim({"--frozen", "--follow-baud", "--device", line.path()});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(line.slaveSpeed(), speed_t(B9600));

    line.write(kTo19200);
    QCOMPARE(line.read(kTo19200.size(), 15000).toHex(' '), kTo19200.toHex(' '));
    // Retried because the speed changes only after the reply has left at the old speed, not at
    // once with the read.
    QTRY_COMPARE(line.slaveSpeed(), speed_t(B19200));
    line.write(kPoll1);
    QCOMPARE(line.read(kPollReply19200.size(), 15000).toHex(' '), kPollReply19200.toHex(' '));
}

// The client changes its speed while the reply is on its way: it hears the reply as a UART at
// 19200 hears bytes sent at 9600 (worked out by the separate 16-times-a-bit receiver model of
// tst_sim_core's uartHearsAnotherSpeed).
void tst_SimPty::aClientAtAnotherSpeedHearsTheReplyGarbled()
{
    // --delay 300 holds the reply long enough for the client to change speed, and --log tells the
    // test when the request was taken in.
    SimProcess sim({"--frozen", "--follow-baud", "--delay", "300", "--log"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path(), 9600), qPrintable(port.errorString()));
    send(port, kPoll1);
    QString line;
    // Once the request's RX line appears, the reply is still held back by the delay, so the speed
    // change below lands before it is sent.
    QVERIFY(sim.waitForLine(QRegularExpression(QStringLiteral(" RX 01 03 00 00 00 0D 84 0F$")),
                            line));
    QVERIFY(port.setBaudRate(19200));
    const QByteArray heard = hex("06 1E 98 60 18 86 86 66 60 06 00 9E 80 80 9E 00 80 FE 00 60 06 "
                                 "00 FE 60 E6 80 00 1E 80 F8 00 00 00 06 66 18 00 66 80");
    QCOMPARE(readBytes(port, heard.size(), 15000).toHex(' '), heard.toHex(' '));
    // The simulator also logs that the speeds differed.
    QVERIFY(sim.waitForLine(QRegularExpression(QStringLiteral(" -- sent at 9600 baud to a line "
                                                              "at 19200$")),
                            line));
}

void tst_SimPty::shapesTheReplies_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atLeastReads");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("crcGood");

    // The poll reply is 31 bytes: 129 ms at 2400 baud, 32 ms at 9600.
    QTest::newRow("as it is") << QStringList{} << 9600 << 0 << 1 << true << true;
    // At 2400 baud and 10 bits a byte, 31 × 10 / 2400 is 129 ms; --wire paces the bytes, so they
    // come in more than one read.
    QTest::newRow("--wire at 2400 baud")
        << QStringList{"--wire", "--baud", "2400"} << 2400 << 129 << 2 << true << true;
    // 72 ms is the 32 ms of the 31 bytes at 9600 plus the 40 ms turnaround.
    QTest::newRow("--wire at 9600 baud, 40 ms turnaround")
        << QStringList{"--wire", "--turnaround", "40"} << 9600 << 72 << 2 << true << true;
    QTest::newRow("--delay 150") << QStringList{"--delay", "150"} << 9600 << 150 << 1 << true
                                 << true;
    // Three pieces with two 60 ms gaps between them give at least 120 ms and three reads.
    QTest::newRow("--split 3:60") << QStringList{"--split", "3:60"} << 9600 << 120 << 3 << true
                                  << true;
    QTest::newRow("--corrupt 100")
        << QStringList{"--corrupt", "100"} << 9600 << 0 << 1 << true << false;
    QTest::newRow("--drop 100") << QStringList{"--drop", "100"} << 9600 << 0 << 0 << false << false;
}

void tst_SimPty::shapesTheReplies()
{
    QFETCH(QStringList, args);
    QFETCH(int, baud);
    QFETCH(int, atLeastMs);
    QFETCH(int, atLeastReads);
    QFETCH(bool, answered);
    QFETCH(bool, crcGood);

    // A fixed seed makes the random fault choices the same on every run.
    SimProcess sim(QStringList{"--frozen", "--seed", "5"} + args);
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path(), baud), qPrintable(port.errorString()));
    sim::ControllerSettings settings;
    // The core controller's baud-rate register must match the simulator's, or the expected reply
    // would differ in that register.
    settings.baudRate = static_cast<std::uint16_t>(baud); // the baud-rate register follows --baud
    sim::Controller controller(settings);
    const QByteArray expected = expectedReply(controller, windowPoll());

    QElapsedTimer elapsed;
    elapsed.start();
    send(port, windowPoll());
    int reads = 0;
    // Unanswered rows wait only 300 ms so that silence does not cost the full 15 seconds.
    const QByteArray got = readBytes(port, expected.size(), answered ? 15000 : 300, &reads);
    const qint64 tookMs = elapsed.elapsed();
    if (!answered) {
        QCOMPARE(got, QByteArray());
        return;
    }
    QCOMPARE(got.size(), expected.size());
    // All bytes but the last must match, so --corrupt may alter only the final CRC byte.
    QCOMPARE(got.left(got.size() - 1).toHex(' '), expected.left(expected.size() - 1).toHex(' '));
    // A reply with a good CRC must match exactly; a corrupt one must differ.
    QCOMPARE(got == expected, crcGood);
    QVERIFY2(tookMs >= atLeastMs, qPrintable(QString::number(tookMs)));
    QVERIFY2(reads >= atLeastReads, qPrintable(QString::number(reads)));
}

void tst_SimPty::linkIsMadeAndRemovedAtExit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_SimPty::linkIsMadeAndRemovedAtExit()
{
    QFETCH(int, signalNumber);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("qm560");
    SimProcess sim({"--frozen", "--link", link});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // The link points at the pseudo-terminal the simulator reported on its ready line.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path());
    QSerialPort port;
    QVERIFY2(openPort(port, link), qPrintable(port.errorString()));
    sim::Controller controller;
    const QByteArray expected = expectedReply(controller, windowPoll());
    send(port, windowPoll());
    QCOMPARE(readBytes(port, expected.size(), 15000).toHex(' '), expected.toHex(' '));

    ::kill(static_cast<pid_t>(sim.process().processId()), signalNumber);
    // Both signals end the process with a normal exit and code 0, after the link has been removed.
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_SimPty::exitsWhenStandardInputCloses()
{
    SimProcess sim({"--frozen", "--exit-on-stdin-eof"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    sim.process().write("anything on standard input is read and left alone\n");
    // Data on standard input alone must not end the process; only end of file does.
    QVERIFY(!sim.process().waitForFinished(100));
    // Closing the write channel gives the simulator end of file on its standard input.
    sim.process().closeWriteChannel();
    QVERIFY(sim.process().waitForFinished(5000));
    QCOMPARE(sim.process().exitCode(), 0);
}

void tst_SimPty::logsRequestsAndReplies()
{
    SimProcess sim({"--frozen", "--log"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));
    sim::Controller controller;
    const QByteArray expected = expectedReply(controller, windowPoll());
    send(port, windowPoll());
    QCOMPARE(readBytes(port, expected.size(), 15000).size(), expected.size());

    // "hh:mm:ss.mmm " is 13 characters, which is why the lines are compared from position 13.
    const QString stamp = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
    QString line;
    QVERIFY(sim.nextLine(line));
    // The RX entry holds only the 8-byte request; the trailing 00 shows up later as its own entry.
    QCOMPARE(line.mid(13), QStringLiteral("RX 01 03 00 00 00 0D 84 0F"));
    QVERIFY2(QRegularExpression(stamp).match(line).hasMatch(), qPrintable(line));
    QVERIFY(sim.nextLine(line));
    QCOMPARE(line.mid(13), "TX " + QString::fromLatin1(expected.toHex(' ').toUpper()));
    QVERIFY2(QRegularExpression(stamp).match(line).hasMatch(), qPrintable(line));
    // The poll's trailing 00 is noted once the line has been silent.
    QVERIFY(sim.nextLine(line));
    QCOMPARE(line.mid(13), QStringLiteral("-- dropped 00"));
}

void tst_SimPty::driftsUnlessFrozen()
{
    // Without --frozen the measured values drift; seed 3 gives a first change soon enough to see
    // within the deadline.
    SimProcess sim({"--seed", "3"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));
    sim::Controller controller;
    const QByteArray start = expectedReply(controller, windowPoll());

    // One step a second; with this seed the first steps are not all zero.
    QByteArray now = start;
    QDeadlineTimer deadline(15000);
    // Polls every 250 ms, for at most 15 seconds, until a reply differs from the starting one.
    while (now == start && !deadline.hasExpired()) {
        QTest::qWait(250);
        send(port, windowPoll());
        now = readBytes(port, start.size(), 15000);
    }
    QCOMPARE(now.size(), start.size());
    // Bytes 3 to 6 are the first two registers; they must have moved.
    QVERIFY(now.mid(3, 4) != start.mid(3, 4));                        // temperature and humidity
    // Bytes 7 to 28 are registers 2 to 12, up to the CRC at 29; they must not move.
    QCOMPARE(now.mid(7, 22).toHex(' '), start.mid(7, 22).toHex(' ')); // the parameters stay
}

void tst_SimPty::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: qm560-sim"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "qm560-sim " QM560_VERSION "\n"
                               << "";
    // Usage errors exit with 2 and name the option at fault on standard error.
    QTest::newRow("a baud rate the controller has not") << QStringList{"--baud", "1200"} << 2 << ""
                                                        << "--baud";
    QTest::newRow("unknown option") << QStringList{"--fast"} << 2 << ""
                                    << "--fast";
    // A device that cannot be opened exits with 1 and names its path.
    QTest::newRow("a device that is not there")
        << QStringList{"--device", "/nonexistent/ttyUSB9"} << 1 << ""
        << "/nonexistent/ttyUSB9";
}

void tst_SimPty::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrHas);

    QProcess process;
    // Started directly, not through SimProcess, since these runs never reach a ready line.
    process.start(QStringLiteral(QM560_SIM_PATH), args);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), exitCode);
    // Nothing on standard output when the simulator does not serve: no ready line to be misread.
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // An empty stdoutStart demands empty standard output; otherwise output must begin with it.
    QVERIFY2(stdoutStart.isEmpty() ? out.isEmpty() : out.startsWith(stdoutStart), qPrintable(out));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
}

QTEST_GUILESS_MAIN(tst_SimPty)
#include "tst_sim_pty.moc"

// --hangup-after: the line goes once that many requests are answered, as a pulled adapter.
void tst_SimPty::hangsUpAfterTheRequestsGiven()
{
    // After the second answered request the simulator goes away by itself.
    SimProcess sim({"--frozen", "--hangup-after", "2"});
    const QString failure = sim.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QSerialPort port;
    QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));
    sim::Controller controller;
    const QByteArray expected = expectedReply(controller, windowPoll());
    for (int i = 0; i < 2; ++i) {
        send(port, windowPoll());
        // Both requests are answered in full before the hang-up.
        QCOMPARE(readBytes(port, expected.size(), 15000), expected);
    }
    // The process ends on its own, with code 0, without any signal or closed input.
    QVERIFY(sim.process().waitForFinished(15000));
    QCOMPARE(sim.process().exitCode(), 0);
}

// --echo: every byte sent comes back ahead of the reply; corrupt changes the last one.
void tst_SimPty::echoesWhatItHears()
{
    // Each mode gets a fresh simulator, so one mode's state cannot reach the other.
    for (const char *mode : {"full", "corrupt"}) {
        SimProcess sim({"--frozen", "--echo", mode});
        const QString failure = sim.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QSerialPort port;
        QVERIFY2(openPort(port, sim.path()), qPrintable(port.errorString()));
        sim::Controller controller;
        const QByteArray poll = windowPoll();
        QByteArray echo = poll;
        if (QByteArray(mode) == "corrupt")
            echo.back() = char(0xFF); // the poll's trailing 00
        // The echo comes back first, then the reply the core controller gives to the same poll.
        const QByteArray expected = echo + expectedReply(controller, poll);
        send(port, poll);
        QCOMPARE(readBytes(port, expected.size(), 15000), expected);
    }
}
