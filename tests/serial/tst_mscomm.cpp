// The serial control on real pseudo-terminals: the control on the slave, the test on the
// master.
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <sys/eventfd.h>

#include "ptypair.h"
#include "serial/mscomm.h"

using namespace qm560;

class TestMSComm : public QObject {
    Q_OBJECT

    // A control whose COM1 is the given device.
    static std::unique_ptr<MSComm> controlOn(const QString &device)
    {
        return std::make_unique<MSComm>(PortMap::fixed({{1, device}}));
    }

private slots:
    void propertiesAreSettableOnAClosedPort()
    {
        auto comm = controlOn(QStringLiteral("/nonexistent/tty"));
        QVERIFY(comm->setCommPort(3));
        QCOMPARE(comm->commPort(), 3);
        QVERIFY(comm->setSettings(QStringLiteral("19200,N,8,1")));
        QCOMPARE(comm->settings(), QStringLiteral("19200,N,8,1"));
        QCOMPARE(comm->baudRate(), 19200);
        comm->setInBufferCount(0);
        comm->setRThreshold(31);
        QCOMPARE(comm->rThreshold(), 31);
        QCOMPARE(comm->inBufferCount(), 0);
        QVERIFY(!comm->portOpen());
        QVERIFY(!comm->output(hexBytes("010300000001840A")));
        QVERIFY(comm->input().isEmpty());
        QVERIFY(comm->setPortOpen(false)); // closing a closed port does not fail
    }

