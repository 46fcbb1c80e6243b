// qm560-cli listen on the simulator playing another master: the exchanges and their summary,
// the other master's write flagged with the value before, the values by name, nothing sent to
// the line, the rate found by listening alone, and the capture file read back by a reader of
// its own.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "clirun.h"
#include "simprocess.h"

namespace {

// Collected result of one listen run: the exit status, the JSON objects printed for each exchange,
// the summary object kept apart from them, and standard error for failure messages.
struct Run {
    int status = -1;
    QList<QJsonObject> lines; // every line of standard output as JSON
    QJsonObject summary;
    QString err;
};

// Runs the tool's listen command with the given arguments and splits standard output into lines. A
// line holding a "summary" key fills summary, and every other non-empty line is appended to lines.
// A line that is not a JSON object still lands in lines, as an empty object, because QJsonDocument
// gives a null document when parsing fails.
Run listen(const QStringList &args)
{
    const CliRun process = runCli(QStringList{QStringLiteral("listen")} + args);
    Run run;
    run.status = process.status;
    run.err = process.err;
    for (const QByteArray &line : process.bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("summary")))
            run.summary = object.value(QLatin1String("summary")).toObject();
        else
            run.lines << object;
    }
    return run;
}

// --log is always put first so the simulator reports every frame it receives. The tests scan that
// report for " RX " to prove the listener sent nothing.
std::unique_ptr<SimProcess> simulator(const QStringList &args)
{
    return startFrozenSim(QStringList{QStringLiteral("--log")} + args);
}

// A classic pcap file as its format describes it, read here without any of the tool's code.
struct Capture {
    // Read from the 24-byte global header. All of them stay zero when the file cannot be opened or
    // is shorter than that header.
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    quint32 linkType = 0;
    QList<QByteArray> packets;
    bool whole = false; // every record complete, nothing after the last one
};

// Builds a little-endian 32-bit value from the four bytes starting at at. Each byte is cast to
// quint8 first so that values of 0x80 and above do not sign-extend. For the bytes D4 C3 B2 A1 it
// returns 0xA1B2C3D4. The caller must make sure at + 3 lies inside b.
quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// Decodes the file without the tool's own code. The version fields sit at offsets 4 and 6 and the
// link type at 20. After the header come records, each a 16-byte header followed by the frame
// bytes.
Capture readCapture(const QString &path)
{
    QFile file(path);
    Capture capture;
    if (!file.open(QIODevice::ReadOnly))
        return capture;
    const QByteArray b = file.readAll();
    if (b.size() < 24)
        return capture;
    capture.magic = le32(b, 0);
    capture.major = quint16(quint8(b[4]) | quint8(b[5]) << 8);
    capture.minor = quint16(quint8(b[6]) | quint8(b[7]) << 8);
    capture.linkType = le32(b, 20);
    qsizetype at = 24;
    // Each record header holds the captured length at offset 8 and the original length at 12. If
    // the two differ, or the data runs past the end, parsing stops and whole stays false.
    while (at + 16 <= b.size()) {
        const quint32 kept = le32(b, at + 8);
        const quint32 length = le32(b, at + 12);
        if (kept != length || at + 16 + kept > quint32(b.size()))
            return capture;
        capture.packets << b.mid(at + 16, kept);
        // A 7-byte frame, for example, takes 23 bytes, so at moves from 24 to 47.
        at += 16 + kept;
    }
    // True only when the last record ends exactly at the end of the file. One to fifteen stray
    // bytes after it leave whole false.
    capture.whole = at == b.size();
    return capture;
}

} // namespace

