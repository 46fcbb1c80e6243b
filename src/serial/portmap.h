#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <future>

#include "link/line.h"

namespace qm560 {

// Port numbers 1..25 ("COM1".."COM25") and the serial devices they stand for.
//
// On Windows port n is COMn. Elsewhere a number is first what QM560_COM<n> names, and the
// numbers left over go, in order, to the serial devices present: USB and ACM adapters first
// (ttyUSB*, then ttyACM*), then the rest, then the board's own ttyS*, each group in numeric
// order, so that a plugged-in adapter is COM1. A device that appears later takes the next
// free number when the map is refreshed. Numbers, once given, hold for the whole run.
//
// An adapter with a name in /dev/serial/by-id (udev's, made of its maker, model and serial)
// is given its number by that name, and the port opens that name: plugged in again (as
// another ttyUSBn), it is still the same port. Each adapter is there once, under whichever
// of its names the port was first given.
class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 25;

    // The map of this machine: the ports named (the command line's --port, which win over
    // QM560_COM<n>), the environment, and the devices present now. The search for the devices
    // (some 15 ms) runs in a thread of its own while the window is built; the first use of the
    // map waits for it if need be.
    static PortMap fromSystem(const QMap<int, QString> &named = {});
    // A fixed map (tests, support tools): no device outside it is ever used.
    static PortMap fixed(const QMap<int, QString> &devices);
    // A serial device present, with what the system says it is (may be empty).
    struct Present {
        QString device;      // the node: /dev/ttyUSB0
        QString description; // the model, as the adapter says it
        QString byId{};      // /dev/serial/by-id/..., where udev made one
        QString manufacturer{};
        QString serialNumber{};
    };
    // The map fromSystem makes of the named ports and the devices present (exposed for tests).
    static PortMap assigned(const QMap<int, QString> &named, const QList<Present> &present);
    // The serial devices present now, each once, with their by-id names from byIdDir.
    static QList<Present> presentDevices(const QString &byIdDir = kByIdDir);
    // The links of byIdDir, by the node each leads to.
    static QMap<QString, QString> byIdNames(const QString &byIdDir = kByIdDir);
    // The by-id name of a device (a node, or a link to one), or an empty string.
    static QString byIdName(const QString &device, const QString &byIdDir = kByIdDir);
    static inline const QString kByIdDir = QStringLiteral("/dev/serial/by-id");

    // The device of port n, or an empty string for a missing port.
    QString device(int n) const;
    // Gives newly appeared devices the free numbers (nothing for a fixed map).
    void refresh();
    // The same with the devices given (exposed for tests: a replug without hardware).
    void refreshWith(const QList<Present> &present) { assignFree(present); }
    // Text for the port list's tooltip of entry n: "COM1: /dev/ttyUSB0", "COM2: 无设备"; an
    // adapter adds a line of what it is (node, maker, model, serial) and its USB latency.
    QString describe(int n) const;
    // What is known of port n's device (its node, names, maker, model and serial); the device
    // alone for a port whose device was not seen.
    Present adapter(int n) const;
    // The node port n's device was last seen as (its device where it was not seen).
    QString adapterNode(int n) const;
    // The adapter in one line: "ttyUSB0  FTDI  FT232R USB UART  序列号 A10K1234"; what is not
    // known is left out.
    static QString adapterText(const Present &adapter, const QString &device);
    // Entry n as the opened port list shows it: "COM1  ttyUSB0  FT232R USB UART", or "COM2"
    // for a port without a device.
    QString entryText(int n) const;

    // The adapter's echo on each port, as the command line names it; Auto where it does not.
    void setEcho(const QMap<int, Line::Echo> &echo) { m_echo = echo; }
    Line::Echo echo(int n) const { return m_echo.value(n, Line::Echo::Auto); }

    // The order in which devices present take numbers (exposed for tests).
    static QStringList sortDevices(QStringList devices);

private:
    void assignFree(const QList<Present> &devices) const;
    // Takes the devices the first search found, once.
    void settle() const;

    QMap<int, Line::Echo> m_echo;
    mutable QMap<int, QString> m_devices;
    bool m_discover = false;
    mutable QMap<QString, Present> m_adapters;                // by the port's device
    mutable std::shared_future<QList<Present>> m_firstSearch; // valid until settled
    std::chrono::steady_clock::time_point m_searchedAt;
};

} // namespace qm560
