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
        QString device;
        QString description;
    };
    // The map fromSystem makes of the named ports and the devices present (exposed for tests).
    static PortMap assigned(const QMap<int, QString> &named, const QList<Present> &present);

    // The device of port n, or an empty string for a missing port.
    QString device(int n) const;
    // Gives newly appeared devices the free numbers (nothing for a fixed map).
    void refresh();
    // Text for the port list's tooltip of entry n: "COM1: /dev/ttyUSB0", "COM2: 无设备".
    QString describe(int n) const;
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
    mutable QMap<QString, QString> m_descriptions; // by device
    mutable std::shared_future<QList<Present>> m_firstSearch; // valid until settled
    std::chrono::steady_clock::time_point m_searchedAt;
};

} // namespace qm560
