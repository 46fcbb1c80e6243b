#include "commission_ui/texts.h"

#include <QCoreApplication>

#include "protocol/registermap.h"
#include "protocol/traffic.h"
#include "ui/utf8.h"

namespace qm560 {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("qm560::CommissionTexts", source);
}

} // namespace

QString outcomeText(const ExchangeResult &e)
{
    switch (e.outcome) {
    case Outcome::Good:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "正常"));
    case Outcome::NoReply:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "无应答"));
    case Outcome::Incomplete:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "应答不完整"));
    case Outcome::Unsound:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "应答无法识别"));
    case Outcome::CrcError:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "CRC错误"));
    case Outcome::Exception:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "异常码 %1")).arg(e.detail);
    case Outcome::OtherStation:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "站号 %1 应答")).arg(e.detail);
    case Outcome::WrongFunction:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "功能码 %1 不对")).arg(e.detail);
    case Outcome::WrongLength:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "数据长度不对"));
    case Outcome::LineClosed:
        return text(QT_TRANSLATE_NOOP("qm560::CommissionTexts", "串口已关闭"));
    case Outcome::EchoDiffers:
        // The monitor's words for it, where they are kept.
        return QString::fromStdString(verdictText({Verdict::EchoDiffers}, translatedText));
    }
    return {};
}

QString wordText(int reg, std::optional<std::uint16_t> word)
{
    return word ? QString::fromStdString(registerText(RegisterMap[reg], *word)) : QString();
}

} // namespace qm560
