/*
 * Drives the Modbus controller simulator one part at a time against golden hex frames. The
 * Controller answers requests and moves its relays, the Framer cuts a timed byte stream into
 * requests, and the LineShaper times, splits, drops and corrupts replies. uartHeard models a
 * receiver set to the wrong speed, the Bus puts several controllers on one line, and parseOptions
 * turns the command line into their settings. Frames are written and compared as spaced uppercase
 * hex, so an empty string stands for silence. Times count from a default-constructed clock point,
 * so no test waits on a real clock, and rows with several requests run them in order on one
 * object.
 */
#include <QTest>

#include <set>

#include "protocol/reply.h"
#include "protocol/requests.h"
#include "sim/bus.h"
#include "sim/controller.h"
#include "sim/framer.h"
#include "sim/line.h"
#include "sim/options.h"

using namespace qm560;
using namespace qm560::sim;
using namespace std::chrono_literals;

namespace {

// Turns spaced hex such as "01 03 00 00" into bytes; QByteArray::fromHex skips the blanks, so rows
// can be written as a line monitor shows them.
Bytes bytesOf(const QString &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// Writes bytes back as uppercase hex with one blank between bytes, the form every row uses; no
// bytes give an empty string.
QString hexOf(std::span<const std::uint8_t> bytes)
{
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
    return QString::fromLatin1(raw.toHex(' ').toUpper());
}

// A reply the controller withholds becomes the empty string, which is how the data rows spell
// silence.
QString replyText(const std::optional<Bytes> &reply)
{
    return reply ? hexOf(*reply) : QString();
}

// The frame the window sends for a parameter typed into box i + 3, to station 1.
Bytes windowWrite(int i, const char *typed)
{
    // Builds the frame through the window's own parameter path with the typed text and station
    // "1", so the simulator is checked against what the window really sends; a refused text aborts
    // the whole run through qFatal instead of failing one row.
    const FrameOrMessage write = buildParameterWrite(i, typed, "1");
    if (!write.ok())
        qFatal("the window refuses %s in box %d", typed, i + 3);
    return Bytes(write.frame.begin(), write.frame.end());
}

// Read of 13 registers (000D) from register 0 at station 1, with its CRC 84 0F last, low byte
// first as Modbus RTU sends it.
const QString kPoll = QStringLiteral("01 03 00 00 00 0D 84 0F");
// Reply to kPoll from a controller with default values: 1A is 26 data bytes, two per register; the
// first word 09 29 is 2345, shown as 23.45, and the last data word 25 80 is 9600.
const QString kPollReply = QStringLiteral("01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 "
                                          "1F 40 0F A0 00 C8 00 00 00 01 25 80 50 86");

} // namespace

// Each slot ending in _data feeds its rows to the slot of the same name; the slots without one run
// once.
class tst_SimCore : public QObject {
    Q_OBJECT

private slots:
    void answersLikeTheController_data();
    void answersLikeTheController();
    void readsBackAsTheWindowShows_data();
    void readsBackAsTheWindowShows();

    void framerSplitsTheStream_data();
    void framerSplitsTheStream();
    void framerTakesARequestWithoutWaitingForSilence();
    void framerHoldsNoMoreThanOneFrame();

    void relaysFollowModeLimitsAndHysteresis_data();
    void relaysFollowModeLimitsAndHysteresis();
    void driftIsSlowBoundedAndSeeded();

    void shaperTimesThePieces_data();
    void shaperTimesThePieces();
    void shaperDropsAndCorruptsItsShare();
    void shaperPacesAtTheControllersSpeed();
    void stationTurnsRoundInItsOwnTime();

    void uartHearsAnotherSpeed_data();
    void uartHearsAnotherSpeed();
    void busAnswersEachControllerInTurn_data();
    void busAnswersEachControllerInTurn();
    void busFollowsTheBaudRate_data();
    void busFollowsTheBaudRate();
    void busControllersDriftApart();