class TestCliListen : public QObject {
    Q_OBJECT

private slots:
    // Two simulated stations answer a foreign master while the tool listens for five seconds. The
    // tool writes JSON lines, a pcap file and a CSV file into a temporary folder that is removed
    // when the test ends.
    void anotherMastersConversation()
    {
        auto sim = simulator({QStringLiteral("--foreign-master"), QStringLiteral("100"),
                              QStringLiteral("--address"), QStringLiteral("3,5"),
                              QStringLiteral("--drop"), QStringLiteral("10")});
        QTemporaryDir dir;
        const QString pcap = dir.filePath(QStringLiteral("heard.pcap"));
        const QString csv = dir.filePath(QStringLiteral("heard.csv"));
        const Run run = listen({QStringLiteral("-d"), sim->path(), QStringLiteral("--seconds"),
                                QStringLiteral("5"), QStringLiteral("--json"),
                                QStringLiteral("--pcap"), pcap, QStringLiteral("--csv"), csv});
        QCOMPARE(run.status, 0);
        // An empty summary means the tool printed no summary line; its standard error then becomes
        // the failure message.
        QVERIFY2(!run.summary.isEmpty(), qPrintable(run.err));

        // Nothing was sent: the simulator logs whatever reaches it, and the line refused none.
        QVERIFY2(!sim->takeOutput().contains(" RX "), "the listener wrote to the line");
        QCOMPARE(run.summary.value(QLatin1String("writes_refused")).toInt(), 0);

        QCOMPARE(run.summary.value(QLatin1String("baud")).toInt(), 9600);
        const QJsonObject stations = run.summary.value(QLatin1String("stations")).toObject();
        // Summed over both stations, because the dropped replies may fall on either one.
        long noReply = 0;
        for (const char *name : {"3", "5"}) {
            const QJsonObject s = stations.value(QLatin1String(name)).toObject();
            const int requests = s.value(QLatin1String("requests")).toInt();
            const int good = s.value(QLatin1String("good")).toInt();
            QVERIFY2(requests >= 10, name);
            QVERIFY2(good >= requests / 2, name);
            // Good replies plus missing replies can never exceed the requests; any remainder is
            // some other outcome.
            QVERIFY(good + s.value(QLatin1String("no_reply")).toInt() <= requests);
            noReply += s.value(QLatin1String("no_reply")).toInt();
            const QJsonObject response = s.value(QLatin1String("response_ms")).toObject();
            // A missing key reads as -1, which fails the ordering check below instead of passing
            // unnoticed.
            const double min = response.value(QLatin1String("min")).toDouble(-1);
            const double median = response.value(QLatin1String("median")).toDouble(-1);
            const double p95 = response.value(QLatin1String("p95")).toDouble(-1);
            const double max = response.value(QLatin1String("max")).toDouble(-1);
            QVERIFY(min >= 0 && min <= median && median <= p95 && p95 <= max);
            // Replies start a turnaround after their request, long before the next poll.
            QVERIFY(max < 1000);
            QVERIFY(s.value(QLatin1String("period_ms")).toDouble() > 50);
        }
        // One reply in ten is left out (the seed makes it the same every run).
        QVERIFY(noReply >= 1);

        // A good read of station 3 by name, and the other master's write with the value before.
        bool valuesSeen = false;
        bool writeSeen = false;
        // Counts good reads with values across both stations; the CSV check at the end expects one
        // row for each.
        int goodReads = 0;
        for (const QJsonObject &line : run.lines) {
            const QString verdict = line.value(QLatin1String("verdict")).toString();
            if (verdict == QLatin1String("good") && line.contains(QLatin1String("values")))
                ++goodReads;
            if (line.value(QLatin1String("station")).toInt() == 3 &&
                verdict == QLatin1String("good") && line.contains(QLatin1String("values"))) {
                const QJsonObject values = line.value(QLatin1String("values")).toObject();
                QCOMPARE(values.value(QLatin1String("temperature")).toDouble(), 23.45);
                QCOMPARE(values.value(QLatin1String("humidity")).toDouble(), 55.0);
                QCOMPARE(values.value(QLatin1String("control_mode")).toInt(), 1);
                QCOMPARE(values.value(QLatin1String("baud_rate")).toInt(), 9600);
                valuesSeen = true;
            }
            const QJsonObject write = line.value(QLatin1String("write")).toObject();
            // Only writes that carry a non-null before value are checked. Either direction between
            // 28 and 30 is accepted, so the check holds whichever write this run hears.
            if (!write.isEmpty() && write.contains(QLatin1String("before")) &&
                !write.value(QLatin1String("before")).isNull()) {
                QCOMPARE(line.value(QLatin1String("station")).toInt(), 3);
                QCOMPARE(line.value(QLatin1String("function")).toInt(), 6);
                QCOMPARE(write.value(QLatin1String("parameter")).toString(),
                         QStringLiteral("temperature_upper"));
                const double value = write.value(QLatin1String("value")).toDouble();
                const double before = write.value(QLatin1String("before")).toDouble();
                QVERIFY((value == 28.0 && before == 30.0) || (value == 30.0 && before == 28.0));
                writeSeen = true;
            }
        }
        QVERIFY(valuesSeen);
        QVERIFY(writeSeen);
        QVERIFY(run.summary.value(QLatin1String("writes")).toInt() >= 1);

        // The capture: one record a frame, the frames as heard.
        const Capture capture = readCapture(pcap);
        // The magic, the version 2.4 and the link type are compared as the little-endian reader
        // above decodes them.
        QCOMPARE(capture.magic, 0xA1B2C3D4u);
        QCOMPARE(capture.major, quint16(2));
        QCOMPARE(capture.minor, quint16(4));
        QCOMPARE(capture.linkType, 147u);
        QVERIFY(capture.whole);
        // Each frame heard becomes exactly one record, so the number of records must equal the
        // summary's frame count.
        QCOMPARE(capture.packets.size(), run.summary.value(QLatin1String("frames")).toInt());
        // A frame to each of the two stations must appear, byte for byte, as a whole record.
        QVERIFY(capture.packets.contains(QByteArray::fromHex("0303000000 0D85ED")));
        QVERIFY(capture.packets.contains(QByteArray::fromHex("0503000000 0D858B")));

        // The CSV: the monitor's header after a byte-order mark, a row a good read.
        QFile rows(csv);
        QVERIFY(rows.open(QIODevice::ReadOnly));
        const QByteArray text = rows.readAll();
        QVERIFY(text.startsWith("\xEF\xBB\xBF"));
        // The header ends with CRLF like every row, so 30 good reads, for example, give 31 CRLF
        // pairs.
        QCOMPARE(text.count("\r\n"), goodReads + 1);
    }

