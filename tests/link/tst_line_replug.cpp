// A lost device watched for by its name and the line opened again when it is back: on real
// pseudo-terminals behind a link, as an adapter's /dev/serial/by-id name leads to whatever node
// it has after a replug.

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "link/line.h"
#include "ptypair.h"

using namespace qm560;

namespace {

constexpr int kWait = 15000;

} // namespace

class tst_LineReplug : public QObject {
    Q_OBJECT
private slots:
    void reopensWhenTheDeviceIsBack();
    void closingEndsTheWatch();
    void anOpenByHandEndsTheWatch();
    void aPseudoTerminalByItsOwnNameIsNotWatched();
};

void tst_LineReplug::reopensWhenTheDeviceIsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    auto first = std::make_unique<Pty>();
    QVERIFY(first->isValid());
    QVERIFY(pointAt(link, first->path()));

    Line line;
    line.setDevice(link);
    QVERIFY(line.open(LineSettings{19200}));
    QSignalSpy lost(&line, &Transport::lineLost);
    QSignalSpy back(&line, &Line::lineBack);
    QElapsedTimer outage;
    outage.start();

    // Pulled out: the node goes, and udev takes the link away.
    first.reset();
    QFile::remove(link);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QVERIFY(!line.isOpen());
    QVERIFY(line.awaitingDevice());

    // A name that leads to no serial device yet (a regular file): tried, and waited on.
    QFile notYet(dir.filePath(QStringLiteral("not-a-tty")));
    QVERIFY(notYet.open(QIODevice::WriteOnly));
    notYet.close();
    QVERIFY(pointAt(link, notYet.fileName()));
    QTest::qWait(3 * Line::kReplugLookMs);
    QVERIFY(!line.isOpen());
    QVERIFY(line.awaitingDevice());
    QCOMPARE(back.count(), 0);

    // Plugged in again: another node behind the same name.
    Pty second;
    QVERIFY(second.isValid());
    QVERIFY(pointAt(link, second.path()));
    QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, kWait);
    const qint64 spell = outage.elapsed();
    QVERIFY(line.isOpen());
    QVERIFY(!line.awaitingDevice());
    QCOMPARE(lost.count(), 1);
    const qint64 downMs = back.first().at(0).toLongLong();
    QVERIFY2(downMs >= 3 * Line::kReplugLookMs && downMs <= spell,
             qPrintable(QStringLiteral("%1 of %2 ms").arg(downMs).arg(spell)));

    // The same settings, and bytes both ways.
    QCOMPARE(line.baudRate(), 19200);
    QCOMPARE(second.slaveSpeed(), speed_t(B19200));
    QVERIFY(line.write(QByteArray::fromHex("010300000001840A")));
    QCOMPARE(second.read(8).toHex(' '), QByteArray("01 03 00 00 00 01 84 0a"));
    QSignalSpy received(&line, &Transport::bytesReceived);
    second.write(QByteArray::fromHex("01030209C4BF87"));
    QTRY_COMPARE_WITH_TIMEOUT(line.bytesAvailable(), 7, kWait);
    QCOMPARE(line.readAll().toHex(' '), QByteArray("01 03 02 09 c4 bf 87"));
}

void tst_LineReplug::closingEndsTheWatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    auto first = std::make_unique<Pty>();
    QVERIFY(pointAt(link, first->path()));
    Line line;
    line.setDevice(link);
    QVERIFY(line.open(LineSettings{9600}));
    QSignalSpy lost(&line, &Transport::lineLost);
    QSignalSpy back(&line, &Line::lineBack);
    first.reset();
    QFile::remove(link);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QVERIFY(line.awaitingDevice());

    line.close();
    QVERIFY(!line.awaitingDevice());
    Pty second;
    QVERIFY(pointAt(link, second.path()));
    // Several looks' time: none comes.
    QTest::qWait(3 * Line::kReplugLookMs);
    QVERIFY(!line.isOpen());
    QCOMPARE(back.count(), 0);
}

void tst_LineReplug::anOpenByHandEndsTheWatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    auto first = std::make_unique<Pty>();
    QVERIFY(pointAt(link, first->path()));
    Line line;
    line.setDevice(link);
    QVERIFY(line.open(LineSettings{9600}));
    QSignalSpy lost(&line, &Transport::lineLost);
    QSignalSpy back(&line, &Line::lineBack);
    first.reset();
    QFile::remove(link);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);

    // An open that fails (nothing there yet) leaves the watch on; one that works ends it.
    QVERIFY(!line.open(LineSettings{9600}));
    QVERIFY(line.awaitingDevice());
    Pty second;
    QVERIFY(pointAt(link, second.path()));
    QVERIFY(line.open(LineSettings{9600}));
    QVERIFY(!line.awaitingDevice());
    QCOMPARE(back.count(), 0);
}

void tst_LineReplug::aPseudoTerminalByItsOwnNameIsNotWatched()
{
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->isValid());
    Line line;
    line.setDevice(pty->path());
    QVERIFY(line.open(LineSettings{9600}));
    QSignalSpy lost(&line, &Transport::lineLost);
    pty.reset();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QVERIFY(!line.isOpen());
    QVERIFY(!line.awaitingDevice());
}

QTEST_GUILESS_MAIN(tst_LineReplug)
#include "tst_line_replug.moc"