    void optionsParse_data();
    void optionsParse();
    void addressListParses_data();
    void addressListParses();
    void helpNamesEveryOption();
    void stationFaultParses_data();
    void stationFaultParses();
    void oneStationFaultedAndSilenced();
};

// Golden frames. The window's own requests (01 03 00 00 00 0D 84 0F, FA 03 00 00 00 01 91 81,
// 01 06 0B 00 00 05 4B ED) come with the tool's protocol description; the other CRCs were
// computed apart from this code with a bitwise CRC-16/MODBUS, and the replies to the poll of
// 13, to the write at 0x0A03 and its read-back, and the exceptions 83 02 and 86 02 were also
// accepted by libmodbus 3.1.6 (mbpoll). Each row runs on a fresh controller at address 1 (or
// the address given) with the default values; an empty reply means silence.
void tst_SimCore::answersLikeTheController_data()
{
    // Station address the fresh controller gets; most rows use 1.
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("replies");

    // 13 registers from 0 cover the whole readable block 0 to 12, so this is the widest poll the
    // controller takes.
    QTest::newRow("poll of 13 from 0") << 1 << QStringList{kPoll} << QStringList{kPollReply};
    // 2 registers from 11 read registers 11 and 12, here 0001 and 2580 (9600).
    QTest::newRow("poll of 2 from 11 ends at register 12")
        << 1 << QStringList{"01 03 00 0B 00 02 B5 C9"} << QStringList{"01 03 04 00 01 25 80 B0 C3"};
    // Start 12 with count 2 would need register 13, past the end, so the controller answers
    // exception 02 with the function code's top bit set (83).
    QTest::newRow("poll reaching past 12 is an illegal address")
        << 1 << QStringList{"01 03 00 0C 00 02 04 08"} << QStringList{"01 83 02 C0 F1"};
    QTest::newRow("13 from 1 is an illegal address")
        << 1 << QStringList{"01 03 00 01 00 0D D5 CF"} << QStringList{"01 83 02 C0 F1"};
    QTest::newRow("zero registers is an illegal address")
        << 1 << QStringList{"01 03 00 00 00 00 45 CA"} << QStringList{"01 83 02 C0 F1"};
    // A read of register 0 at station 250 asks for the address: the controller answers under its
    // own address, with that address as the value.
    QTest::newRow("address read to 250 answered from address 1")
        << 1 << QStringList{"FA 03 00 00 00 01 91 81"} << QStringList{"01 03 02 00 01 79 84"};
    QTest::newRow("address read to 250 answered from address 7")
        << 7 << QStringList{"FA 03 00 00 00 01 91 81"} << QStringList{"07 03 02 00 07 71 86"};
    // At 250 only the one-register read is answered; a 13-register read there is left for another
    // station.
    QTest::newRow("other reads to 250 are another station's")
        << 1 << QStringList{"FA 03 00 00 00 0D 91 84"} << QStringList{""};
    // A write is echoed unchanged, and the following read of plain register 3 shows the stored
    // word, so write register 0A03 and read register 3 hold the same value.
    QTest::newRow("write at 0x0A03 echoed and stored")
        << 1 << QStringList{"01 06 0A 03 0A 28 7C AC", "01 03 00 03 00 01 74 0A"}
        << QStringList{"01 06 0A 03 0A 28 7C AC", "01 03 02 0A 28 BE FA"};
    // The word FF9B is kept as it came; reading register 9 back returns the same two bytes.
    QTest::newRow("negative hysteresis stored as the word written")
        << 1 << QStringList{"01 06 0A 09 FF 9B 5A 4B", "01 03 00 09 00 01 54 08"}
        << QStringList{"01 06 0A 09 FF 9B 5A 4B", "01 03 02 FF 9B B8 1F"};
    QTest::newRow("baud rate 38400 stored")
        << 1 << QStringList{"01 06 0A 0C 96 00 25 B1", "01 03 00 0C 00 01 44 09"}
        << QStringList{"01 06 0A 0C 96 00 25 B1", "01 03 02 96 00 D7 E4"};
    // 9601 (2581) is no standard rate, yet the controller stores and returns it; whether a bus
    // then changes speed is tested in busFollowsTheBaudRate.
    QTest::newRow("any word is stored, a baud rate of 9601 too")
        << 1 << QStringList{"01 06 0A 0C 25 81 90 E1", "01 03 00 0C 00 01 44 09"}
        << QStringList{"01 06 0A 0C 25 81 90 E1", "01 03 02 25 81 62 B4"};
    // After the correction FF9B, registers 0 and 1 read 08C5 and 157C, which are 2245 and 5500:
    // 23.45 lowered by 1.00 and the humidity unchanged.
    QTest::newRow("temperature correction -1.00 lowers the reading")
        << 1 << QStringList{"01 06 0A 06 FF 9B 6A 48", "01 03 00 00 00 02 C4 0B"}
        << QStringList{"01 06 0A 06 FF 9B 6A 48", "01 03 04 08 C5 15 7C E7 1F"};
    // Correction 00FA is 250, and register 1 reads 1676, which is 5750: 55.00 plus 2.50.
    QTest::newRow("humidity correction 2.50 raises the reading")
        << 1 << QStringList{"01 06 0A 0A 00 FA 2A 53", "01 03 00 01 00 01 D5 CA"}
        << QStringList{"01 06 0A 0A 00 FA 2A 53", "01 03 02 16 76 37 C2"};
    // A lower limit of 09C4 (25.00) above the default 23.45 closes relay 1 at once, so register 2
    // reads 1 right after the write.
    QTest::newRow("lower limit above the temperature closes relay 1")
        << 1 << QStringList{"01 06 0A 04 09 C4 CC 10", "01 03 00 02 00 01 25 CA"}
        << QStringList{"01 06 0A 04 09 C4 CC 10", "01 03 02 00 01 79 84"};
    // Once the address is 5, a poll at 5 gets the full reply with 05 in front and its own CRC, the
    // poll at 1 gets silence, and the read at 250 answers 5.
    QTest::newRow("address change 1 to 5: answers at 5, not at 1")
        << 1
        << QStringList{"01 06 0B 00 00 05 4B ED", "05 03 00 00 00 0D 85 8B", kPoll,
                       "FA 03 00 00 00 01 91 81"}
        << QStringList{"01 06 0B 00 00 05 4B ED",
                       "05 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F A0 00 C8 "
                       "00 00 00 01 25 80 50 81",
                       "", "05 03 02 00 05 89 87"};
    // 250 is accepted as an address to set, after which a plain poll at 1 is no longer answered.
    QTest::newRow("address 250 accepted") << 1 << QStringList{"01 06 0B 00 00 FA 0B AD", kPoll}
                                          << QStringList{"01 06 0B 00 00 FA 0B AD", ""};
    // Address 0 draws exception 03 and leaves the address at 1, as the unchanged poll reply shows.
    QTest::newRow("address 0 is an illegal value and changes nothing")
        << 1 << QStringList{"01 06 0B 00 00 00 8B EE", kPoll}
        << QStringList{"01 86 03 02 61", kPollReply};
    QTest::newRow("address 251 is an illegal value")
        << 1 << QStringList{"01 06 0B 00 00 FB CA 6D"} << QStringList{"01 86 03 02 61"};
    // The last CRC byte is 0E where 0F belongs, so the frame fails its check and the controller
    // keeps still.
    QTest::newRow("bad CRC is not answered")
        << 1 << QStringList{"01 03 00 00 00 0D 84 0E"} << QStringList{""};
    QTest::newRow("another station is not answered")
        << 1 << QStringList{"02 03 00 00 00 0D 84 3C"} << QStringList{""};
    // Station 0 is the broadcast address: a read there draws no answer.
    QTest::newRow("broadcast read is not answered")
        << 1 << QStringList{"00 03 00 00 00 0D 85 DE"} << QStringList{""};
    // A broadcast write stores its value without a reply; the read after it shows register 11 now
    // holds 2.
    QTest::newRow("broadcast write carried out without an answer")
        << 1 << QStringList{"00 06 0A 0B 00 02 7B C0", "01 03 00 0B 00 01 F5 C8"}
        << QStringList{"", "01 03 02 00 02 39 85"};
    // The broadcast moves the address to 9, and the controller is reached at 9 from then on.
    QTest::newRow("broadcast address change carried out without an answer")
        << 1 << QStringList{"00 06 0B 00 00 09 4A 39", "09 03 00 00 00 01 85 42"}
        << QStringList{"", "09 03 02 09 29 9E 0B"};
    // Address 0 is refused as in the row above, yet because the request was broadcast no exception
    // goes out.
    QTest::newRow("broadcast of a bad write draws no exception")
        << 1 << QStringList{"00 06 0B 00 00 00 8A 3F"} << QStringList{""};
    // Functions other than 03 and 06 answer exception 01 with the function's top bit set: 84 for
    // 04, 90 for 10.
    QTest::newRow("function 04 is an illegal function")
        << 1 << QStringList{"01 04 00 00 00 01 31 CA"} << QStringList{"01 84 01 82 C0"};
    QTest::newRow("function 16 is an illegal function")
        << 1 << QStringList{"01 10 0A 03 00 01 02 09 C4 0B A0"} << QStringList{"01 90 01 8D C0"};
    // Register 0A00 is not among the writable parameters, so a write there is an illegal address.
    QTest::newRow("write at 0x0A00 (temperature) is an illegal address")
        << 1 << QStringList{"01 06 0A 00 00 01 4B D2"} << QStringList{"01 86 02 C3 A1"};
    QTest::newRow("write at 0x0A0D is an illegal address")
        << 1 << QStringList{"01 06 0A 0D 00 01 DA 11"} << QStringList{"01 86 02 C3 A1"};
    // Writes go only to the 0A block; the same value sent to plain register 3 is refused.
    QTest::newRow("write at plain register 3 is an illegal address")
        << 1 << QStringList{"01 06 00 03 0A 28 7F 74"} << QStringList{"01 86 02 C3 A1"};
}

void tst_SimCore::answersLikeTheController()
{
    QFETCH(int, address);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, replies);
    // Each request is paired with one reply, an empty one for silence, so both lists must be the
    // same length before the loop indexes them.
    QCOMPARE(requests.size(), replies.size());

    // Only the address differs from the default settings; everything else is the power-up state
    // the golden replies assume.
    ControllerSettings settings;
    settings.address = static_cast<std::uint8_t>(address);
    Controller controller(settings);
    // One controller takes all of the row's requests in order, so a write or address change
    // affects the requests after it.
    for (qsizetype i = 0; i < requests.size(); ++i)
        QCOMPARE(replyText(controller.handle(bytesOf(requests[i]))), replies[i]);
}

// What the window shows for the controller's replies: the window's own write frames go in,
// the poll reply is decoded by the window's reply handling.
void tst_SimCore::readsBackAsTheWindowShows_data()
{
    // Sensor temperature in degrees; the test turns it into hundredths, the unit the controller
    // keeps.
    QTest::addColumn<double>("temperature");
    QTest::addColumn<int>("button"); // -1: no write
    QTest::addColumn<QString>("typed");
    // First register of the poll; the shown texts are compared from there on.
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("shown");

    // Defaults over all 13 registers as the window shows them: most are hundredths with two
    // decimals, and three registers are plain whole numbers.
    QTest::newRow("defaults") << 23.45 << -1 << "" << 0
                              << QStringList{"23.45", "55.00", "0",     "30.00", "10.00",
                                             "1.00",  "0.00",  "80.00", "40.00", "2.00",
                                             "0.00",  "1",     "9600"};
    // Box 0 writes the register read back at 3; typing 25 stores 2500, which reads back as 25.00
    // rather than 25.
    QTest::newRow("temperature limit typed as 25 reads back as 25.00")
        << 23.45 << 0 << "25" << 3 << QStringList{"25.00"};
    // -5.5 becomes -550 hundredths, a negative word the window must show with its sign.
    QTest::newRow("negative temperature") << -5.5 << -1 << "" << 0 << QStringList{"-5.50"};
    // Box 3 is the temperature correction: 2345 less 100 shows as 22.45.
    QTest::newRow("correction typed as -1 takes 1.00 off")
        << 23.45 << 3 << "-1" << 0 << QStringList{"22.45"};
    // 0.50 less 1.00 crosses zero, so the corrected reading must come out as -0.50 and not as a
    // large positive word.
    QTest::newRow("negative temperature after a negative correction")
        << 0.5 << 3 << "-1" << 0 << QStringList{"-0.50"};
}

void tst_SimCore::readsBackAsTheWindowShows()
{
    QFETCH(double, temperature);
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(int, start);
    QFETCH(QStringList, shown);

    ControllerSettings settings;
    // std::lround keeps a value such as 23.45, which a double holds inexactly, at 2345 instead of
    // truncating it to 2344.
    settings.temperature = std::lround(temperature * 100);
    Controller controller(settings);
    // The write must come back as its own echo, so a refused write fails here rather than in the
    // read-back.
    if (button >= 0) {
        const Bytes write = windowWrite(button, typed.toLatin1().constData());
        QCOMPARE(replyText(controller.handle(write)), hexOf(write));
    }
    // The poll asks for exactly as many registers as the row shows, starting at its start
    // register.
    const RequestFrame poll = makeFrame(1, 0x03, static_cast<std::uint16_t>(start),
                                        static_cast<std::uint16_t>(shown.size()));
    const auto reply = controller.handle(poll);
    QVERIFY(reply);
    // The window's decoder is given the start as text and keys its values by register number, so
    // the row's value n sits at index start + n.
    const ReplyUpdate update = decodeReply(*reply, RequestKind::Poll, std::to_string(start));
    for (qsizetype n = 0; n < shown.size(); ++n) {
        // A register the decoder left empty fails here, before its text is compared.
        QVERIFY(update.values[start + n]);
        QCOMPARE(QString::fromStdString(*update.values[start + n]), shown[n]);
    }
}

