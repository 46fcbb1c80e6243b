// The window in Chinese and in English: the language chosen, every caption translated and
// fitting its control, the messages, Qt's own texts, and the translation file against the
// sources.
#include <QAccessible>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

#include "app/language.h"
#include "monitor/monitor.h"
#include "monitor/monitorwindow.h"
#include "monitor/trendchart.h"
#include "protocol/requests.h"
#include "recordingdialogs.h"
#include "recordingfiles.h"
#include "ui/productpage.h"
#include "ui/utf8.h"
#include "window.h"

using namespace qm560;

Q_DECLARE_METATYPE(qm560::Language)
Q_DECLARE_METATYPE(std::optional<qm560::Language>)

namespace {

// A text the operator reads on the window, with the places where its words are drawn.
struct Caption {
    QString where; // the control's name, with the entry or ".toolTip" for texts it holds
    QString text;
    QWidget *control = nullptr;
    QRect area;        // where the control lets its text go, in its parent's coordinates
    QList<QRect> runs; // the words as drawn, in the same coordinates (empty: not laid out)
};

// The words of a one-line text drawn in an area with the alignment: the width each takes,
// and the height of its ink.
QList<QRect> wordRects(const QFontMetrics &fm, const QString &text, const QRect &area,
                       Qt::Alignment align)
{
    const int width = fm.horizontalAdvance(text);
    int left = area.left();
    if (align & Qt::AlignHCenter)
        left += (area.width() - width) / 2;
    else if (align & Qt::AlignRight)
        left = area.right() + 1 - width;
    const int top =
        (align & Qt::AlignTop) ? area.top() : area.top() + (area.height() - fm.height()) / 2;
    QList<QRect> words;
    static const QRegularExpression word(QStringLiteral("\\S+"));
    for (const QRegularExpressionMatch &m : word.globalMatch(text)) {
        const QRect ink = fm.tightBoundingRect(m.captured());
        words << QRect(left + fm.horizontalAdvance(text.left(m.capturedStart())),
                       top + fm.ascent() + ink.top(), fm.horizontalAdvance(m.captured()),
                       ink.height());
    }
    return words;
}

QRect inParent(QWidget *w, const QRect &r)
{
    return r.translated(w->pos());
}

// Every caption, hint, list entry, tooltip and accessible name of the window, and its title.
QList<Caption> captionsOf(QWidget *window)
{
    QList<Caption> out;
    out.append({window->objectName(), window->windowTitle(), window, {}, {}});
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (auto *box = qobject_cast<QGroupBox *>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(box);
            opt.text = box->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            opt.textAlignment = box->alignment();
            const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                             QStyle::SC_GroupBoxLabel, box);
            out.append(
                {name, box->title(), box, inParent(box, box->rect()), {inParent(box, label)}});
        } else if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            const QRect area = inParent(label, label->contentsRect());
            out.append({name, label->text(), label, area,
                        wordRects(label->fontMetrics(), label->text(), area, label->alignment())});
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            const QRect area = inParent(button, button->style()->subElementRect(
                                                    QStyle::SE_PushButtonContents, &opt, button));
            out.append({name, button->text(), button, area,
                        wordRects(button->fontMetrics(), button->text(), area, Qt::AlignCenter)});
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // The entry chosen shows in the list's text field, within its margins and the two
            // pixels that QLineEdit keeps on either side; the others are read in the opened list.
            QLineEdit *field = combo->lineEdit();
            const QMargins margins = field->textMargins() + QMargins(2, 0, 2, 0);
            const QRect area = field->geometry().marginsRemoved(margins).translated(combo->pos());
            for (int i = 0; i < combo->count(); ++i) {
                const QString where = QStringLiteral("%1[%2]").arg(name).arg(i);
                const QString text = combo->itemText(i);
                out.append({where, text, combo, area,
                            i == combo->currentIndex() ? wordRects(field->fontMetrics(), text, area,
                                                                   Qt::AlignLeft | Qt::AlignVCenter)
                                                       : QList<QRect>{}});
                const QString tip = combo->itemData(i, Qt::ToolTipRole).toString();
                if (!tip.isEmpty())
                    out.append({where + QStringLiteral(".toolTip"), tip, combo, {}, {}});
            }
        }
        if (!w->toolTip().isEmpty())
            out.append({name + QStringLiteral(".toolTip"), w->toolTip(), w, {}, {}});
        // What a screen reader says of the control.
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w)) {
            for (const auto &[role, suffix] : {std::pair{QAccessible::Name, ".accessibleName"},
                                               {QAccessible::Description, ".accessibleDescription"}})
                if (const QString text = a->text(role); !text.isEmpty())
                    out.append({name + QLatin1String(suffix), text, w, {}, {}});
        }
    }
    return out;
}

