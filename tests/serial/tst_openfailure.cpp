// Why a port did not open, as the serial control tells it: another program holds the line,
// the user may not open the device, or the device is not there.
#include <QSerialPort>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ptypair.h"
#include "serial/mscomm.h"

using namespace qm560;
using Reason = OpenFailure::Reason;

namespace {

// Opens the device in a child process that dropped to the user nobody, and returns the reason
// the control gives (or -1 if the child could not say) and the group it names.
std::pair<int, QByteArray> reasonAsNobody(const QString &device)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {-1, {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const passwd *nobody = ::getpwnam("nobody");
        int reason = -1;
        QByteArray group;
        if (nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
            ::setuid(nobody->pw_uid) == 0) {
            MSComm comm(PortMap::fixed({{1, device}}));
            reason = comm.setPortOpen(true) ? int(Reason::None) : int(comm.openFailure().reason);
            group = comm.openFailure().group.toLocal8Bit();
        }
        [[maybe_unused]] auto n = ::write(fds[1], &reason, sizeof reason);
        n = ::write(fds[1], group.constData(), group.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    int reason = -1;
    QByteArray group;
    if (child < 0 || ::read(fds[0], &reason, sizeof reason) != sizeof reason)
        reason = -1;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        group.append(buf, n);
    ::close(fds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return {reason, group};
}

} // namespace

class TestOpenFailure : public QObject {
    Q_OBJECT
private slots:
    void aHeldLineIsBusy()
    {
        Pty pty;
        MSComm holder(PortMap::fixed({{1, pty.path()}}));
        QVERIFY(holder.setPortOpen(true));
        MSComm comm(PortMap::fixed({{1, pty.path()}}));
        QVERIFY(!comm.setPortOpen(true));
        QCOMPARE(comm.openFailure().reason, Reason::Busy);
        QCOMPARE(comm.openFailure().device, pty.path());
        holder.setPortOpen(false);
        QVERIFY(comm.setPortOpen(true)); // and free again, the reason goes
        QCOMPARE(comm.openFailure().reason, Reason::None);
    }

    void aMissingDeviceOrPortIsSaidSo()
    {
        MSComm gone(PortMap::fixed({{1, QStringLiteral("/dev/ttyQM560-not-there")}}));
        QVERIFY(!gone.setPortOpen(true));
        QCOMPARE(gone.openFailure().reason, Reason::Missing);
        MSComm none(PortMap::fixed({}));
        QVERIFY(!none.setPortOpen(true));
        QCOMPARE(none.openFailure().reason, Reason::NoDevice);
    }

    // A pty of another user's, mode 600, opened by a process that is not allowed to.
    void aDeviceOfAnotherUserIsNoPermission()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to drop to nobody");
        Pty pty;
        const QByteArray path = QFile::encodeName(pty.path());
        QVERIFY(::chown(path.constData(), 0, 0) == 0);
        QVERIFY(::chmod(path.constData(), 0600) == 0);
        const auto [reason, groupName] = reasonAsNobody(pty.path());
        QCOMPARE(reason, int(Reason::NoPermission));
        // The group named in the hint is the device's own.
        const group *owner = ::getgrgid(0);
        QVERIFY(owner);
        QCOMPARE(groupName, QByteArray(owner->gr_name));
    }
};

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "tst_openfailure.moc"