// Chunks arrive at the given times (ms after the one before); the framer is asked for its
// requests whenever a chunk arrives and whenever its silence is due, as the serving loop does.
void tst_SimCore::framerSplitsTheStream_data()
{
    QTest::addColumn<QStringList>("chunks");
    // Each chunk's wait in ms after the one before; the first counts from time zero.
    QTest::addColumn<QList<int>>("gapsMs");
    QTest::addColumn<QStringList>("frames");
    // Every byte the framer threw away over the row, in the order it went.
    QTest::addColumn<QString>("dropped");

    const QString write = "01 06 0A 03 0A 28 7C AC";
    QTest::newRow("one request") << QStringList{kPoll} << QList<int>{0} << QStringList{kPoll} << "";
    // The window sends a 00 after its poll; the framer takes the eight request bytes and drops the
    // 00.
    QTest::newRow("the window's poll with its trailing 00")
        << QStringList{kPoll + " 00"} << QList<int>{0} << QStringList{kPoll} << "00";
    // With 1 ms between chunks, under the 4 ms silence, the three pieces join into one request and
    // the final 00 is dropped.
    QTest::newRow("request split across three chunks")
        << QStringList{"01 03 00", "00 00 0D", "84 0F 00"} << QList<int>{0, 1, 1}
        << QStringList{kPoll} << "00";
    // The first poll is taken as soon as its CRC fits, so the 00 after it is dropped and the
    // second poll is still found in the same chunk.
    QTest::newRow("trailing 00 directly followed by the next request in one chunk")
        << QStringList{kPoll + " 00 " + kPoll + " 00"} << QList<int>{0} << QStringList{kPoll, kPoll}
        << "00 00";
    QTest::newRow("trailing 00 and the next request within the silence")
        << QStringList{kPoll + " 00", kPoll + " 00"} << QList<int>{0, 1}
        << QStringList{kPoll, kPoll} << "00 00";
    // Bytes in front of a valid request are dropped without waiting for silence.
    QTest::newRow("garbage then a request in one chunk")
        << QStringList{"FF 12 34 " + kPoll} << QList<int>{0} << QStringList{kPoll} << "FF 12 34";
    // 20 ms is longer than the 4 ms silence, so FF 12 are dropped when it ends and the poll
    // arrives on an empty buffer.
    QTest::newRow("garbage, silence, a request")
        << QStringList{"FF 12", kPoll} << QList<int>{0, 20} << QStringList{kPoll} << "FF 12";
    QTest::newRow("two requests back to back")
        << QStringList{kPoll + " " + write} << QList<int>{0} << QStringList{kPoll, write} << "";
    // The framer knows no fixed length for function 10, so this frame is closed only by the
    // silence after the second chunk.
    QTest::newRow("request of another length ends with the silence")
        << QStringList{"01 10 0A 03 00 01", "02 09 C4 0B A0"} << QList<int>{0, 1}
        << QStringList{"01 10 0A 03 00 01 02 09 C4 0B A0"} << "";
    // The 20 ms gap ends the first four bytes as a broken frame, and the four after it are no
    // frame either, so all eight are dropped.
    QTest::newRow("silence inside a frame breaks it")
        << QStringList{"01 03 00 00", "00 0D 84 0F"} << QList<int>{0, 20} << QStringList{}
        << "01 03 00 00 00 0D 84 0F";
    // A wrong CRC is never taken as a request, and its bytes are dropped once the silence comes.
    QTest::newRow("bad CRC dropped") << QStringList{"01 03 00 00 00 0D 84 0E"} << QList<int>{0}
                                     << QStringList{} << "01 03 00 00 00 0D 84 0E";
}

void tst_SimCore::framerSplitsTheStream()
{
    QFETCH(QStringList, chunks);
    QFETCH(QList<int>, gapsMs);
    QFETCH(QStringList, frames);
    QFETCH(QString, dropped);

    // 4 ms is the silence after which unfinished bytes are given up.
    Framer framer(4ms);
    QStringList taken;
    Bytes droppedBytes;
    // Takes every finished request at the given time and appends whatever the framer has dropped
    // by then.
    const auto collect = [&](Framer::Clock::time_point at) {
        for (const Bytes &frame : framer.take(at))
            taken << hexOf(frame);
        const Bytes more = framer.takeDropped();
        droppedBytes.insert(droppedBytes.end(), more.begin(), more.end());
    };
    // Time starts at the clock's zero point; only the gaps between chunks matter.
    Framer::Clock::time_point now{};
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        now += std::chrono::milliseconds(gapsMs[i]);
        // A silence that fell due before this chunk is served at its own due time first, so bytes
        // from before the gap are not joined to the new chunk.
        if (const auto due = framer.deadline(); due && *due <= now)
            collect(*due);
        framer.feed(bytesOf(chunks[i]), now);
        collect(now);
    }
    // After the last chunk one more silence flushes what is left, as the serving loop would.
    if (const auto due = framer.deadline())
        collect(*due);

    QCOMPARE(taken, frames);
    QCOMPARE(hexOf(droppedBytes), dropped);
    // Nothing may stay buffered and no deadline may be pending: every byte was either taken or
    // dropped.
    QCOMPARE(framer.pending(), std::size_t(0));
    QVERIFY(!framer.deadline());
}

void tst_SimCore::framerTakesARequestWithoutWaitingForSilence()
{
    Framer framer(4ms);
    const Framer::Clock::time_point t{};
    // A full poll followed by three more bytes, all in one chunk.
    framer.feed(bytesOf(kPoll + " 00 01 03"), t);
    // Taken at the same instant: the CRC of the first eight bytes fits, so no silence is waited
    // for.
    const auto frames = framer.take(t);
    QCOMPARE(frames.size(), std::size_t(1));
    QCOMPARE(hexOf(frames.front()), kPoll);
    // The rest waits for either more bytes or the silence.
    QCOMPARE(framer.pending(), std::size_t(3));
    // The deadline falls 4 ms after the last bytes came, the framer's silence.
    QVERIFY(framer.deadline() == t + 4ms);
    // 3 ms is still inside the silence, so the three bytes stay pending.
    QVERIFY(framer.take(t + 3ms).empty());
    QCOMPARE(framer.pending(), std::size_t(3));
    // At exactly 4 ms the silence is over; the three bytes make no request and all go to the
    // dropped store.
    QVERIFY(framer.take(t + 4ms).empty());
    QCOMPARE(hexOf(framer.takeDropped()), QString("00 01 03"));
}

void tst_SimCore::framerHoldsNoMoreThanOneFrame()
{
    Framer framer(4ms);
    const Framer::Clock::time_point t{};
    // 1000 bytes of 55 with no valid frame in them.
    const Bytes noise(1000, 0x55);
    framer.feed(noise, t);
    QVERIFY(framer.take(t).empty());
    // The buffer never grows past one frame: older noise is dropped as new bytes come.
    QVERIFY(framer.pending() <= Framer::kMaxFrame);
    // A valid poll right after the noise is taken at once, with no silence in between.
    framer.feed(bytesOf(kPoll), t);
    const auto frames = framer.take(t);
    QCOMPARE(frames.size(), std::size_t(1));
    QCOMPARE(hexOf(frames.front()), kPoll);
}

