// SIGTERM, SIGINT and SIGHUP end qm560-tool as a window close does: the port it opened at
// start-up is closed, its lock file gone, its exclusive use released and its line settings
// put back, so that an ordinary user can open the line at once.
#include <QProcess>
#include <QTest>

#include <csignal>

#include "ptypair.h"
#include "toolprocess.h"

class tst_Signals : public QObject {
    Q_OBJECT
private slots:
    void endsCleanly_data();
    void endsCleanly();
};

void tst_Signals::endsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_Signals::endsCleanly()
{
    QFETCH(int, signal);

    Pty pty;
    QVERIFY(pty.isValid());
    const speed_t speedBefore = pty.slaveSpeed();
    QProcessEnvironment env = offscreenEnvironment();
    env.insert(QStringLiteral("QM560_COM1"), pty.path());
    QProcess tool;
    startTool(tool, {}, env);
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));

    // Start-up opens COM1; the lock file comes just before the open.
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(tool.processId(), pty.path()), 30000);
    QVERIFY(!lockFilesNaming(pty.path()).isEmpty());
    QVERIFY(pty.slaveSpeed() != speedBefore); // 9600 baud set on the line

    QCOMPARE(::kill(static_cast<pid_t>(tool.processId()), signal), 0);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 128 + signal);

    QCOMPARE(lockFilesNaming(pty.path()), QStringList());
    QCOMPARE(pty.slaveSpeed(), speedBefore);
    const QString refused = openAsOrdinaryUser(pty.path());
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
}

QTEST_GUILESS_MAIN(tst_Signals)
#include "tst_signals.moc"
