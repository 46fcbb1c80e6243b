/*
 * Turns the reason a port did not open into text the operator sees, and says whether a baud change
 * reaches the device. openFailureText gives one sentence per reason. openFailureMessage decides
 * whether the generic busy message goes in front of that sentence. The two rate functions go
 * together before a baud change on a remote line.
 */
#include "serial/openfailuretext.h"

#include <QCoreApplication>

#include <string>

#include "link/sockettransport.h"
#include "protocol/requests.h"
#include "protocol/translatable.h"

namespace qm560 {

QString openFailureText(const OpenFailure &failure, int port)
{
    // The window's words, where they were first shown.
    const auto text = [](const char *source) {
        // The texts are looked up in the window's context, not kMessageContext, so they share the
        // window's translations.
        return QCoreApplication::translate("qm560::frmMain", source);
    };
    switch (failure.reason) {
    case OpenFailure::Reason::None:
        return {};
    case OpenFailure::Reason::NoDevice:
        // This is the only case named by port number, because there is no device name to show.
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "COM%1 没有对应的串口设备")).arg(port);
    case OpenFailure::Reason::Missing:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：没有这个设备")).arg(failure.device);
    case OpenFailure::Reason::Busy:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：另一个程序正在使用这个串口"))
            .arg(failure.device);
    case OpenFailure::Reason::NoPermission:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain",
                                      "%1：没有打开它的权限。请把用户加入 %2 组，然后重新登录"))
            .arg(failure.device,
                 failure.group.isEmpty() ? QStringLiteral("dialout") : failure.group);
    case OpenFailure::Reason::Refused:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：连接被拒绝")).arg(failure.device);
    case OpenFailure::Reason::Unreachable:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：无法到达主机")).arg(failure.device);
    case OpenFailure::Reason::TimedOut:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：连接超时")).arg(failure.device);
    case OpenFailure::Reason::NoSuchHost:
        return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：找不到主机")).arg(failure.device);
    case OpenFailure::Reason::Other:
        // Other, and any reason not listed above, falls through to the general form: the device,
        // then the system's own message.
        break;
    }
    return text(QT_TRANSLATE_NOOP("qm560::frmMain", "%1：%2")).arg(failure.device, failure.system);
}

QString openFailureMessage(const OpenFailure &failure, int port, const QString &separator)
{
    const QString why = openFailureText(failure, port);
    // Missing on /dev/ttyUSB0 gives the cause alone. Busy gives the busy message, the separator,
    // then the cause. None gives the busy message alone, because its text is empty.
    const bool known = failure.reason != OpenFailure::Reason::None &&
                       failure.reason != OpenFailure::Reason::Busy &&
                       failure.reason != OpenFailure::Reason::Other;
    if (known)
        return why;
    const std::string busy(msg::kPortBusy);
    QString text = QCoreApplication::translate(kMessageContext, busy.c_str());
    if (!why.isEmpty())
        text += separator + why;
    return text;
}

bool rateFollowsOnLine(const QString &device)
{
    if (!isRemoteAddress(device))
        return true;
    const std::optional<RemoteAddress> address = remoteAddress(device);
    return !address || address->kind != RemoteAddress::Kind::Tcp;
}

QString rateDoesNotFollowText()
{
    return QCoreApplication::translate(
        "qm560::Remote",
        "设备服务器的波特率不会随 tcp:// 改变；请改用 rfc2217://，或在服务器上设置");
}

} // namespace qm560