// Limits as at power-up: temperature 10.00 to 30.00, hysteresis 1.00; humidity 40.00 to
// 80.00, hysteresis 2.00. Each step sets the sensor and reads the relay register.
void tst_SimCore::relaysFollowModeLimitsAndHysteresis_data()
{
    // Mode as typed into the window; by the rows below, 1 closes relays on low readings, 2 on high
    // readings, and any other value keeps both open.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hysteresisTyped"); // temperature hysteresis; empty: 1.00
    QTest::addColumn<QString>("correctionTyped"); // temperature correction; empty: 0.00
    QTest::addColumn<QList<int>>("temperatures");
    QTest::addColumn<QList<int>>("humidities");
    // Relay register after each step: bit 0 is relay 1 (temperature), bit 1 is relay 2 (humidity),
    // so 3 means both.
    QTest::addColumn<QList<int>>("relays");

    // Trace: 10.50 leaves relay 1 open; 9.99 is below 10.00 and closes it; 10.50 and 11.00 keep it
    // closed within the hysteresis; 11.01 passes 10.00 + 1.00 and opens it; 10.50 leaves it open.
    QTest::newRow("heating: relay 1 closes below the lower limit and opens above it + 1.00")
        << 1 << ""
        << "" << QList<int>{1050, 999, 1050, 1100, 1101, 1050}
        << QList<int>{5500, 5500, 5500, 5500, 5500, 5500} << QList<int>{0, 1, 1, 1, 0, 0};
    QTest::newRow("heating pays no heed to the upper limit")
        << 1 << ""
        << "" << QList<int>{3500} << QList<int>{5500} << QList<int>{0};
    // Lower humidity limit 40.00: 39.99 closes relay 2, 42.00 is still within 40.00 + 2.00, and
    // 42.01 opens it.
    QTest::newRow("humidifying: relay 2 closes below the lower limit and opens above it + 2.00")
        << 1 << ""
        << "" << QList<int>{2345, 2345, 2345, 2345} << QList<int>{4100, 3999, 4200, 4201}
        << QList<int>{0, 2, 2, 0};
    // Step 1 closes both (3); at step 2 humidity 50.00 passes 42.00 and opens relay 2 while 9.99
    // holds relay 1 (1); at step 3 12.00 opens relay 1 and 30.00 closes relay 2 (2).
    QTest::newRow("both relays") << 1 << ""
                                 << "" << QList<int>{999, 999, 1200} << QList<int>{3999, 5000, 3000}
                                 << QList<int>{3, 1, 2};
    // Upper limit 30.00: 30.01 closes relay 1, 29.50 and 29.00 keep it closed, and 28.99 falls
    // below 30.00 - 1.00 and opens it.
    QTest::newRow("cooling: relay 1 closes above the upper limit and opens below it - 1.00")
        << 2 << ""
        << "" << QList<int>{2950, 3001, 2950, 2900, 2899}
        << QList<int>{5500, 5500, 5500, 5500, 5500} << QList<int>{0, 1, 1, 1, 0};
    QTest::newRow("dehumidifying: relay 2 closes above the upper limit and opens below it - 2.00")
        << 2 << ""
        << "" << QList<int>{2345, 2345, 2345, 2345} << QList<int>{8000, 8001, 7800, 7799}
        << QList<int>{0, 2, 2, 0};
    QTest::newRow("cooling pays no heed to the lower limit")
        << 2 << ""
        << "" << QList<int>{500} << QList<int>{1000} << QList<int>{0};
    QTest::newRow("any other mode keeps both open")
        << 7 << ""
        << "" << QList<int>{500, 4000} << QList<int>{1000, 9500} << QList<int>{0, 0};
    // A hysteresis typed as -1 acts as 1.00: relay 1 closes at 9.99, holds at 11.00 and opens at
    // 11.01, as in the first row.
    QTest::newRow("negative hysteresis counts by its size")
        << 1 << "-1"
        << "" << QList<int>{999, 1100, 1101} << QList<int>{5500, 5500, 5500} << QList<int>{1, 1, 0};
    // With a correction of -1.00, 11.00 is compared as 10.00, not below the limit; 10.99 counts as
    // 9.99 and closes the relay; 12.01 counts as 11.01 and opens it.
    QTest::newRow("the corrected temperature counts")
        << 1 << ""
        << "-1" << QList<int>{1100, 1099, 1200, 1201} << QList<int>{5500, 5500, 5500, 5500}
        << QList<int>{0, 1, 1, 0};
}

void tst_SimCore::relaysFollowModeLimitsAndHysteresis()
{
    QFETCH(int, mode);
    QFETCH(QString, hysteresisTyped);
    QFETCH(QString, correctionTyped);
    QFETCH(QList<int>, temperatures);
    QFETCH(QList<int>, humidities);
    QFETCH(QList<int>, relays);

    // A default-constructed controller starts with the power-up limits listed above the _data
    // slot.
    Controller controller;
    // Every setup write must come back as its own echo, or the row fails there.
    const auto write = [&controller](const Bytes &frame) {
        QCOMPARE(replyText(controller.handle(frame)), hexOf(frame));
    };
    // The register number minus the first parameter register gives the window's box index that
    // windowWrite expects.
    write(windowWrite(reg::kMode - kFirstParameter, std::to_string(mode).c_str()));
    // An empty text keeps the power-up value instead of writing an empty box.
    if (!hysteresisTyped.isEmpty())
        write(windowWrite(reg::kTemperatureHysteresis - kFirstParameter,
                          hysteresisTyped.toLatin1().constData()));
    if (!correctionTyped.isEmpty())
        write(windowWrite(reg::kTemperatureCorrection - kFirstParameter,
                          correctionTyped.toLatin1().constData()));
    for (qsizetype i = 0; i < temperatures.size(); ++i) {
        // The relay register is read right after each sensor change, with no poll in between.
        controller.setSensor(temperatures[i], humidities[i]);
        QCOMPARE(int(controller.word(reg::kRelays)), relays[i]);
    }
}

void tst_SimCore::driftIsSlowBoundedAndSeeded()
{
    // Runs 5000 drift steps from the default settings with only the seed set, and records each
    // pair of readings.
    const auto run = [](std::uint32_t seed) {
        ControllerSettings settings;
        settings.seed = seed;
        Controller controller(settings);
        std::vector<std::pair<long, long>> values;
        for (int step = 0; step < 5000; ++step) {
            controller.drift();
            values.emplace_back(controller.sensorTemperature(), controller.sensorHumidity());
        }
        return values;
    };
    const auto values = run(42);
    // The same seed must give the same path, and another seed a different one.
    QVERIFY(run(42) == values);
    QVERIFY(run(43) != values);

    const ControllerSettings start;
    std::set<long> temperatures;
    // Each step is compared with the one before it, starting from the power-up readings.
    std::pair<long, long> before{start.temperature, start.humidity};
    for (const auto &[t, h] : values) {
        // A single step moves temperature by at most 3 hundredths and humidity by at most 5.
        QVERIFY(std::labs(t - before.first) <= 3);
        QVERIFY(std::labs(h - before.second) <= 5);
        // Neither reading may ever leave its band around the power-up value, however many steps
        // add up.
        QVERIFY(std::labs(t - start.temperature) <= Controller::kTemperatureBand);
        QVERIFY(std::labs(h - start.humidity) <= Controller::kHumidityBand);
        temperatures.insert(t);
        before = {t, h};
    }
    QVERIFY(temperatures.size() > 20); // it does move
}

void tst_SimCore::shaperTimesThePieces_data()
{
    // When true, each byte takes its time at the given baud rate and the turnaround comes before
    // the first byte.
    QTest::addColumn<bool>("wire");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("turnaroundMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QList<int>>("sizes");
    // When each piece goes out, in microseconds after the reply was handed over.
    QTest::addColumn<QList<qint64>>("atMicros");

    // A reply of 7 bytes; a character is 10 bits: 1041 us at 9600, 260 us at 38400.
    QTest::newRow("at once") << false << 9600 << 0 << 0 << 1 << 0 << QList<int>{7}
                             << QList<qint64>{0};
    // Without wire timing the reply goes out whole after the delay alone: 50 ms is 50000 us.
    QTest::newRow("delayed") << false << 9600 << 0 << 50 << 1 << 0 << QList<int>{7}
                             << QList<qint64>{50000};
    // 7 bytes in 3 pieces go as 3, 2 and 2, each piece 10 ms after the one before.
    QTest::newRow("split 3:10") << false << 9600 << 0 << 0 << 3 << 10 << QList<int>{3, 2, 2}
                                << QList<qint64>{0, 10000, 20000};
    // Asked for 9 pieces, the 7 bytes give only 7 pieces of one byte each, 1 ms apart.
    QTest::newRow("split into more pieces than bytes")
        << false << 9600 << 0 << 0 << 9 << 1 << QList<int>{1, 1, 1, 1, 1, 1, 1}
        << QList<qint64>{0, 1000, 2000, 3000, 4000, 5000, 6000};
    // On a wire each byte is its own piece, timed at its end: 2000 us of turnaround plus 1041 for
    // the first byte, then 1041 us more for each byte after it.
    QTest::newRow("wire at 9600 after 2 ms")
        << true << 9600 << 2 << 0 << 1 << 0 << QList<int>{1, 1, 1, 1, 1, 1, 1}
        << QList<qint64>{3041, 4082, 5123, 6164, 7205, 8246, 9287};
    // Trace: 10 ms delay plus 2 ms turnaround make 12000 us; the first four bytes end 260 us apart
    // from 12260 to 13040; the 5 ms pause brings 18040, and the last three end at 18300, 18560 and
    // 18820.
    QTest::newRow("wire at 38400, delayed, split 2:5")
        << true << 38400 << 2 << 10 << 2 << 5 << QList<int>{1, 1, 1, 1, 1, 1, 1}
        << QList<qint64>{12260, 12520, 12780, 13040, 18300, 18560, 18820};
}

void tst_SimCore::shaperTimesThePieces()
{
    QFETCH(bool, wire);
    QFETCH(int, baud);
    QFETCH(int, turnaroundMs);
    QFETCH(int, delayMs);
    QFETCH(int, pieces);
    QFETCH(int, pauseMs);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<qint64>, atMicros);

    // The row's fields go straight into LineSettings; every other field keeps its default.
    LineSettings settings;
    settings.wire = wire;
    settings.baudRate = baud;
    settings.turnaround = std::chrono::milliseconds(turnaroundMs);
    settings.delay = std::chrono::milliseconds(delayMs);
    settings.splitPieces = pieces;
    settings.splitPause = std::chrono::milliseconds(pauseMs);
    LineShaper shaper(settings);

    // The 7-byte reply of station 1 to a one-register read.
    const Bytes reply = bytesOf("01 03 02 00 01 79 84");
    const std::vector<Piece> out = shaper.shape(reply);
    QList<int> gotSizes;
    QList<qint64> gotAt;
    Bytes joined;
    for (const Piece &piece : out) {
        gotSizes << int(piece.bytes.size());
        gotAt << piece.at.count();
        // The pieces are joined again to check that shaping splits the reply without changing or
        // losing a byte.
        joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
    }
    QCOMPARE(gotSizes, sizes);
    QCOMPARE(gotAt, atMicros);
    QCOMPARE(hexOf(joined), hexOf(reply));
}

