// The serial control on real pseudo-terminals: the control on the slave, the test on the
// master.
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <sys/eventfd.h>

#include <cerrno>
#include <poll.h>

#include "ptypair.h"
#include "serial/mscomm.h"

using namespace qm560;

// What goes wrong while the port is open.
enum class Trouble {
    FlushBeforeRead, // the port reads a line whose bytes a flush took away
    Report,          // the port reports an error of its own
    CloseMaster,     // the far end closes
};
Q_DECLARE_METATYPE(Trouble)

class TestMSComm : public QObject {
    Q_OBJECT

    // A control whose COM1 is the given device.
    static std::unique_ptr<MSComm> controlOn(const QString &device)
    {
        return std::make_unique<MSComm>(PortMap::fixed({{1, device}}));
    }

    // The notifier through which the port learns that its line has bytes.
    static QSocketNotifier *readNotifierOf(QSerialPort *port)
    {
        for (QSocketNotifier *n : port->findChildren<QSocketNotifier *>()) {
            if (n->type() == QSocketNotifier::Read && n->socket() == port->handle())
                return n;
        }
        return nullptr;
    }

    // The first error the port reported (the control's clearing of it reports NoError, in
    // the order the signal reached the control and the spy).
    static QSerialPort::SerialPortError firstErrorIn(const QSignalSpy &errors)
    {
        for (const QList<QVariant> &e : errors) {
            const auto error = e.at(0).value<QSerialPort::SerialPortError>();
            if (error != QSerialPort::NoError)
                return error;
        }
        return QSerialPort::NoError;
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
        // Each piece read in before the look, however long a slow machine takes for it.
        pty.write(hexBytes("010302"));
        QVERIFY(!events.wait(100));
        QTRY_COMPARE(comm->inBufferCount(), 3);
        QCOMPARE(events.count(), 0);
        pty.write(hexBytes("00FA"));
        QVERIFY(!events.wait(100));
        QTRY_COMPARE(comm->inBufferCount(), 5);
        QCOMPARE(events.count(), 0);
        pty.write(hexBytes("3845"));
        QVERIFY(events.wait(15000));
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
        QTRY_COMPARE(comm->inBufferCount(), 8);
        QCOMPARE(events.count(), 0);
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
        QVERIFY(events.wait(15000));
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
        QVERIFY(events.wait(15000));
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

    // What becomes of the port when Qt reports an error: while the line is there the port
    // stays open, raises nothing and goes on taking bytes; when the far end is gone, one event
    // and a closed port, not a storm of errors.
    void errorsCloseThePortOnlyWhenTheLineIsGone_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<int>("errnoLeft");
        QTest::addColumn<QSerialPort::SerialPortError>("reported");
        QTest::addColumn<bool>("lineGone");
        // An empty read sets no errno: Qt names its error after what was left there. EAGAIN
        // is what any non-blocking read that came up empty in the same turn leaves (the
        // display connection's, say), and Qt stops watching the line at that report.
        QTest::newRow("input flushed just before the read, resource error")
            << Trouble::FlushBeforeRead << EAGAIN << QSerialPort::ResourceError << false;
        QTest::newRow("input flushed just before the read, read error")
            << Trouble::FlushBeforeRead << 0 << QSerialPort::ReadError << false;
        QTest::newRow("unknown error reported")
            << Trouble::Report << 0 << QSerialPort::UnknownError << false;
        // Whichever error Qt makes of the hung-up line.
        QTest::newRow("master closed")
            << Trouble::CloseMaster << 0 << QSerialPort::NoError << true;
    }
    void errorsCloseThePortOnlyWhenTheLineIsGone()
    {
        QFETCH(Trouble, trouble);
        QFETCH(int, errnoLeft);
        QFETCH(QSerialPort::SerialPortError, reported);
        QFETCH(bool, lineGone);
        Pty pty;
        auto comm = controlOn(pty.path());
        QVERIFY(comm->setPortOpen(true));
        comm->setRThreshold(2);
        auto *port = comm->findChild<QSerialPort *>();
        QVERIFY(port);
        QSignalSpy errors(port, &QSerialPort::errorOccurred);
        QSignalSpy events(comm.get(), &MSComm::OnComm);

        switch (trouble) {
        case Trouble::FlushBeforeRead: {
            // The bytes are there, a request's flush takes them, then the port reads: what a
            // tick does when it runs in the same turn as the bytes' arrival, before the port.
            pty.write(hexBytes("0103"));
            pollfd line{static_cast<int>(port->handle()), POLLIN, 0};
            QCOMPARE(::poll(&line, 1, 2000), 1);
            comm->setInBufferCount(0);
            QSocketNotifier *reader = readNotifierOf(port);
            QVERIFY2(reader, "the port watches its line with no read notifier");
            errno = errnoLeft;
            QEvent activated(QEvent::SockAct);
            QCoreApplication::sendEvent(reader, &activated);
            break;
        }
        case Trouble::Report:
            emit port->errorOccurred(reported);
            break;
        case Trouble::CloseMaster:
            pty.closeMaster();
            QTRY_VERIFY(firstErrorIn(errors) != QSerialPort::NoError);
            break;
        }
        if (reported != QSerialPort::NoError)
            QCOMPARE(firstErrorIn(errors), reported);

        if (lineGone) {
            QTRY_VERIFY(!comm->portOpen());
            QTest::qWait(200); // no second event comes
            QCOMPARE(events.count(), 1);
            QCOMPARE(events.last().at(0).toInt(), int(comEventDeviceLost));
            QVERIFY(!comm->output(hexBytes("01")));
            return;
        }
        QVERIFY(comm->portOpen());
        QCOMPARE(port->error(), QSerialPort::NoError);
        QTest::qWait(50); // nothing follows either
        QCOMPARE(events.count(), 0);
        // The port still reads what the line brings.
        pty.write(hexBytes("0203"));
        QVERIFY(events.wait(15000));
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.last().at(0).toInt(), int(comEvReceive));
        QCOMPARE(comm->input(), hexBytes("0203"));
        QVERIFY(comm->output(hexBytes("55")));
        QCOMPARE(pty.read(1), hexBytes("55"));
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