    void refusesSettingsOtherThanTheLineFormat_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("even parity") << "9600,E,8,1";
        QTest::newRow("7 data bits") << "9600,N,7,1";
        QTest::newRow("2 stop bits") << "9600,N,8,2";
        QTest::newRow("no rate") << ",N,8,1";
        QTest::newRow("garbage") << "fast";
    }
    void refusesSettingsOtherThanTheLineFormat()
    {
        QFETCH(QString, settings);
        auto comm = controlOn(QStringLiteral("/nonexistent/tty"));
        QVERIFY(!comm->setSettings(settings));
        QCOMPARE(comm->settings(), QStringLiteral("9600,N,8,1"));
    }

    void missingDeviceDoesNotOpen()
    {
        auto comm = controlOn(QStringLiteral("/nonexistent/tty"));
        QVERIFY(!comm->setPortOpen(true));
        QVERIFY(!comm->portOpen());
        QVERIFY(comm->setCommPort(2)); // no device at all for COM2
        QVERIFY(!comm->setPortOpen(true));
    }

    void commPortIsFixedWhileOpen()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        QVERIFY(!comm->setCommPort(2));
        QCOMPARE(comm->commPort(), 1);
    }

    void outputSendsEveryByteInOrder()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        const QByteArray poll = hexBytes("01030000000D840F00");
        QVERIFY(comm->output(poll));
        QCOMPARE(pty.read(poll.size()), poll);
    }

    void settingsSetTheLineSpeed()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setSettings(QStringLiteral("19200,N,8,1")));
        QVERIFY(comm->setPortOpen(true));
        QCOMPARE(pty.slaveSpeed(), speed_t(B19200));
        QVERIFY(comm->setSettings(QStringLiteral("2400,N,8,1"))); // on the open port too
        QCOMPARE(pty.slaveSpeed(), speed_t(B2400));
    }

    // The receive event comes once RThreshold bytes are buffered, not one byte earlier,
    // however the bytes are split.
    void receiveEventAtTheThreshold()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(7);
        QSignalSpy events(comm.get(), &MSComm::OnComm);
        pty.write(hexBytes("010302"));
        QVERIFY(!events.wait(100));
        pty.write(hexBytes("00FA"));
        QVERIFY(!events.wait(100));
        QCOMPARE(comm->inBufferCount(), 5);
        pty.write(hexBytes("3845"));
        QVERIFY(events.wait(2000));
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.last().at(0).toInt(), int(comEvReceive));
        QCOMPARE(comm->input(), hexBytes("01030200FA3845"));
        QCOMPARE(comm->inBufferCount(), 0);
    }

    void noReceiveEventAtThresholdZero()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(0);
        QSignalSpy events(comm.get(), &MSComm::OnComm);
        pty.write(hexBytes("0102030405060708"));
        QVERIFY(!events.wait(200));
        QCOMPARE(comm->inBufferCount(), 8);
    }

    void inBufferCountZeroDiscardsWhatIsBuffered()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(0);
        pty.write(hexBytes("AABBCC"));
        QTRY_COMPARE(comm->inBufferCount(), 3);
        comm->setInBufferCount(0);
        QCOMPARE(comm->inBufferCount(), 0);
        comm->setRThreshold(2);
        QSignalSpy events(comm.get(), &MSComm::OnComm);
        pty.write(hexBytes("0102"));
        QVERIFY(events.wait(2000));
        QCOMPARE(comm->input(), hexBytes("0102"));
    }

    // Bytes already waiting when the threshold is set raise the event too.
    void thresholdReachedByBytesAlreadyBuffered()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(0);
        pty.write(hexBytes("0102030405"));
        QTRY_COMPARE(comm->inBufferCount(), 5);
        QSignalSpy events(comm.get(), &MSComm::OnComm);
        comm->setRThreshold(4);
        QCOMPARE(events.count(), 0); // not inside the caller
        QVERIFY(events.wait(1000));
        QCOMPARE(events.last().at(0).toInt(), int(comEvReceive));
    }

    void closeAndReopen()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        QVERIFY(comm->setPortOpen(false));
        QVERIFY(!comm->portOpen());
        QVERIFY(comm->setPortOpen(true));
        QVERIFY(comm->output(hexBytes("55")));
        QCOMPARE(pty.read(1), hexBytes("55"));
    }

    // Serial ports are opened exclusively: a second open of the same device fails.
    void deviceHeldByAnotherOpenDoesNotOpen()
    {
        Pty pty;
        auto first = controlOn(pty.path());
        QVERIFY(first->setPortOpen(true));
        auto second = controlOn(pty.path());
        QVERIFY(!second->setPortOpen(true));
        QVERIFY(!second->portOpen());
        QVERIFY(first->portOpen());
    }

    // The far end going away gives one event and a closed port, not a storm of errors.
    void deviceGoingAwayClosesThePortWithOneEvent()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(1);
        QSignalSpy events(comm.get(), &MSComm::OnComm);
        pty.closeMaster();
        QTRY_VERIFY(!comm->portOpen());
        QTest::qWait(200);
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.last().at(0).toInt(), int(comEventDeviceLost));
        QVERIFY(!comm->output(hexBytes("01")));
    }

    // A request's input flush that runs in the same turn of the event loop as the line's
    // bytes, and before the port reads them (a poll's tick at the moment a late reply comes),
    // leaves the port an empty read. Qt calls that a read error; the line is still there, so
    // the port stays open and takes the next bytes.
    void aFlushJustBeforeTheReadKeepsThePortOpen()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        // Watched before the port opens, so served first when both are ready at once (GLib's
        // event loop, the default here, serves them in the order they were watched).
        const int tick = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        QVERIFY(tick >= 0);
        QSocketNotifier ticks(tick, QSocketNotifier::Read);
        int flushes = 0;
        connect(&ticks, &QSocketNotifier::activated, this, [&] {
            quint64 n = 0;
            QCOMPARE(::read(tick, &n, sizeof n), ssize_t(sizeof n));
            comm->setInBufferCount(0);
            ++flushes;
        });
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(2);
        QSignalSpy events(comm.get(), &MSComm::OnComm);

        pty.write(hexBytes("0103"));
        const quint64 one = 1;
        QCOMPARE(::write(tick, &one, sizeof one), ssize_t(sizeof one));
        ::usleep(20'000); // both ready before the event loop looks
        QTRY_COMPARE(flushes, 1);
        QTest::qWait(50);
        if (events.count() == 1 && comm->portOpen())
            QSKIP("this event loop read the port before the flush: nothing to show");
        QVERIFY(comm->portOpen());
        QCOMPARE(events.count(), 0);

        pty.write(hexBytes("0103"));
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(events.last().at(0).toInt(), int(comEvReceive));
        QCOMPARE(comm->input(), hexBytes("0103"));
        ::close(tick);
    }

    // Line errors (which a pseudo-terminal cannot produce) come from the driver's counters:
    // each kind that went up raises its own non-receive event.
    void lineErrorsRaiseTheirOwnEvents()
    {
        Pty pty;
        auto comm = controlOn(pty.path());
        LineCounters counters;
        comm->setLineCounterSource([&counters](QSerialPort &) { return counters; });
        QVERIFY(comm->setPortOpen(true));
        QList<int> seen;
        connect(comm.get(), &MSComm::OnComm, this, [&](int event) { seen << event; });
        comm->checkLineErrors();
        QVERIFY(seen.isEmpty());
        counters.parity = 2;
        counters.frame = 1;
        counters.overrun = 1;
        counters.bufferOverrun = 1;
        counters.brk = 1;
        comm->checkLineErrors();
        QCOMPARE(seen, (QList<int>{comEventBreak, comEventFrame, comEventOverrun, comEventRxOver,
                                   comEventRxParity}));
        seen.clear();
        comm->checkLineErrors();
        QVERIFY(seen.isEmpty());
        // Errors come with data: the control looks at every arrival.
        counters.frame = 2;
        comm->setRThreshold(1);
        pty.write(hexBytes("FF"));
        QTRY_COMPARE(seen, (QList<int>{comEventFrame, comEvReceive}));
    }
};

QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