void tst_SimCore::shaperDropsAndCorruptsItsShare()
{
    const Bytes reply = bytesOf(kPollReply);
    // Shapes the full poll reply 2000 times with one drop share, corrupt share and seed, and
    // records each outcome as one character.
    const auto pattern = [&reply](int drop, int corrupt, std::uint32_t seed) {
        LineSettings settings;
        settings.dropPercent = drop;
        settings.corruptPercent = corrupt;
        settings.seed = seed;
        LineShaper shaper(settings);
        QString marks; // '.' sent as it is, 'x' corrupted, '-' dropped
        for (int i = 0; i < 2000; ++i) {
            const auto pieces = shaper.shape(reply);
            // A dropped reply yields no pieces at all.
            if (pieces.empty()) {
                marks += '-';
                continue;
            }
            // Only the first piece is compared, against the whole reply, so this check assumes the
            // default settings send the reply in one piece.
            const Bytes &sent = pieces.front().bytes;
            if (sent == reply) {
                marks += '.';
                continue;
            }
            // Only the CRC differs, and it no longer fits.
            if (!std::equal(reply.begin(), reply.end() - 2, sent.begin()) || hasValidCrc(sent))
                return QString("bad corruption");
            marks += 'x';
        }
        return marks;
    };

    // At 0 and 100 percent the outcome must be exact, not just close.
    QCOMPARE(pattern(0, 0, 1), QString(2000, '.'));
    QCOMPARE(pattern(100, 0, 1), QString(2000, '-'));
    QCOMPARE(pattern(0, 100, 1), QString(2000, 'x'));

    // With a fixed seed the pattern repeats, and another seed gives another pattern.
    const QString some = pattern(30, 20, 7);
    QCOMPARE(pattern(30, 20, 7), some);
    QVERIFY(pattern(30, 20, 8) != some);
    // Drops count over all 2000 tries, corruption only over the replies that went out, since a
    // dropped reply cannot also be corrupted.
    const double dropped = some.count('-') / 2000.0;
    const double corrupted = some.count('x') / double(some.count('x') + some.count('.'));
    // Each share must land within five points of the requested 30 and 20 percent.
    QVERIFY2(dropped > 0.25 && dropped < 0.35, qPrintable(QString::number(dropped)));
    QVERIFY2(corrupted > 0.15 && corrupted < 0.25, qPrintable(QString::number(corrupted)));
}

// Bytes sent back to back at one speed and what a UART at another makes of them. The short
// rows were worked out bit by bit (start bit, eight data bits low-order first, stop bit); the
// poll rows came from a separate model of a receiver that looks for the start bit 16 times a
// bit, as UARTs do, written apart from this code.
void tst_SimCore::uartHearsAnotherSpeed_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("sentAt");
    // Speed of the receiving UART; a sending speed of 0 stands for an unknown speed.
    QTest::addColumn<int>("heardAt");
    QTest::addColumn<QString>("heard");

    QTest::newRow("same speed: as sent") << kPoll << 9600 << 9600 << kPoll;
    // At half the bit time the receiver also reads the second half of the long start bit, so bit 0
    // reads as 0 and FF becomes FE.
    QTest::newRow("FF at 9600 heard at 19200: the long start bit is bit 0 too")
        << "FF" << 9600 << 19200 << "FE";
    QTest::newRow("00 at 9600 heard at 19200: a framing error, delivered as 00")
        << "00" << 9600 << 19200 << "00";
    // Each receiver bit spans two sender bits: the start bit and data bits 0 to 2 fall on the
    // sender's zeros, bits 3 to 7 on its stop bit and the idle line, so 11111000 gives F8.
    QTest::newRow("00 at 19200 heard at 9600: the stop bit and the idle line as data")
        << "00" << 19200 << 9600 << "F8";
    QTest::newRow("FF at 19200 heard at 9600: a start bit too short, no character")
        << "FF" << 19200 << 9600 << "";
    QTest::newRow("poll at 9600 heard at 19200")
        << kPoll << 9600 << 19200 << "06 1E 00 00 00 E6 80 60 FE 80";
    QTest::newRow("poll at 19200 heard at 9600") << kPoll << 19200 << 9600 << "8C 08 A0 FE";
    // 9600 heard at 4800 gives the same bytes as 19200 heard at 9600.
    QTest::newRow("poll at 9600 heard at 4800: only the ratio counts")
        << kPoll << 9600 << 4800 << "8C 08 A0 FE";
    QTest::newRow("poll at 9600 heard at 38400")
        << kPoll << 9600 << 38400 << "78 F8 00 00 00 00 78 00 00 00 F8 00";
    QTest::newRow("an unknown speed hears nothing") << kPoll << 0 << 9600 << "";
}

void tst_SimCore::uartHearsAnotherSpeed()
{
    QFETCH(QString, sent);
    QFETCH(int, sentAt);
    QFETCH(int, heardAt);
    QFETCH(QString, heard);
    // The bytes the receiver makes of the stream can be fewer or more than were sent.
    QCOMPARE(hexOf(uartHeard(bytesOf(sent), sentAt, heardAt)), heard);
}

namespace {

// One request fed to a bus and taken once its silence is over; the replies in their order,
// each as "station: hex" by the controller's address before the request.
QStringList busExchange(Bus &bus, const QString &request, int lineBaud,
                        Framer::Clock::time_point &now, QStringList *dropped = nullptr)
{
    // Addresses are recorded before the request, so a reply to an address change is labelled with
    // the address the controller had when it was asked.
    std::vector<std::uint8_t> before;
    for (std::size_t k = 0; k < bus.size(); ++k)
        before.push_back(bus.controller(k).address());
    // The request is fed at lineBaud, the sender's speed, which need not be the speed each
    // controller listens at.
    bus.feed(bytesOf(request), lineBaud, now);
    now += 50ms; // past every speed's silence
    QStringList replies;
    // take returns what was heard at each listening speed: the requests found there with their
    // replies, and the bytes dropped there.
    for (const Heard &heard : bus.take(now)) {
        if (dropped && !heard.dropped.empty())
            *dropped << QString::number(heard.baudRate) + ": " + hexOf(heard.dropped);
        for (const BusRequest &taken : heard.requests) {
            // A reply can carry a speed for its controller to listen at once the echo is sent;
            // busFollowsTheBaudRate depends on this switch.
            for (const BusReply &reply : taken.replies) {
                // reply.controller is the controller's index on the bus, which picks its address
                // from before the request.
                replies << QString::number(before[reply.controller]) + ": " + hexOf(reply.bytes);
                if (reply.thenListenAt) // the echo is out at once here
                    bus.listenAt(reply.controller, *reply.thenListenAt);
            }
        }
    }
    return replies;
}

// Builds bus settings with one default controller per address, in the given order, which is also
// each controller's index on the bus.
BusSettings busOf(const QList<int> &addresses, bool followBaud = false)
{
    BusSettings settings;
    for (int address : addresses) {
        ControllerSettings c;
        c.address = static_cast<std::uint8_t>(address);
        settings.controllers.push_back(c);
    }
    // followBaud lets a controller change the speed it listens at when its baud-rate register is
    // written.
    settings.followBaud = followBaud;
    return settings;
}

// The poll reply of a fresh controller at address 5 (a row of answersLikeTheController).
const QString kPollReply5 = QStringLiteral("05 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 "
                                           "1F 40 0F A0 00 C8 00 00 00 01 25 80 50 81");

} // namespace

