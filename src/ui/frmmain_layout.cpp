// The window's layout: every control at its place, in twips (15 to a pixel).
#include "ui/frmmain.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyleFactory>

#include <climits>
#include <limits>

#include "protocol/registermap.h"
#include "ui/controls.h"
#include "ui/countlabel.h"
#include "ui/framestyle.h"
#include "ui/lamp.h"
#include "ui/look.h"
#include "ui/productpage.h"
#include "ui/textbox.h"
#include "ui/utf8.h"
#include "ui/windowicon.h"

namespace qm560 {

namespace {

int px(int twips) { return qRound(twips / 15.0); }

QRect twipRect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

void fillBackground(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void setTextColour(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    w->setPalette(pal);
}

// Every control keeps its place and size: a fixed size also spares the form a layout
// request whenever a caption changes (a counter's, at every poll).
template <typename W> W *place(W *w, const QString &name, QRect geometry)
{
    w->setObjectName(name);
    w->setFixedSize(geometry.size());
    w->setGeometry(geometry);
    return w;
}

QGroupBox *frame(QWidget *parent, const QString &name, const QString &caption, QRect g)
{
    auto *box = place(new QGroupBox(caption, parent), name, g);
    fillBackground(box, look::frameFill());
    // One style for the four frames, made with the first and kept by the window.
    auto *style = parent->findChild<FrameStyle *>(QString(), Qt::FindDirectChildrenOnly);
    if (!style) {
        style = new FrameStyle(QStyleFactory::create(parent->style()->name()));
        style->setParent(parent);
    }
    box->setStyle(style);
    return box;
}

// Whether a one-line caption's ink lies within `width` and within `height` when centred in it,
// as QLabel centres a line.
bool inkFits(const QFont &font, const QString &text, int width, int height)
{
    const QFontMetrics fm(font);
    const QRect ink = fm.tightBoundingRect(text);
    const int baseline = (height - fm.height()) / 2 + fm.ascent();
    return fm.horizontalAdvance(text) <= width && baseline + ink.top() >= 0 &&
           baseline + ink.bottom() < height;
}

// A caption too big for its room is drawn a little smaller where its height does not fit
// (a descender in the rows of 180 twips), then a little condensed where its width does not:
// the control keeps its place and size, and the caption its words.
void fitCaption(QLabel *label, int width)
{
    QFont f = label->font();
    const QString text = label->text();
    const int height = label->contentsRect().height();
    if (inkFits(f, text, width, height))
        return;
    constexpr double kSmallest = 6;
    while (f.pointSizeF() - 0.5 >= kSmallest && !inkFits(f, text, INT_MAX, height))
        f.setPointSizeF(f.pointSizeF() - 0.5);
    for (int stretch = 95; stretch >= 80 && !inkFits(f, text, width, height); stretch -= 5)
        f.setStretch(stretch);
    label->setFont(f);
}

// A label on light grey, unless it is transparent.
QLabel *label(QWidget *parent, const QString &name, const QString &caption, QRect g,
              bool transparent = false)
{
    auto *l = place(new QLabel(caption, parent), name, g);
    if (!transparent)
        fillBackground(l, look::frameFill());
    fitCaption(l, l->contentsRect().width());
    return l;
}

QLineEdit *textBox(QWidget *parent, const QString &name, const char *text, QRect g,
                   bool centred)
{
    auto *t = place(new QLineEdit(QString::fromUtf8(text), parent), name, g);
    // Longer than the validator's limit, so that the validator refuses a long paste whole.
    t->setMaxLength(std::numeric_limits<int>::max());
    t->setValidator(new WholeTextValidator(t));
    if (centred)
        t->setAlignment(Qt::AlignCenter);
    // Opaque on its frame's grey: a new value or the blinking caret repaints the box alone,
    // not the group box behind it.
    t->setBackgroundRole(QPalette::Window);
    t->setAutoFillBackground(true);
    return t;
}

// For the controls that change at every poll: hex digits, decimal digits and blanks need
// no text shaping.
void skipShaping(QWidget *w)
{
    QFont f = w->font();
    f.setStyleStrategy(QFont::PreferNoShaping);
    w->setFont(f);
}

// A counter of `what`: "0" at first, centred on light grey.
CountLabel *counter(QWidget *parent, const QString &name, QRect g, const QString &what)
{
    auto *l = place(new CountLabel(QStringLiteral("0"), parent), name, g);
    l->setCountOf(what);
    fillBackground(l, look::frameFill());
    l->setAlignment(Qt::AlignCenter);
    skipShaping(l);
    return l;
}

MultiLineTextBox *multiLineBox(QWidget *parent, const QString &name, QRect g)
{
    auto *t = place(new MultiLineTextBox(parent), name, g);
    skipShaping(t);
    return t;
}

template <typename B = QPushButton>
B *button(QWidget *parent, const QString &name, const QString &caption, QRect g)
{
    auto *b = place(new B(caption, parent), name, g);
    b->setAutoDefault(false);
    return b;
}

PickList *comboBox(QWidget *parent, const QString &name, int top, const QStringList &entries)
{
    auto *c = place(new PickList(parent), name, twipRect(1080, top, 855, 300));
    // The field is narrow beside the list's button: its text takes the field's whole width
    // rather than leave Qt's two pixels on either side ("无校验" needs them).
    c->lineEdit()->setTextMargins(-2, 0, -2, 0);
    c->addItems(entries);
    return c;
}

QString indexed(const char *name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// The table's rows, by register: caption label, hint label and the hint's place and look.
struct RowLayout {
    const char *captionName;
    int captionIndex;
    const char *hintName;
    int hintIndex;
    int hintLeft;
    int hintWidth;
    bool hintTransparent;
    double hintPoints; // 0: the window's font
};

constexpr std::array<RowLayout, kRegisterCount> kRows{{
    {"lblDanWei", 2, "lblDanWei", 16, 2280, 615, true, 10.5},
    {"lblDanWei", 1, "lblDanWei", 3, 2280, 615, true, 10.5},
    {"lblDanWei", 8, "lblDanWei", 15, 2280, 4695, true, 9},
    {"lblDanWei", 6, "Label2", 4, 3240, 2175, false, 0},
    {"lblDanWei", 5, "Label2", 9, 3240, 2175, false, 0},
    {"lblDanWei", 12, "Label2", 1, 3240, 2175, false, 0},
    {"lblDanWei", 9, "Label2", 8, 3240, 2175, false, 0},
    {"lblDanWei", 11, "Label2", 11, 3240, 2175, false, 0},
    {"lblDanWei", 4, "Label2", 13, 3240, 2175, false, 0},
    {"lblDanWei", 13, "Label2", 10, 3240, 2175, false, 0},
    {"lblDanWei", 7, "Label2", 12, 3240, 2175, false, 0},
    {"lblDanWei", 10, "Label2", 5, 3240, 3015, false, 0},
    {"lblDanWei", 14, "Label2", 3, 3240, 3495, false, 0},
}};

// The caption of Label2(7), "将地址      修改为  ": txtSetID(0) covers its run of blanks, and the
// words on either side stand clear of it. The window's font where its blanks are wide enough
// for that (the English caption has as many as it needs), else the monospaced face, whose
// blanks are half a Chinese character wide.
QFont changeAddressFont(const QString &caption, const QFont &windowFont, QRect label, QRect box)
{
    static const QRegularExpression blanks(QStringLiteral("  +"));
    const QRegularExpressionMatch run = blanks.match(caption);
    if (run.hasMatch()) {
        constexpr int kClear = 2; // pixels between a word and the box
        const QFontMetrics fm(windowFont);
        const int before = label.left() + fm.horizontalAdvance(caption.left(run.capturedStart()));
        const int after = label.left() + fm.horizontalAdvance(caption.left(run.capturedEnd()));
        if (before + kClear <= box.left() && after >= box.left() + box.width() + kClear)
            return windowFont;
    }
    return look::monospacedCaptionFont();
}

} // namespace

void frmMain::orderTabs()
{
    // Frame by frame, the port's on the left first, then the right column from the top; in
    // each frame top to bottom, and left to right along a row.
    const auto named = [this](const char *name) {
        return findChild<QWidget *>(QLatin1String(name));
    };
    QList<QWidget *> order{
        Combo1,      Combo2,       named("Combo3"), named("Combo4"),      named("Combo5"),
        cmdCom,      Command1,     txtCommand,      txtState,             named("cmdMonitor"),
        named("cmdCommission"),    txtStationID,    txtFunID,             txtStartID,
        txtDataLength, txtSetID[0], txtSetID[1],    cmdReadAdd,           cmdChangeID};
    for (int k = 0; k < kRegisterCount; ++k) {
        order << txtValue[k];
        if (k >= kFirstParameter)
            order << cmdSet[k - kFirstParameter];
    }
    // "定时时长(ms)" and its box stand left of the three poll buttons, on their row.
    order << txtTimerSet << comDoOnce << cmdOneM << cmdStopOnce;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void frmMain::buildLayout()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(tr("QM560智能温湿度控制器工具软件"));
    setFixedSize(px(10005), px(8385));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(makeWindowIcon());
    fillBackground(this, palette().color(QPalette::Midlight));

    // MODBUS settings: the poll request's fields.
    QGroupBox *frame10 = frame(this, QStringLiteral("Frame10"), tr("MODBUS设置"),
                               twipRect(2520, 0, 7455, 735));
    // Each box is named for accessibility by the label before it (its buddy).
    QLabel *stationLabel =
        label(frame10, indexed("Label8", 0), tr("设备地址"), twipRect(120, 360, 855, 255));
    txtStationID = textBox(frame10, QStringLiteral("txtStationID"), "2",
                           twipRect(840, 360, 495, 270), true);
    stationLabel->setBuddy(txtStationID);
    QLabel *functionLabel =
        label(frame10, indexed("Label8", 3), tr("功 能 码"), twipRect(1560, 360, 855, 255));
    txtFunID = textBox(frame10, QStringLiteral("txtFunID"), "3", twipRect(2280, 360, 495, 270),
                       true);
    functionLabel->setBuddy(txtFunID);
    QLabel *startLabel =
        label(frame10, indexed("Label8", 1), tr("超始地址"), twipRect(2880, 360, 855, 255));
    txtStartID = textBox(frame10, QStringLiteral("txtStartID"), "0",
                         twipRect(3600, 360, 495, 270), true);
    startLabel->setBuddy(txtStartID);
    QLabel *lengthLabel =
        label(frame10, indexed("Label8", 2), tr("数据长度"), twipRect(4320, 360, 735, 255));
    txtDataLength = textBox(frame10, QStringLiteral("txtDataLength"), "11",
                            twipRect(5040, 360, 495, 270), true);
    lengthLabel->setBuddy(txtDataLength);

    // Device address read and change.
    QGroupBox *frame12 = frame(this, QStringLiteral("Frame12"), tr("设备地址修改操作"),
                               twipRect(2520, 840, 7455, 975));
    // Half-width blanks, so that txtSetID(0) covers the six between the two words.
    QLabel *changeLabel = label(frame12, indexed("Label2", 7), tr("将地址      修改为  "),
                                twipRect(240, 390, 1815, 255));
    txtSetID[0] = textBox(frame12, indexed("txtSetID", 0), "1", twipRect(840, 360, 435, 270),
                          false);
    txtSetID[1] = textBox(frame12, indexed("txtSetID", 1), "1", twipRect(2160, 360, 435, 270),
                          false);
    changeLabel->setFont(changeAddressFont(changeLabel->text(), font(), changeLabel->geometry(),
                                           txtSetID[0]->geometry()));
    txtSetID[0]->setAccessibleName(tr("原设备地址"));
    txtSetID[1]->setAccessibleName(tr("目标设备地址"));
    cmdReadAdd = button(frame12, QStringLiteral("cmdReadAdd"), tr("读地址"),
                        twipRect(3360, 360, 1215, 375));
    cmdChangeID = button(frame12, QStringLiteral("cmdChangeID"), tr("执行"),
                         twipRect(5160, 360, 1215, 375));

    // The serial port, the traffic boxes and the counters.
    QGroupBox *frame5 = frame(this, QStringLiteral("Frame5"), tr("串口设置"),
                              twipRect(0, 120, 2415, 7815));
    QLabel *portLabel =
        label(frame5, QStringLiteral("Label3"), tr("串口号"), twipRect(360, 240, 1092, 252));
    QStringList ports;
    for (int n = PortMap::kFirstPort; n <= PortMap::kLastPort; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    Combo1 = comboBox(frame5, QStringLiteral("Combo1"), 240, ports);
    Combo1->setCurrentIndex(3); // "COM4" until the start-up chooses
    portLabel->setBuddy(Combo1);
    QLabel *rateLabel =
        label(frame5, indexed("Label5", 2), tr("波特率"), twipRect(360, 600, 612, 252));
    Combo2 = comboBox(frame5, QStringLiteral("Combo2"), 600, {});
    rateLabel->setBuddy(Combo2);
    label(frame5, indexed("Label5", 0), tr("校验位"), twipRect(360, 960, 612, 252))
        ->setBuddy(comboBox(frame5, QStringLiteral("Combo3"), 960, {tr("无校验")}));
    label(frame5, indexed("Label5", 1), tr("数据位"), twipRect(360, 1320, 612, 252))
        ->setBuddy(comboBox(frame5, QStringLiteral("Combo4"), 1320, {QStringLiteral("8")}));
    label(frame5, indexed("Label5", 3), tr("停止位"), twipRect(360, 1680, 612, 252))
        ->setBuddy(comboBox(frame5, QStringLiteral("Combo5"), 1680, {QStringLiteral("1")}));

    Picture2 = place(new Lamp(m_frameHold, frame5), QStringLiteral("Picture2"),
                     twipRect(600, 2160, 900, 255));
    fillBackground(Picture2, look::frameFill());
    // On the picture box's own grey: raising a picture repaints that picture alone.
    for (LampColour colour : {LampColour::Red, LampColour::Yellow, LampColour::Green})
        fillBackground(Picture2->picture(colour), look::frameFill());

    cmdCom = button(frame5, QStringLiteral("cmdCom"), tr("打开串口"),
                    twipRect(120, 2520, 975, 375));
    Command1 = button(frame5, QStringLiteral("Command1"), tr("关闭串口"),
                      twipRect(1320, 2520, 975, 375));
    QLabel *sent = label(frame5, QStringLiteral("Label7"), tr("串口发送数据"),
                         twipRect(120, 3000, 1335, 255));
    txtCommand = multiLineBox(frame5, QStringLiteral("txtCommand"), twipRect(120, 3240, 2175, 435));
    sent->setBuddy(txtCommand); // the box's accessible name
    QLabel *received = label(frame5, indexed("Label1", 0), tr("串口接收数据"),
                             twipRect(120, 3720, 1335, 255));
    txtState = multiLineBox(frame5, QStringLiteral("txtState"), twipRect(120, 3960, 2175, 1095));
    received->setBuddy(txtState);
    txtState->followFrameHold(m_frameHold); // a reply within the hold shows with its request
    label(frame5, indexed("Label1", 1), tr("成功接收/循环 计数"), twipRect(120, 5160, 1935, 255));
    lblErrCounter = counter(frame5, QStringLiteral("lblErrCounter"), twipRect(120, 5400, 975, 255),
                            tr("成功接收计数"));
    place(new LineControl(QPoint(px(1200), px(5400)), QPoint(px(1080), px(5640)), frame5),
          indexed("Line1", 0), QRect(QPoint(px(1080), px(5400)), QPoint(px(1200), px(5640))));
    lblCounter = counter(frame5, QStringLiteral("lblCounter"), twipRect(1320, 5400, 975, 255),
                         tr("循环计数"));
    QPushButton *cmdMonitor = button(frame5, QStringLiteral("cmdMonitor"), tr("监视..."),
                                     twipRect(120, 5880, 975, 375));
    connect(cmdMonitor, &QPushButton::clicked, this, &frmMain::monitorRequested);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this), &QShortcut::activated, this,
            &frmMain::monitorRequested);
    QPushButton *cmdCommission = button(frame5, QStringLiteral("cmdCommission"), tr("调试..."),
                                        twipRect(120, 6360, 975, 375));
    // A caption wider than the button (the English one) has its letters set closer, just
    // enough to fit.
    if (const QString caption = cmdCommission->text(); caption.size() > 1) {
        const qreal excess = QFontMetricsF(cmdCommission->font()).horizontalAdvance(caption) -
                             (cmdCommission->width() - 6);
        if (excess > 0) {
            QFont f = cmdCommission->font();
            f.setLetterSpacing(QFont::AbsoluteSpacing, -excess / (caption.size() - 1));
            cmdCommission->setFont(f);
        }
    }
    connect(cmdCommission, &QPushButton::clicked, this, &frmMain::commissionRequested);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this), &QShortcut::activated, this,
            &frmMain::commissionRequested);

