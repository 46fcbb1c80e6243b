/*
 * Turns how an exchange ended into the operator's text. Outcomes the monitor also judges go
 * through verdictText with the protocol code's translator; the rest take this file's own texts.
 * Both paths use QCoreApplication::translate, so the installed language applies either way.
 */
#include "master/outcometext.h"

#include <QCoreApplication>

#include <string>
#include <string_view>

namespace qm560 {

namespace {

QString text(const char *source)
{
    return QCoreApplication::translate("qm560::Exchange", source);
}

// The protocol code's texts (the monitor's verdicts) in the language installed.
std::string translatedText(std::string_view source, const char *context)
{
    // translate takes a NUL-ended string and a string_view need not end in one, so it is copied
    // first.
    const std::string nulEnded(source);
    return QCoreApplication::translate(context, nulEnded.c_str()).toStdString();
}

QString verdict(Verdict v, int first = 0, int second = 0)
{
    return QString::fromStdString(verdictText({v, first, second}, translatedText));
}

} // namespace

QString outcomeText(const ExchangeResult &result)
{
    switch (result.outcome) {
    case Outcome::Good:
        return verdict(Verdict::Good);
    case Outcome::NoReply:
        return verdict(Verdict::NoReply);
    case Outcome::CrcError:
        return verdict(Verdict::CrcError);
    case Outcome::Exception:
        return verdict(Verdict::Exception, result.detail);
    case Outcome::OtherStation:
        return verdict(Verdict::OtherStation, result.detail);
    case Outcome::Incomplete:
        // Bytes received against the length the request's reply should have, e.g. 5 of 31.
        return verdict(Verdict::Incomplete, static_cast<int>(result.reply.size()),
                       static_cast<int>(replyLength(result.request)));
    case Outcome::EchoDiffers:
        return verdict(Verdict::EchoDiffers);
    case Outcome::Unsound:
        // QT_TRANSLATE_NOOP only marks the text for extraction; its context must match the one
        // text() translates in.
        return text(QT_TRANSLATE_NOOP("qm560::Exchange", "应答无法识别"));
    case Outcome::WrongFunction:
        return text(QT_TRANSLATE_NOOP("qm560::Exchange", "功能码不符 %1")).arg(result.detail);
    case Outcome::WrongLength:
        return text(QT_TRANSLATE_NOOP("qm560::Exchange", "寄存器数不符"));
    case Outcome::WrongEcho:
        return text(QT_TRANSLATE_NOOP("qm560::Exchange", "回显与写入的不符"));
    case Outcome::LineClosed:
        return text(QT_TRANSLATE_NOOP("qm560::Exchange", "串口已断开"));
    }
    // Reached only for a value no case names, giving an empty text.
    return {};
}

} // namespace qm560