// Controllers at 1, 5 and 7 on one line (at 9600 baud). Frames that are not rows of
// answersLikeTheController have CRCs from a bitwise CRC-16/MODBUS written apart from this
// code, checked against pymodbus 3.0.0's computeCRC.
void tst_SimCore::busAnswersEachControllerInTurn_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QList<QStringList>>("replies");

    // Poll of 13 registers from 0 at station 5.
    const QString poll5 = "05 03 00 00 00 0D 85 8B";
    // Each station answers only its own address; no controller has address 2, so that poll gets
    // nothing.
    QTest::newRow("each station answers its own poll")
        << QStringList{kPoll, poll5, "02 03 00 00 00 0D 84 3C"}
        << QList<QStringList>{{"1: " + kPollReply}, {"5: " + kPollReply5}, {}};
    // Every controller answers the address read at 250, in bus order, each with its own address.
    QTest::newRow("station 250: every controller answers, in turn")
        << QStringList{"FA 03 00 00 00 01 91 81"}
        << QList<QStringList>{
               {"1: 01 03 02 00 01 79 84", "5: 05 03 02 00 05 89 87", "7: 07 03 02 00 07 71 86"}};
    // The write reaches only station 1; station 5 still reads register 3 as 0BB8, its default.
    QTest::newRow("a write to 1 leaves 5 as it was")
        << QStringList{"01 06 0A 03 0A 28 7C AC", "01 03 00 03 00 01 74 0A",
                       "05 03 00 03 00 01 75 8E"}
        << QList<QStringList>{{"1: 01 06 0A 03 0A 28 7C AC"},
                              {"1: 01 03 02 0A 28 BE FA"},
                              {"5: 05 03 02 0B B8 4E C6"}};
    // Station 1 moves to 9: its echo is labelled 1, the poll at 1 then gets silence, 9 answers, 5
    // is untouched, and in the read at 250 the moved controller comes first, now as 9.
    QTest::newRow("an address change moves that controller alone")
        << QStringList{"01 06 0B 00 00 09 4B E8", kPoll, "09 03 00 00 00 01 85 42",
                       "05 03 00 00 00 01 85 8E", "FA 03 00 00 00 01 91 81"}
        << QList<QStringList>{
               {"1: 01 06 0B 00 00 09 4B E8"},
               {},
               {"9: 09 03 02 09 29 9E 0B"},
               {"5: 05 03 02 09 29 8E 0A"},
               {"9: 09 03 02 00 09 99 83", "5: 05 03 02 00 05 89 87", "7: 07 03 02 00 07 71 86"}};
    // After station 1 moves to 5, both controllers at 5 answer the same poll with identical
    // replies.
    QTest::newRow("two controllers at one address both answer")
        << QStringList{"01 06 0B 00 00 05 4B ED", poll5}
        << QList<QStringList>{{"1: 01 06 0B 00 00 05 4B ED"},
                              {"5: " + kPollReply5, "5: " + kPollReply5}};
    // The broadcast write sets register 11 on every controller with no answer; station 1's read
    // then shows 2.
    QTest::newRow("a broadcast is carried out by all, answered by none")
        << QStringList{"00 06 0A 0B 00 02 7B C0", "01 03 00 0B 00 01 F5 C8"}
        << QList<QStringList>{{}, {"1: 01 03 02 00 02 39 85"}};
}

void tst_SimCore::busAnswersEachControllerInTurn()
{
    QFETCH(QStringList, requests);
    QFETCH(QList<QStringList>, replies);

    // Three controllers at 1, 5 and 7, with every request sent at 9600.
    Bus bus(busOf({1, 5, 7}));
    // busExchange moves now on by 50 ms each time, so each request starts after the previous one's
    // silence.
    Framer::Clock::time_point now{};
    for (qsizetype i = 0; i < requests.size(); ++i)
        QCOMPARE(busExchange(bus, requests[i], 9600, now), replies[i]);
}

// Each step: a request sent at a speed, the replies that come; every controller starts at
// 9600. The write of 19200 (0x4B00) to the baud-rate register is 01 06 0A 0C 4B 00 7C E1.
void tst_SimCore::busFollowsTheBaudRate_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QList<int>>("speeds");
    QTest::addColumn<QList<QStringList>>("replies");
    QTest::addColumn<QList<int>>("listening"); // each controller's speed at the end

    // 19200 is 4B00; written to register 0A0C it moves a following controller to that speed.
    const QString to19200 = "01 06 0A 0C 4B 00 7C E1";
    const QString poll5 = "05 03 00 00 00 0D 85 8B";
    const QString addressRead = "FA 03 00 00 00 01 91 81";
    // The default poll reply with the baud word 4B00 and the CRC that goes with it.
    const QString pollReply19200 = "01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 "
                                   "0F A0 00 C8 00 00 00 01 4B 00 7D 46";
    // Without followBaud the register changes, as the read-back shows, but the controller keeps
    // listening at 9600.
    QTest::newRow("without --follow-baud the speed stays")
        << false << QList<int>{1} << QStringList{to19200, kPoll} << QList<int>{9600, 9600}
        << QList<QStringList>{{"1: " + to19200},
                              {"1: 01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 "
                               "64 00 00 1F 40 0F A0 00 C8 00 00 00 01 4B 00 "
                               "7D 46"}}
        << QList<int>{9600};
    // With followBaud the echo still goes out at 9600; the next poll at 9600 is not understood,
    // and the one at 19200 is.
    QTest::newRow("the echo at 9600, then answers at 19200 only")
        << true << QList<int>{1} << QStringList{to19200, kPoll, kPoll}
        << QList<int>{9600, 9600, 19200}
        << QList<QStringList>{{"1: " + to19200}, {}, {"1: " + pollReply19200}} << QList<int>{19200};
    // Polls at 19200 and 4800 reach a controller at 9600 garbled and are dropped; only the poll at
    // 9600 is answered.
    QTest::newRow("a request at another speed is not answered")
        << true << QList<int>{1} << QStringList{kPoll, kPoll, kPoll}
        << QList<int>{19200, 4800, 9600} << QList<QStringList>{{}, {}, {"1: " + kPollReply}}
        << QList<int>{9600};
    // 9601 is stored and read back, but it is not a rate the bus follows, so the controller keeps
    // listening at 9600.
    QTest::newRow("a rate not among the five keeps the speed")
        << true << QList<int>{1} << QStringList{"01 06 0A 0C 25 81 90 E1", kPoll}
        << QList<int>{9600, 9600}
        << QList<QStringList>{{"1: 01 06 0A 0C 25 81 90 E1"},
                              {"1: 01 03 1A 09 29 15 7C 00 00 0B B8 03 E8 00 64 00 00 1F 40 0F "
                               "A0 00 C8 00 00 00 01 25 81 91 46"}}
        << QList<int>{9600};
    // Station 1 moves to 19200 while 5 stays at 9600: each answers only requests at its own speed,
    // and the read at 250 at each speed reaches only the controller listening there.
    QTest::newRow("each controller its own speed")
        << true << QList<int>{1, 5} << QStringList{to19200, poll5, poll5, addressRead, addressRead}
        << QList<int>{9600, 19200, 9600, 9600, 19200}
        << QList<QStringList>{{"1: " + to19200},
                              {},
                              {"5: " + kPollReply5},
                              {"5: 05 03 02 00 05 89 87"},
                              {"1: 01 03 02 00 01 79 84"}}
        << QList<int>{19200, 9600};
    // A broadcast of 19200 moves both controllers with no reply; an address read at 19200 is then
    // answered by both.
    QTest::newRow("a broadcast moves all at once")
        << true << QList<int>{1, 5} << QStringList{"00 06 0A 0C 4B 00 7D 30", addressRead}
        << QList<int>{9600, 19200}
        << QList<QStringList>{{}, {"1: 01 03 02 00 01 79 84", "5: 05 03 02 00 05 89 87"}}
        << QList<int>{19200, 19200};
}

