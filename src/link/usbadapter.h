#pragma once

#include <QString>

#include <optional>

namespace qm560 {

// What the kernel says of a serial device's adapter, from its device tree (sysfs): the driver
// behind the tty and the latency timer of an FTDI chip. The device may be a link (a
// /dev/serial/by-id name): the node it leads to is looked up.

// Where the device tree is read: "/sys" unless set (tests build a tree of their own).
QString sysfsRoot();
void setSysfsRoot(const QString &root);

// The tty's name in the device tree: "ttyUSB0" for /dev/ttyUSB0 (or a link to it),
// "pts!4" for /dev/pts/4, as the kernel spells a '/'.
QString ttyName(const QString &device);
// The driver of the tty's device ("ftdi_sio", "cdc_acm", "serial8250"), or empty.
QString ttyDriver(const QString &device);
// Whether the driver is FTDI's, whose latency timer the low-latency flag shortens.
bool isFtdi(const QString &device);
// The latency timer of a USB adapter, in milliseconds, where the driver has one.
std::optional<int> usbLatencyMs(const QString &device);
// A USB or ACM adapter (ttyUSB*, ttyACM*), which turns its RS-485 driver on and off by itself:
// no RS-485 ioctl (TIOCSRS485) may go to one. Nothing here sets RS-485 mode today; whatever
// ever does asks this first.
bool isUsbOrAcm(const QString &device);

// "USB 延迟 1 ms", or empty where there is no latency to tell: the device's as it is now, or
// a latency read before.
QString usbLatencyText(const QString &device);
QString usbLatencyText(std::optional<int> ms);

} // namespace qm560