// The widgets drawn over w: its later siblings.
QList<QWidget *> above(QWidget *w)
{
    QList<QWidget *> out;
    const QObjectList &siblings = w->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        auto *s = qobject_cast<QWidget *>(siblings[i]);
        if (s && !s->isWindow() && s->isVisibleTo(w->parentWidget()))
            out << s;
    }
    return out;
}

bool hasHan(const QString &text)
{
    for (const uint c : text.toUcs4())
        if (QChar::script(c) == QChar::Script_Han)
            return true;
    return false;
}

// The texts that read the same in both languages: numbers, port names, units, the address.
QStringList sameInBothLanguages()
{
    QStringList same{QStringLiteral("1"), QStringLiteral("8"), QStringLiteral("%RH"),
                     productPageAddress()};
    for (int n = 1; n <= 25; ++n)
        same << QStringLiteral("COM%1").arg(n);
    for (int rate : kBaudRates)
        same << QString::number(rate);
    return same;
}

// A menu's entries as the operator reads them, each with its shortcut after a tab.
QString entries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << a->text();
    return out.join(QLatin1Char('|'));
}

bool hasEntry(const QMenu *menu, const QString &text)
{
    for (const QAction *a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == text)
            return true;
    return false;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT

    RecordingDialogs dialogs;
    QList<QPair<QByteArray, QByteArray>> savedEnvironment;

    // The window in the language, with the device given as COM1 or none.
    std::unique_ptr<frmMain> window(Language language, const QString &com1 = {})
    {
        installTranslations(*qApp, language);
        QMap<int, QString> ports;
        if (!com1.isEmpty())
            ports.insert(1, com1);
        return std::make_unique<frmMain>(PortMap::fixed(ports), dialogs);
    }

private slots:
    void initTestCase()
    {
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            savedEnvironment.append({name, qgetenv(name)});
    }
    void init() { dialogs.clear(); }
    void cleanup()
    {
        for (const auto &[name, value] : savedEnvironment) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
    }

    // LANGUAGE, LC_ALL, LC_MESSAGES, LANG: the first one set decides.
    void languageFromEnvironment_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<Language>("expected");
        const Language zh = Language::Chinese;
        const Language en = Language::English;
        const QString none;
        // clang-format off
        QTest::newRow("nothing set") << none << none << none << none << zh;
        QTest::newRow("LANG=en_US.UTF-8") << none << none << none << "en_US.UTF-8" << en;
        QTest::newRow("LANG=en") << none << none << none << "en" << en;
        QTest::newRow("LANG=zh_CN.UTF-8") << none << none << none << "zh_CN.UTF-8" << zh;
        QTest::newRow("LANG=de_DE.UTF-8") << none << none << none << "de_DE.UTF-8" << zh;
        QTest::newRow("LANG=C.UTF-8") << none << none << none << "C.UTF-8" << zh;
        QTest::newRow("LANG=eo (not English)") << none << none << none << "eo" << zh;
        QTest::newRow("LC_MESSAGES=en_GB over LANG=zh_CN")
            << none << none << "en_GB.UTF-8" << "zh_CN.UTF-8" << en;
        QTest::newRow("LC_ALL=en_US over LANG=zh_CN")
            << none << "en_US.UTF-8" << none << "zh_CN" << en;
        QTest::newRow("LC_ALL=zh_CN over LC_MESSAGES=en_US")
            << none << "zh_CN.UTF-8" << "en_US.UTF-8" << none << zh;
        QTest::newRow("LANGUAGE=en:zh_CN over LANG=zh_CN")
            << "en:zh_CN" << none << none << "zh_CN.UTF-8" << en;
        QTest::newRow("LANGUAGE=zh_CN:en over LC_ALL=en_US")
            << "zh_CN:en" << "en_US.UTF-8" << none << none << zh;
        // clang-format on
    }
    void languageFromEnvironment()
    {
        QFETCH(QString, language);
        QFETCH(QString, all);
        QFETCH(QString, messages);
        QFETCH(QString, lang);
        QFETCH(Language, expected);
        const std::pair<const char *, QString> variables[] = {
            {"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
        for (const auto &[name, value] : variables) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        }
        QCOMPARE(qm560::languageFromEnvironment(), expected);
    }

    void languageNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<Language>>("expected");
        QTest::newRow("zh") << "zh" << std::optional(Language::Chinese);
        QTest::newRow("en") << "en" << std::optional(Language::English);
        QTest::newRow("EN") << "EN" << std::optional<Language>();
        QTest::newRow("zh_CN") << "zh_CN" << std::optional<Language>();
        QTest::newRow("de") << "de" << std::optional<Language>();
        QTest::newRow("empty") << "" << std::optional<Language>();
    }
    void languageNamed()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<Language>, expected);
        QCOMPARE(qm560::languageNamed(name), expected);
    }

    // No caption is clipped: each word inside the room its control gives it, and under no
    // control that is drawn over it (a label's right end may lie under the box beside it, and
    // the six blanks of "将地址      修改为  " under txtSetID(0)).
    void captionsFit_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }
    void captionsFit()
    {
        QFETCH(Language, language);
        const auto w = window(language);
        QStringList clipped;
        int checked = 0;
        for (const Caption &c : captionsOf(w.get())) {
            if (c.runs.isEmpty())
                continue;
            ++checked;
            for (const QRect &run : c.runs) {
                if (!c.area.contains(run))
                    clipped << QStringLiteral("%1 \"%2\": %3 outside %4")
                                   .arg(c.where, c.text, QDebug::toString(run),
                                        QDebug::toString(c.area));
                // A group box's own controls lie inside it; its title is checked against it.
                if (qobject_cast<QGroupBox *>(c.control))
                    continue;
                for (QWidget *over : above(c.control))
                    if (over->geometry().intersects(run))
                        clipped << QStringLiteral("%1 \"%2\": %3 under %4")
                                       .arg(c.where, c.text, QDebug::toString(run),
                                            over->objectName());
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        QVERIFY(checked > 50); // every label, button, frame and list entry
    }

    // The English captions that read as the words an operator knows, and "From [ ] to [ ]"
    // in the window's font (not a monospaced one), as every other label.
    void englishWording()
    {
        const auto w = window(Language::English);
        QCOMPARE(textOf(w.get(), "Label5(1)"), QStringLiteral("Data bits"));
        QCOMPARE(textOf(w.get(), "Label5(3)"), QStringLiteral("Stop bits"));
        QCOMPARE(textOf(w.get(), "lblDanWei(12)"), QStringLiteral("Temp. hyst."));
        QCOMPARE(textOf(w.get(), "lblDanWei(13)"), QStringLiteral("RH hyst."));
        QCOMPARE(textOf(w.get(), "lblDanWei(9)"), QStringLiteral("Temp. offset"));
        const QFontInfo change(control<QLabel>(w.get(), "Label2(7)")->font());
        const QFontInfo other(control<QLabel>(w.get(), "Label8(0)")->font());
        QCOMPARE(change.family(), other.family());
        QVERIFY(!change.family().contains(QLatin1String("Mono")));
        QCOMPARE(change.pointSizeF(), other.pointSizeF());
        QCOMPARE(textOf(w.get(), "Label2(7)").simplified(), QStringLiteral("From to"));
    }

    // A row's caption ends clear of the value box that lies over its right end: at least
    // 4 pixels between the last ink and the box.
    void rowCaptionsClearOfTheirBoxes_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }
    void rowCaptionsClearOfTheirBoxes()
    {
        QFETCH(Language, language);
        const auto w = window(language);
        QStringList close;
        int rows = 0;
        for (QLabel *caption : w->findChildren<QLabel *>()) {
            QWidget *box = caption->buddy();
            if (!box || !box->objectName().startsWith(QLatin1String("txtValue(")))
                continue;
            ++rows;
            const QFontMetrics fm(caption->font());
            const int inkRight = caption->x() + fm.tightBoundingRect(caption->text()).right();
            if (inkRight > box->x() - 4)
                close << QStringLiteral("%1 \"%2\" ends at %3, its box starts at %4")
                             .arg(caption->objectName(), caption->text())
                             .arg(inkRight)
                             .arg(box->x());
        }
        QCOMPARE(rows, 13);
        QVERIFY2(close.isEmpty(), qPrintable(close.join(QLatin1Char('\n'))));
    }

    // The Chinese window draws its captions as it always has: the window's font everywhere,
    // but for the hints and the link that have fonts of their own and "将地址      修改为  ".
    void chineseCaptionsInTheirFonts()
    {
        const auto w = window(Language::Chinese);
        const QFont windowFont = w->font();
        const QStringList ownFonts{"Label2(7)", "lblDanWei(16)", "lblDanWei(3)", "lblDanWei(15)",
                                   "lblurl"};
        for (QLabel *label : w->findChildren<QLabel *>()) {
            if (label->text().isEmpty() || ownFonts.contains(label->objectName()))
                continue;
            // The counters draw without text shaping, in the same face and size.
            const QFont f = label->font();
            QVERIFY2(f.family() == windowFont.family() &&
                         f.pointSizeF() == windowFont.pointSizeF() &&
                         f.stretch() == windowFont.stretch(),
                     qPrintable(label->objectName()));
        }
        // Its blanks half a Chinese character wide, as txtSetID(0) covers them.
        QCOMPARE(QFontInfo(control<QLabel>(w.get(), "Label2(7)")->font()).family(),
                 QStringLiteral("WenQuanYi Micro Hei Mono"));
    }

    // Every text of the window is translated: it differs from the Chinese one and has no
    // Chinese character left, unless it reads the same in both languages.
    void englishDiffers()
    {
        QMap<QString, QString> chinese;
        for (const Caption &c : captionsOf(window(Language::Chinese).get()))
            chinese.insert(c.where, c.text);
        const QList<Caption> english = captionsOf(window(Language::English).get());
        QCOMPARE(english.size(), chinese.size());
        const QStringList same = sameInBothLanguages();
        QStringList untranslated;
        for (const Caption &c : english) {
            QVERIFY2(chinese.contains(c.where), qPrintable(c.where));
            if (hasHan(c.text) || (c.text == chinese[c.where] && !same.contains(c.text)))
                untranslated << QStringLiteral("%1 \"%2\"").arg(c.where, c.text);
        }
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
    }

    // The monitor in English: its title, tabs, buttons, labels, chart and accessible names
    // hold no Chinese left, and a traffic line's words are English.
    void monitorInEnglish()
    {
        const auto w = window(Language::English);
        RecordingFiles files;
        Monitor monitor(*w, dialogs, files);
        monitor.open();
        QWidget *m = monitor.window();
        QVERIFY(m);
        QStringList texts{m->windowTitle()};
        for (QWidget *c : m->findChildren<QWidget *>()) {
            if (auto *b = qobject_cast<QAbstractButton *>(c))
                texts << b->text();
            if (auto *l = qobject_cast<QLabel *>(c))
                texts << l->text();
            if (auto *t = qobject_cast<QTabWidget *>(c))
                for (int i = 0; i < t->count(); ++i)
                    texts << t->tabText(i);
            if (auto *plot = qobject_cast<TrendPlot *>(c))
                texts << plot->texts();
            if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c))
                texts << a->text(QAccessible::Name);
        }
        QStringList chinese;
        for (const QString &text : texts)
            if (hasHan(text))
                chinese << text;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
        QVERIFY(texts.contains(QStringLiteral("Traffic")));

        TrafficEvent reply;
        reply.kind = TrafficEvent::Kind::Reply;
        reply.verdict = {Verdict::Incomplete, 5, 31};
        QCOMPARE(QString::fromStdString(trafficLineText({}, reply, translatedText)),
                 QStringLiteral("00:00:00.000 received incomplete 5/31"));
        QCOMPARE(QString::fromStdString(csvHeader(translatedText)).section(QLatin1Char(','), 0, 3),
                 QString::fromUtf8("Time,Station,Temp. (°C),Humidity (%RH)"));
    }

    // The Chinese window has Chinese captions where the English one has English ones.
    void chineseWindowShowsSourceTexts()
    {
        const auto w = window(Language::Chinese);
        QCOMPARE(w->windowTitle(), QString::fromUtf8("QM560智能温湿度控制器工具软件"));
        QCOMPARE(control<QPushButton>(w.get(), "cmdCom")->text(), QString::fromUtf8("打开串口"));
        QCOMPARE(textOf(w.get(), "lblDanWei(2)"), QString::fromUtf8("温度值"));
        QCOMPARE(control<QWidget>(w.get(), "imgConnected")->toolTip(),
                 QString::fromUtf8("数据采集通讯状态指示"));
    }

    // Every operator message has its English text.
    void messagesTranslated()
    {
        installTranslations(*qApp, Language::English);
        QStringList untranslated;
        for (std::string_view message : msg::kAll) {
            const QString english = translated(message, kMessageContext);
            if (english.isEmpty() || english == fromView(message) || hasHan(english))
                untranslated << fromView(message);
        }
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
    }

    // The message boxes of the English window, text and caption.
    void messageBoxesInEnglish_data()
    {
        QTest::addColumn<QString>("com1"); // the device of COM1, or none
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("warningIcon");
        const QString title = QStringLiteral("QM560 Temperature and Humidity Controller Tool");
        const QString none;
        // clang-format off
        QTest::newRow("poll, station not a number")
            << none << "txtStationID" << "x" << "comDoOnce"
            << "The device address you entered is not valid!" << title << false;
        QTest::newRow("poll, port closed")
            << none << none << none << "comDoOnce"
            << "The serial port is not open: check whether another program is using it"
            << title << false;
        QTest::newRow("cyclic, period not a number")
            << none << "txtTimerSet" << "x" << "cmdOneM"
            << "The timer period you entered is not valid: it must be a number from 50 to 60000!"
            << title << false;
        // An open that failed for a known reason says it in its first line.
        QTest::newRow("open, no device for COM1")
            << none << none << none << "cmdCom"
            << "COM1 has no serial device" << "Error" << true;
        QTest::newRow("open, device missing")
            << "/dev/qm560-missing" << none << none << "cmdCom"
            << "/dev/qm560-missing: no such device" << "Error" << true;
        // clang-format on
    }
    void messageBoxesInEnglish()
    {
        QFETCH(QString, com1);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        const auto w = window(Language::English, com1);
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("QM560 Temperature and Humidity Controller Tool"));
        if (!box.isEmpty())
            typeInto(w.get(), box, typed);
        click(w.get(), button);
        QCOMPARE(dialogs.messages.size(), 1);
        QTEST(dialogs.messages[0].text, "text");
        QTEST(dialogs.messages[0].caption, "caption");
        QTEST(dialogs.messages[0].warningIcon, "warningIcon");
    }

    // Qt's own texts follow the language: the message box's button and the context menus of
    // the one-line and the multi-line text boxes.
    void qtTextsFollow_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("selectAll");
        QTest::newRow("Chinese") << Language::Chinese << QString::fromUtf8("确定")
                                 << QString::fromUtf8("全选");
        QTest::newRow("English") << Language::English << "OK"
                                 << "Select All";
    }
    void qtTextsFollow()
    {
        QFETCH(Language, language);
        QFETCH(QString, selectAll);
        const auto w = window(language);
        QMessageBox box(QMessageBox::NoIcon, w->windowTitle(), QStringLiteral("-"), QMessageBox::Ok,
                        w.get());
        QTEST(box.button(QMessageBox::Ok)->text(), "ok");

        const std::unique_ptr<QMenu> lineMenu(
            control<QLineEdit>(w.get(), "txtStationID")->createStandardContextMenu());
        QVERIFY2(hasEntry(lineMenu.get(), selectAll), qPrintable(entries(lineMenu.get())));

        // The multi-line box's own editor, as the operator gets it by clicking into the box.
        auto *sent = control(w.get(), "txtCommand");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::mouseClick(sent, Qt::LeftButton, {}, QPoint(5, 5));
        auto *editor = sent->findChild<QPlainTextEdit *>();
        QVERIFY(editor);
        const std::unique_ptr<QMenu> boxMenu(editor->createStandardContextMenu());
        QVERIFY2(hasEntry(boxMenu.get(), selectAll), qPrintable(entries(boxMenu.get())));
    }

    // The English file has a finished translation of every text the sources mark, with the
    // same placeholders: lupdate run over the sources into a copy of it finds nothing new.
    void translationFileComplete()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("qm560_en.ts"));
        QVERIFY(QFile::copy(QStringLiteral(QM560_TS_FILE), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.start(QStringLiteral(QM560_LUPDATE),
                      {QStringLiteral("@" QM560_TRANSLATED_SOURCES_LIST),
                       QStringLiteral("-locations"), QStringLiteral("none"),
                       QStringLiteral("-no-obsolete"), QStringLiteral("-ts"), copy});
        QVERIFY(lupdate.waitForFinished(60000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QStringList unfinished;
        int messages = 0;
        QString source;
        static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
        const auto placeholders = [](const QString &text) {
            QStringList out;
            for (const QRegularExpressionMatch &m : placeholder.globalMatch(text))
                out << m.captured();
            out.sort();
            return out;
        };
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                ++messages;
                const bool finished = xml.attributes().value(QLatin1String("type")).isEmpty();
                const QString text = xml.readElementText();
                if (!finished || text.isEmpty() || placeholders(text) != placeholders(source))
                    unfinished << source;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished.join(QLatin1Char('\n'))));
        QVERIFY(messages >= int(msg::kAll.size()));
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