void tst_SimCore::busFollowsTheBaudRate()
{
    QFETCH(bool, follow);
    QFETCH(QList<int>, addresses);
    QFETCH(QStringList, requests);
    QFETCH(QList<int>, speeds);
    QFETCH(QList<QStringList>, replies);
    QFETCH(QList<int>, listening);

    // followBaud comes from the row; every controller starts at 9600.
    Bus bus(busOf(addresses, follow));
    Framer::Clock::time_point now{};
    for (qsizetype i = 0; i < requests.size(); ++i) {
        // Collects the bytes each listening speed gave up for this request.
        QStringList dropped;
        QCOMPARE(busExchange(bus, requests[i], speeds[i], now, &dropped), replies[i]);
        // What no controller at its speed took is dropped there, never lost unseen.
        if (replies[i].isEmpty() && !requests[i].startsWith("00"))
            QVERIFY2(!dropped.isEmpty(), qPrintable(requests[i]));
    }
    // Each controller's final listening speed, by bus index.
    for (qsizetype k = 0; k < listening.size(); ++k)
        QCOMPARE(bus.listeningAt(std::size_t(k)), listening[k]);
}

void tst_SimCore::busControllersDriftApart()
{
    // The first controller drifts with the simulator's seed, the next with another.
    BusSettings seeded = busOf({1, 5});
    // controllerSeed derives each controller's seed from the simulator seed and the controller's
    // index.
    seeded.controllers[0].seed = controllerSeed(42, 0);
    seeded.controllers[1].seed = controllerSeed(42, 1);
    // Index 0 keeps the simulator seed itself, so the first controller drifts as a lone controller
    // with that seed would.
    QCOMPARE(seeded.controllers[0].seed, 42u);
    Bus apart(seeded);
    ControllerSettings alone;
    alone.seed = 42;
    // A lone controller with seed 42 serves as the reference that the first bus controller must
    // match step by step.
    Controller single(alone);
    bool differ = false;
    for (int step = 0; step < 50; ++step) {
        apart.drift();
        single.drift();
        QCOMPARE(apart.controller(0).sensorTemperature(), single.sensorTemperature());
        // Over 50 steps the second controller must differ at least once, showing that it drifts
        // with another seed.
        differ = differ ||
                 apart.controller(0).sensorTemperature() != apart.controller(1).sensorTemperature();
    }
    QVERIFY(differ);
}

// With --follow-baud a controller sends at its own speed: 10 bits a byte at 19200 are 520 us,
// whatever the line's --baud.
void tst_SimCore::shaperPacesAtTheControllersSpeed()
{
    // The line settings say 9600, but shape is given 19200 as the sending speed, and that speed
    // sets the timing.
    LineSettings settings;
    settings.wire = true;
    settings.baudRate = 9600;
    LineShaper shaper(settings);
    QList<qint64> at;
    // With no turnaround or delay the first byte ends at 520 us, and each further byte 520 us
    // later.
    for (const Piece &piece : shaper.shape(bytesOf("01 03 02 00 01 79 84"), 19200))
        at << piece.at.count();
    QCOMPARE(at, (QList<qint64>{520, 1040, 1560, 2080, 2600, 3120, 3640}));
}

// --turnaround 5 --turnaround 3:30: station 3 begins its replies 30 ms after the request,
// every other station 5 ms; a per-station value alone leaves the others at --wire's 2 ms.
void tst_SimCore::stationTurnsRoundInItsOwnTime()
{
    // A global turnaround of 5 ms, station 3 at 30 ms and station 7 at 0 ms, the last in the
    // --name=value form.
    const std::vector<std::string_view> args{"--wire", "--turnaround", "5", "--turnaround",
                                             "3:30", "--turnaround=7:0"};
    const ParsedOptions parsed = parseOptions(args);
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    // The per-station turnarounds reach the shaper inside the settings that line(1) returns.
    LineShaper shaper(parsed.options.line(1));
    const Bytes reply = bytesOf("01 03 02 00 01 79 84");
    // Station 3's turnaround plus one byte at 9600: 30000 + 1041 us to the end of the first byte.
    QCOMPARE(shaper.shape(reply, 9600, 3).front().at.count(), 30'000 + 1041);
    // A per-station 0 removes the turnaround entirely.
    QCOMPARE(shaper.shape(reply, 9600, 7).front().at.count(), 1041);
    // A station with no value of its own, and a call with no station, both use the global 5 ms.
    QCOMPARE(shaper.shape(reply, 9600, 1).front().at.count(), 5'000 + 1041);
    QCOMPARE(shaper.shape(reply, 9600).front().at.count(), 5'000 + 1041);

    // With no global value given, other stations keep the 2 ms that --wire brings.
    const std::vector<std::string_view> alone{"--wire", "--turnaround", "3:30"};
    LineShaper other(parseOptions(alone).options.line(1));
    QCOMPARE(other.shape(reply, 9600, 1).front().at.count(), 2'000 + 1041);
    // Refused: stations 0 and 251, an empty station or time, a time that is not a number, and
    // 60001 ms.
    for (const char *bad : {"0:5", "251:5", "3:", ":5", "3:x", "3:60001"}) {
        const std::vector<std::string_view> refused{"--turnaround", bad};
        QVERIFY2(!parseOptions(refused).error.empty(), bad);
    }
}

void tst_SimCore::optionsParse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("turnaroundMs");
    QTest::addColumn<int>("splitPieces");
    QTest::addColumn<int>("splitPauseMs");
    QTest::addColumn<int>("temperature");

    // Defaults: 9600 baud, address 1, no turnaround, one piece, and 23.45 degrees held as 2345.
    QTest::newRow("defaults") << QStringList{} << true << "" << 9600 << 1 << 0 << 1 << 0 << 2345;
    QTest::newRow("--baud 19200 --address 250")
        << QStringList{"--baud", "19200", "--address", "250"} << true << "" << 19200 << 250 << 0
        << 1 << 0 << 2345;
    QTest::newRow("--baud=4800") << QStringList{"--baud=4800"} << true << "" << 4800 << 1 << 0 << 1
                                 << 0 << 2345;
    QTest::newRow("--device") << QStringList{"--device", "/dev/ttyUSB0"} << true << "/dev/ttyUSB0"
                              << 9600 << 1 << 0 << 1 << 0 << 2345;
    // --wire alone brings a 2 ms turnaround, which an explicit 0 overrides.
    QTest::newRow("--wire turns around after 2 ms")
        << QStringList{"--wire"} << true << "" << 9600 << 1 << 2 << 1 << 0 << 2345;
    QTest::newRow("--wire --turnaround 0") << QStringList{"--wire", "--turnaround", "0"} << true
                                           << "" << 9600 << 1 << 0 << 1 << 0 << 2345;
    // A turnaround is accepted even without --wire.
    QTest::newRow("--turnaround 7 without --wire")
        << QStringList{"--turnaround", "7"} << true << "" << 9600 << 1 << 7 << 1 << 0 << 2345;
    QTest::newRow("--split 3:20") << QStringList{"--split", "3:20"} << true << "" << 9600 << 1 << 0
                                  << 3 << 20 << 2345;
    // Degrees become hundredths: -5.5 is -550.
    QTest::newRow("--temperature -5.5")
        << QStringList{"--temperature", "-5.5"} << true << "" << 9600 << 1 << 0 << 1 << 0 << -550;
    // Refused rows fill the other columns with zeros, which the test never fetches.
    const auto bad = [](const char *name, QStringList args) {
        QTest::newRow(name) << args << false << "" << 0 << 0 << 0 << 0 << 0 << 0;
    };
    // 1200 is refused, while 2400 is accepted in helpNamesEveryOption.
    bad("--baud 1200", {"--baud", "1200"});
    bad("--baud abc", {"--baud", "abc"});
    bad("--address 0", {"--address", "0"});
    bad("--address 251", {"--address", "251"});
    bad("--split 3", {"--split", "3"});
    bad("--split 0:5", {"--split", "0:5"});
    bad("--drop 101", {"--drop", "101"});
    bad("--corrupt -1", {"--corrupt", "-1"});
    bad("--humidity 101", {"--humidity", "101"});
    bad("--delay without a value", {"--delay"});
    // --frozen takes no value, so the = form is refused.
    bad("--frozen=1", {"--frozen=1"});
    bad("unknown option", {"--fast"});
    // --link and --device cannot both be given.
    bad("--link with --device", {"--device", "/dev/ttyS0", "--link", "/tmp/qm560"});
}

void tst_SimCore::optionsParse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, good);

    // The strings stay alive in storage while parseOptions reads them through string_views.
    std::vector<std::string> storage;
    for (const QString &arg : args)
        storage.push_back(arg.toStdString());
    const std::vector<std::string_view> views(storage.begin(), storage.end());
    const ParsedOptions parsed = parseOptions(views);
    QCOMPARE(parsed.error.empty(), good);
    // Refused rows stop here, before their unused columns are fetched.
    if (!good)
        return;

    QFETCH(QString, device);
    QFETCH(int, baud);
    QFETCH(int, address);
    QFETCH(int, turnaroundMs);
    QFETCH(int, splitPieces);
    QFETCH(int, splitPauseMs);
    QFETCH(int, temperature);
    const Options &o = parsed.options;
    QCOMPARE(QString::fromStdString(o.device), device);
    QCOMPARE(o.baudRate, baud);
    // A single --address gives a one-entry list; its first entry is the address.
    QCOMPARE(int(o.addresses.front()), address);
    QCOMPARE(o.line(1).turnaround.count(), turnaroundMs);
    QCOMPARE(o.line(1).splitPieces, splitPieces);
    QCOMPARE(o.line(1).splitPause.count(), splitPauseMs);
    QCOMPARE(o.controller(1).temperature, long(temperature));
    // A controller's own baud-rate register starts at the line's --baud.
    QCOMPARE(o.controller(1).baudRate, std::uint16_t(baud));
}

void tst_SimCore::addressListParses_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("addresses"); // empty: refused

    QTest::newRow("one") << "7" << QList<int>{7};
    QTest::newRow("three in their order") << "17,1,5" << QList<int>{17, 1, 5};
    QTest::newRow("250 in a list") << "1,250" << QList<int>{1, 250};
    // Repeated addresses, empty items, addresses outside 1 to 250 and blanks after a comma each
    // refuse the whole list.
    QTest::newRow("twice the same") << "1,5,1" << QList<int>{};
    QTest::newRow("an empty item") << "1,,5" << QList<int>{};
    QTest::newRow("a trailing comma") << "1,5," << QList<int>{};
    QTest::newRow("0 in a list") << "0,5" << QList<int>{};
    QTest::newRow("251 in a list") << "5,251" << QList<int>{};
    QTest::newRow("blanks") << "1, 5" << QList<int>{};
}