    // Listens with --bauds auto to a line running at 19200. The summary must report that rate, at
    // least one good exchange with station 3 must be decoded at it, and the simulator must log
    // nothing received.
    void rateFoundByListening()
    {
        auto sim = simulator({QStringLiteral("--foreign-master"), QStringLiteral("50"),
                              QStringLiteral("--baud"), QStringLiteral("19200"),
                              QStringLiteral("--address"), QStringLiteral("3")});
        const Run run = listen({QStringLiteral("-d"), sim->path(), QStringLiteral("--bauds"),
                                QStringLiteral("auto"), QStringLiteral("--seconds"),
                                QStringLiteral("10"), QStringLiteral("--json")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.summary.value(QLatin1String("baud")).toInt(), 19200);
        const QJsonObject s = run.summary.value(QLatin1String("stations"))
                                  .toObject()
                                  .value(QLatin1String("3"))
                                  .toObject();
        QVERIFY(s.value(QLatin1String("good")).toInt() >= 1);
        QVERIFY(!sim->takeOutput().contains(" RX "));
    }

    // Gives /dev/null as both the line and the capture path. The tool must stop with exit status 2
    // and name the path in its error.
    void fileThatIsNoRegularFileIsRefused()
    {
        const Run run =
            listen({QStringLiteral("-d"), QStringLiteral("/dev/null"), QStringLiteral("--pcap"),
                    QStringLiteral("/dev/null"), QStringLiteral("--seconds"), QStringLiteral("1")});
        QCOMPARE(run.status, 2);
        QVERIFY(run.err.contains(QLatin1String("/dev/null")));
    }
};

// Builds a main for this test class that creates no GUI application.
QTEST_GUILESS_MAIN(TestCliListen)
#include "tst_cli_listen.moc"
