#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace qm560 {

// Port numbers 1..25 ("COM1".."COM25") and the serial devices they stand for.
//
// On Windows port n is COMn. Elsewhere a number is first what QM560_COM<n> names, and the
// numbers left over go, in order, to the serial devices present: ttyS* first, then ttyUSB*,
// then ttyACM*, then the rest, each group in numeric order. A device that appears later takes
// the next free number when the map is refreshed. Numbers, once given, hold for the whole run.
class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 25;

    // The map of this machine: environment and the devices present now.
    static PortMap fromSystem();
    // A fixed map (tests, support tools): no device outside it is ever used.
    static PortMap fixed(const QMap<int, QString> &devices);

    // The device of port n, or an empty string for a missing port.
    QString device(int n) const;
    // Gives newly appeared devices the free numbers (nothing for a fixed map).
    void refresh();
    // Text for the port list's tooltip of entry n.
    QString describe(int n) const;

    // The order in which devices present take numbers (exposed for tests).
    static QStringList sortDevices(QStringList devices);

private:
    void assignFree(const QStringList &devices);

    QMap<int, QString> m_devices;
    bool m_discover = false;
};

} // namespace qm560
