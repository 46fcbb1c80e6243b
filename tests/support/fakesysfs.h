#pragma once

// A device tree (sysfs) of the test's own, read by the code in place of /sys for as long as
// it lives: a tty's driver and its latency timer, as the kernel shows them.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "link/usbadapter.h"

// A device tree with one tty in it: its driver (a link, as the kernel makes it) and, where
// given, its latency timer.
class FakeSysfs {
public:
    FakeSysfs() { qm560::setSysfsRoot(m_dir.path()); }
    ~FakeSysfs() { qm560::setSysfsRoot({}); }

    void addTty(const QString &name, const QString &driver, const QByteArray &latency = {})
    {
        const QString drivers = m_dir.path() + QStringLiteral("/bus/usb-serial/drivers/");
        QDir().mkpath(drivers + driver);
        const QString device =
            m_dir.path() + QStringLiteral("/class/tty/") + name + QStringLiteral("/device");
        QDir().mkpath(device);
        QVERIFY(QFile::link(drivers + driver, device + QStringLiteral("/driver")));
        if (!latency.isNull()) {
            QFile timer(device + QStringLiteral("/latency_timer"));
            QVERIFY(timer.open(QIODevice::WriteOnly));
            timer.write(latency);
        }
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