    // The data and parameter table and the poll commands.
    QGroupBox *frame3 = frame(this, QStringLiteral("Frame3"), tr("数据及参数查询"),
                              twipRect(2520, 1920, 7455, 6015));
    for (int r = 0; r < kRegisterCount; ++r) {
        const RowLayout &row = kRows[r];
        const RegisterRow &reg = RegisterMap[r];
        const int top = 240 + 360 * r;
        const int captionHeight = top >= 3480 ? 180 : 300;
        QLabel *caption = label(frame3, indexed(row.captionName, row.captionIndex),
                                translated(reg.caption, kRegisterMapContext),
                                twipRect(240, top, 1395, captionHeight), true);
        setTextColour(caption, look::captionText());
        txtValue[r] = textBox(frame3, indexed("txtValue", r), "0", twipRect(1200, top, 1000, 270),
                              true);
        caption->setBuddy(txtValue[r]); // the box's accessible name
        // The value box lies over the caption's right end: the words end clear of it.
        constexpr int kClearOfBox = 4;
        fitCaption(caption, txtValue[r]->x() - caption->x() - kClearOfBox);
        if (r >= kFirstParameter) {
            QPushButton *set = button(frame3, indexed("cmdSet", r - kFirstParameter), tr("设置"),
                                      twipRect(2280, top, 855, 275));
            set->setAccessibleName(tr("设置%1").arg(caption->text()));
            cmdSet[r - kFirstParameter] = set;
        }
        QLabel *hint = label(frame3, indexed(row.hintName, row.hintIndex),
                             translated(reg.hint, kRegisterMapContext),
                             twipRect(row.hintLeft, top, row.hintWidth, 255), row.hintTransparent);
        setTextColour(hint, look::hintText());
        if (row.hintPoints > 0)
            hint->setFont(look::namedFont("Arial", row.hintPoints));
    }
    place(new LineControl(QPoint(px(120), px(5280)), QPoint(px(6120), px(5280)), frame3),
          QStringLiteral("Line2"), QRect(QPoint(px(120), px(5280)), QPoint(px(6120), px(5280))));
    comDoOnce = button(frame3, QStringLiteral("comDoOnce"), tr("单次"),
                       twipRect(2760, 5400, 975, 375));
    // Held down while cyclic polling runs.
    cmdOneM = button<LatchButton>(frame3, QStringLiteral("cmdOneM"), tr("循环"),
                                  twipRect(3900, 5400, 975, 375));
    cmdStopOnce = button(frame3, QStringLiteral("cmdStopOnce"), tr("停止"),
                         twipRect(5040, 5400, 855, 375));
    QLabel *periodLabel =
        label(frame3, indexed("Label8", 4), tr("定时时长(ms)"), twipRect(120, 5520, 1215, 255));
    txtTimerSet = textBox(frame3, QStringLiteral("txtTimerSet"), "1000",
                          twipRect(1440, 5520, 615, 270), false);
    periodLabel->setBuddy(txtTimerSet);

    // Below the frames: the product page.
    QLabel *download = label(this, indexed("Label1", 4), tr("产品手册及资料下载地址"),
                             twipRect(600, 8040, 2295, 255));
    setTextColour(download, look::hintText());
    auto *link = place(new LinkLabel(productPageAddress(), this), QStringLiteral("lblurl"),
                       twipRect(3120, 8040, 5670, 195));
    setTextColour(link, look::linkText());
    link->setFont(look::namedFont("MS Sans Serif", 8.25, true));
    link->setCursor(Qt::PointingHandCursor);
    // As wide as the address in its font, whatever host the build sets.
    link->setFixedWidth(link->sizeHint().width());
    lblurl = link;
    connect(link, &LinkLabel::clicked, this, &frmMain::lblurl_Click);
}

} // namespace qm560
