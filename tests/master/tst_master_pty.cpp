// The exchange on a pseudo-terminal with qm560-sim as a process, and the simulator's faults:
// replies dropped, corrupted, split and late.

#include <QTest>

#include "bytes.h"
#include "linesink.h"
#include "link/serialtransport.h"
#include "master/master.h"
#include "simprocess.h"

using namespace qm560;

namespace {

// The simulator's words after power-up with --frozen: 23.45 ℃, 55.00 %RH, the relays off,
// the default parameters, heating, 9600 baud.
const QList<int> kPowerUp{2345, 5500, 0, 3000, 1000, 100, 0, 8000, 4000, 200, 0, 1, 9600};
// The poll for all thirteen words: station 1, function 03, start 0, count 0x000D = 13, then its
// CRC; it is the same request that Request::read(1, 0, 13) in runOn sends.
const QString kPoll = QStringLiteral("发送 01 03 00 00 00 0D 84 0F");

} // namespace

// Registered so Outcome can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(qm560::Outcome)

class TestMasterPty : public QObject {
    Q_OBJECT

    struct Run {
        // Copied out of runOn, because the simulator, line, master and sink are all destroyed when
        // it returns.
        ExchangeResult result;
        QStringList lines;
    };

    // Starts the simulator frozen with seed 1 plus the row's fault arguments, opens its line at
    // 9600, submits one thirteen-register read of station 1 and spins the event loop until the
    // result comes. Any failure to start, to open or to get a result within ten seconds ends the
    // whole test run.
    static Run runOn(const QStringList &simArgs, int retries)
    {
        SimProcess sim(
            QStringList{QStringLiteral("--frozen"), QStringLiteral("--seed"), QStringLiteral("1")} +
            simArgs);
        // An empty string means started; anything else is the reason it failed.
        const QString failed = sim.start();
        if (!failed.isEmpty())
            qFatal("%s", qPrintable(failed));
        SerialTransport line(sim.path());
        if (!line.open({9600}))
            qFatal("the simulator's line did not open");
        Master master(line);
        master.setRetries(retries);
        LineSink sink;
        master.setTrafficSink(&sink);
        std::optional<ExchangeResult> result;
        master.submit(Request::read(1, 0, 13), [&result](const ExchangeResult &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
            qFatal("no result");
        return {*result, sink.lines};
    }

private slots:
    void aSoundLineIsReadAtTheFirstTry()
    {
        const Run run = runOn({}, 2);
        QCOMPARE(run.result.outcome, Outcome::Good);
        QCOMPARE(run.result.attempts, 1);
        QList<int> words;
        const auto placed = run.result.words(); // kept: the loop must not outlive it
        QVERIFY(placed);
        // A word left unplaced becomes -1, which no power-up value is, so the comparison with
        // kPowerUp fails.
        for (const auto &w : *placed)
            words << int(w.value_or(-1));
        QCOMPARE(words, kPowerUp);
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(run.lines[0], kPoll);
        // Byte count 0x1A = 26 = 13 words × 2; then 0x0929 = 2345, 0x157C = 5500, 0x0000 and
        // 0x0BB8 = 3000, the first four power-up words.
        QVERIFY2(run.lines[1].startsWith(QStringLiteral("接收 01 03 1A 09 29 15 7C 00 00 0B B8")),
                 qPrintable(run.lines[1]));
        QVERIFY(run.lines[1].endsWith(QStringLiteral("  正常")));
    }

    void faults_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("retries");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("verdict"); // of every block received, or 无应答
        QTest::newRow("every reply dropped: three tries, no reply")
            << QStringList{"--drop", "100"} << 2 << Outcome::NoReply << 3 << "无应答";
        QTest::newRow("every reply dropped, no retries")
            << QStringList{"--drop", "100"} << 0 << Outcome::NoReply << 1 << "无应答";
        QTest::newRow("every reply corrupt: the CRC error after three tries")
            << QStringList{"--corrupt", "100"} << 2 << Outcome::CrcError << 3 << "CRC错误";
        QTest::newRow("split in three, 20 ms apart: whole")
            << QStringList{"--split", "3:20"} << 0 << Outcome::Good << 1 << "正常";
        // The full reply is 31 bytes (address, function, count, 26 data bytes, two CRC bytes);
        // only the first piece, 16 of them, came before the allowance ran out.
        QTest::newRow("split in two, 250 ms apart: incomplete")
            << QStringList{"--split", "2:250"} << 0 << Outcome::Incomplete << 1 << "不完整 16/31";
        QTest::newRow("70 ms late: inside the allowance")
            << QStringList{"--delay", "70"} << 0 << Outcome::Good << 1 << "正常";
        QTest::newRow("140 ms late: outside the allowance")
            << QStringList{"--delay", "140"} << 0 << Outcome::NoReply << 1 << "无应答";
    }
    void faults()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(int, retries);
        QFETCH(Outcome, outcome);
        QFETCH(int, attempts);
        QFETCH(QString, verdict);
        const Run run = runOn(simArgs, retries);
        QCOMPARE(run.result.outcome, outcome);
        QCOMPARE(run.result.attempts, attempts);
        // Nothing decoded from an unsound reply.
        QCOMPARE(run.result.words().has_value(), outcome == Outcome::Good);
        // Each attempt is told as exactly two lines: the poll sent and the verdict on what came
        // back.
        QCOMPARE(run.lines.size(), 2 * attempts);
        for (int i = 0; i < attempts; ++i) {
            QCOMPARE(run.lines[2 * i], kPoll);
            QVERIFY2(run.lines[2 * i + 1].endsWith(verdict), qPrintable(run.lines[2 * i + 1]));
        }
    }
};

QTEST_GUILESS_MAIN(TestMasterPty)
#include "tst_master_pty.moc"
