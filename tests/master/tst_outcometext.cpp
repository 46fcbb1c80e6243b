// How an exchange ended, in the words every front end shows: each outcome in Chinese and in
// English, with the details it carries.

#include <QTest>

#include "app/language.h"
#include "master/outcometext.h"

using namespace qm560;

Q_DECLARE_METATYPE(qm560::Outcome)

class TestOutcomeText : public QObject {
    Q_OBJECT

private slots:
    void words_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("detail");
        QTest::addColumn<int>("received"); // bytes of the reply begun
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The literals are UTF-8, so they are converted explicitly; Chinese text then compares as
        // text and not as Latin-1 bytes.
        const auto row = [](const char *name, Outcome o, int detail, int received,
                            const char *chinese, const char *english) {
            QTest::newRow(name) << o << detail << received << QString::fromUtf8(chinese)
                                << QString::fromUtf8(english);
        };
        row("good", Outcome::Good, 0, 31, "正常", "good");
        row("no reply", Outcome::NoReply, 0, 0, "无应答", "no reply");
        row("crc", Outcome::CrcError, 0, 31, "CRC错误", "CRC error");
        row("exception 2", Outcome::Exception, 2, 5, "异常码 2", "exception 2");
        row("station 3 answered", Outcome::OtherStation, 3, 31, "站号 3", "station 3");
        // A read of all thirteen registers asks for 31 bytes.
        row("5 of 31", Outcome::Incomplete, 0, 5, "不完整 5/31", "incomplete 5/31");
        row("unsound", Outcome::Unsound, 0, 4, "应答无法识别", "a reply that cannot be read");
        row("function 6", Outcome::WrongFunction, 6, 8, "功能码不符 6", "wrong function 6");
        row("register count", Outcome::WrongLength, 0, 9, "寄存器数不符", "wrong register count");
        row("echo of another write", Outcome::WrongEcho, 0, 8, "回显与写入的不符",
            "the echo is not of the write sent");
        row("line lost", Outcome::LineClosed, 0, 0, "串口已断开", "the line was lost");
        row("echo differs", Outcome::EchoDiffers, 0, 0, "回波不符：总线冲突或接线错误",
            "echo differs: collision or wiring");
    }

    void words()
    {
        QFETCH(Outcome, outcome);
        QFETCH(int, detail);
        QFETCH(int, received);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Built by hand, with no exchange behind it. The reply is filled with `received` bytes of
        // 0x01, so only its length reaches the text, as in 5/31, where 31 follows from the
        // thirteen-register request.
        ExchangeResult result;
        result.request = Request::read(1, 0, 13);
        result.outcome = outcome;
        result.detail = detail;
        result.reply = QByteArray(received, '\x01');

        // The same result is rendered under each language in turn, so the text is looked up when
        // outcomeText is called and not fixed in the result.
        installTranslations(*QCoreApplication::instance(), Language::Chinese);
        QCOMPARE(outcomeText(result), chinese);
        installTranslations(*QCoreApplication::instance(), Language::English);
        QCOMPARE(outcomeText(result), english);
        // Chinese is put back so that the next row starts in the same language as the first.
        installTranslations(*QCoreApplication::instance(), Language::Chinese);
    }
};

QTEST_GUILESS_MAIN(TestOutcomeText)
#include "tst_outcometext.moc"