void tst_SimCore::addressListParses()
{
    QFETCH(QString, value);
    QFETCH(QList<int>, addresses);

    const std::string text = value.toStdString();
    // --follow-baud comes after the list, so the test also shows that options after it still
    // parse.
    const std::vector<std::string_view> args{"--address", text, "--follow-baud"};
    const ParsedOptions parsed = parseOptions(args);
    QCOMPARE(parsed.error.empty(), !addresses.isEmpty());
    if (addresses.isEmpty())
        return;
    QVERIFY(parsed.options.followBaud);
    QList<int> got;
    // controllers(9) builds one settings per listed address, in list order, each seeded from
    // simulator seed 9 and its index.
    for (const ControllerSettings &c : parsed.options.controllers(9)) {
        got << c.address;
        QCOMPARE(c.seed, controllerSeed(9, std::size_t(got.size() - 1)));
    }
    QCOMPARE(got, addresses);
}

void tst_SimCore::helpNamesEveryOption()
{
    // Every option the simulator knows, with a valid value where one is needed.
    const std::vector<std::vector<std::string_view>> every{
        {"--device", "/dev/ttyS0"},
        {"--link", "/tmp/x"},
        {"--baud", "2400"},
        {"--wire"},
        {"--follow-baud"},
        {"--turnaround", "1"},
        {"--address", "2"},
        {"--temperature", "20"},
        {"--humidity", "50"},
        {"--frozen"},
        {"--seed", "3"},
        {"--delay", "1"},
        {"--drop", "1"},
        {"--corrupt", "1"},
        {"--split", "2:1"},
        {"--fault", "2:drop=1"},
        {"--commands"},
        {"--log"},
        {"--exit-on-stdin-eof"},
        {"--help"},
        {"--version"},
    };
    const std::string help = helpText();
    for (const auto &args : every) {
        // Each option must parse on its own and appear in the help text followed by a blank, so a
        // name that only begins a longer one does not count.
        QVERIFY2(parseOptions(args).error.empty(), args.front().data());
        QVERIFY2(help.find(std::string(args.front()) + ' ') != std::string::npos,
                 args.front().data());
    }
}

void tst_SimCore::stationFaultParses_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("station"); // 0: refused
    QTest::addColumn<int>("drop");
    QTest::addColumn<int>("corrupt");
    QTest::addColumn<int>("delayMs");

    // Faults for one station follow its colon, separated by commas: drop and corrupt in percent,
    // delay in ms.
    QTest::newRow("all three") << "12:drop=10,corrupt=20,delay=25" << 12 << 10 << 20 << 25;
    QTest::newRow("one") << "3:delay=400" << 3 << 0 << 0 << 400;
    // Station 250 and a drop of 100 percent are both within range.
    QTest::newRow("every drop") << "250:drop=100" << 250 << 100 << 0 << 0;
    // The refused forms: no station or station 0, nothing after the colon, a trailing comma, an
    // unknown fault, over 100 percent, or no value.
    QTest::newRow("no station") << "drop=10" << 0 << 0 << 0 << 0;
    QTest::newRow("station 0") << "0:drop=10" << 0 << 0 << 0 << 0;
    QTest::newRow("nothing after the colon") << "5:" << 0 << 0 << 0 << 0;
    QTest::newRow("a trailing comma") << "5:drop=1," << 0 << 0 << 0 << 0;
    QTest::newRow("an unknown fault") << "5:split=2" << 0 << 0 << 0 << 0;
    QTest::newRow("over 100 percent") << "5:corrupt=101" << 0 << 0 << 0 << 0;
    QTest::newRow("no value") << "5:drop" << 0 << 0 << 0 << 0;
}

void tst_SimCore::stationFaultParses()
{
    QFETCH(QString, value);
    QFETCH(int, station);
    const std::string text = value.toStdString();
    // The station in --fault need not be in the --address list: 12 and 250 are accepted here with
    // controllers 1, 2 and 3.
    const std::vector<std::string_view> args{"--address", "1,2,3", "--fault", text};
    const ParsedOptions parsed = parseOptions(args);
    QCOMPARE(parsed.error.empty(), station != 0);
    if (station == 0)
        return;
    const LineSettings line = parsed.options.line(1);
    QCOMPARE(int(line.stationFaults.size()), 1);
    // Faults are kept by station number; a fault that is not given stays at zero.
    const StationFault &fault = line.stationFaults.at(station);
    // QTEST compares the value with the row's column of that name.
    QTEST(fault.dropPercent, "drop");
    QTEST(fault.corruptPercent, "corrupt");
    QTEST(int(fault.delay.count()), "delayMs");
    // The same station twice is refused; two stations are two faults.
    const std::vector<std::string_view> twice{"--fault", text, "--fault", text};
    QVERIFY(!parseOptions(twice).error.empty());
}

void tst_SimCore::oneStationFaultedAndSilenced()
{
    // Station 2 drops every reply and station 3 delays its replies by 25 ms; station 1 has no
    // fault.
    LineSettings settings;
    settings.stationFaults[2] = StationFault{100, 0, std::chrono::milliseconds(0)};
    settings.stationFaults[3] = StationFault{0, 0, std::chrono::milliseconds(25)};
    LineShaper shaper(settings);
    const Bytes one = bytesOf("01 03 02 00 01 79 84");
    const Bytes two = bytesOf("02 03 02 00 01 3D 84");
    const Bytes three = bytesOf("03 03 02 00 01 00 44");
    // Fifty tries show that the drop for station 2 never misses and never touches station 1.
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(int(shaper.shape(one).size()), 1);
        QVERIFY(shaper.shape(two).empty());
    }
    // The replies differ in their first byte, the station, so this reply falls under station 3's
    // delay.
    const std::vector<Piece> late = shaper.shape(three);
    QCOMPARE(int(late.size()), 1);
    // Without wire timing the single piece goes out after the delay alone, at 25000 us.
    QCOMPARE(qint64(late.front().at.count()), qint64(25'000));
    QCOMPARE(hexOf(late.front().bytes), hexOf(three));

    // Commands turn one station's replies off and on while running; a trailing carriage return is
    // accepted.
    QVERIFY(shaper.command("silent 1"));
    QVERIFY(shaper.shape(one).empty());
    QVERIFY(shaper.command("answer 1\r"));
    QCOMPARE(int(shaper.shape(one).size()), 1);
    // A command with no station, with a station that is not a number, or with an unknown word is
    // refused.
    QVERIFY(!shaper.command("silent"));
    QVERIFY(!shaper.command("silent x"));
    QVERIFY(!shaper.command("mute 1"));
}

// No application object is created, as none of these tests uses an event loop.
QTEST_APPLESS_MAIN(tst_SimCore)
#include "tst_sim_core.moc"
