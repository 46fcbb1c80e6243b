#pragma once

// Frames found in the bytes another master and its stations put on the line, heard without
// taking part: by their contents first (a function's lengths and the CRC), the silence
// between bytes only breaking ties. Bytes and times in, frames out; nothing is sent.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "protocol/modbus.h"

namespace qm560 {

enum class HeardKind {
    Request,   // a read or a write of the other master, its CRC right
    Reply,     // the answer to the request before it (or to none heard): a read's reply, a
               // write's echo, an exception; with a wrong CRC when it has a reply's shape
    Collision, // bytes in the place of a reply that no single station sends: a garbled reply,
               // or a second reply to one request
    Unsound,   // bytes that make no frame: another function, garbage, a frame cut short
};

struct HeardFrame {
    HeardKind kind = HeardKind::Unsound;
    std::vector<std::uint8_t> bytes;
    std::int64_t startUs = 0; // the start of its first byte's character
    std::int64_t endUs = 0;   // the end of its last byte's character
    // Fewer than 3.5 characters of silence after the frame before it, where that silence was
    // seen (bytes that came in one block were not timed apart).
    bool shortGap = false;
    // The request a reply or a collision answers; the request itself for a request.
    std::optional<Request> request;
};

// The silence that ends a frame: 3.5 characters of ten bits, in microseconds.
std::int64_t frameGapUs(int baudRate);

class ListenFramer {
public:
    explicit ListenFramer(int baudRate);

    // Bytes received at nowUs (any steady clock, microseconds): the last of them ended then,
    // each one before it a character earlier. The frames that are whole.
    std::vector<HeardFrame> feed(std::span<const std::uint8_t> bytes, std::int64_t nowUs);
    // The line has been silent until nowUs: the frames that the silence settles.
    std::vector<HeardFrame> idle(std::int64_t nowUs);
    // Everything held, as it stands (the listening ends).
    std::vector<HeardFrame> flush();

    // Whether bytes are held that are not yet a frame.
    bool holding() const { return !m_held.empty(); }
    // Bytes held longer than this without becoming a frame are given up as they are.
    static constexpr std::int64_t kStaleUs = 1'000'000;

private:
    struct Byte {
        std::uint8_t value;
        std::int64_t at; // the end of its character
        std::uint64_t block;
    };
    struct Candidate {
        HeardKind kind;
        std::size_t length;
        bool expected; // the reply the request before asks for
    };

    void scan(std::vector<HeardFrame> &out, std::optional<std::int64_t> silentUntil);
    std::vector<Candidate> candidates(std::size_t from) const;
    bool completeAt(std::size_t from, const Candidate &c) const;
    bool frameAfterSilence() const;
    void emitFrame(std::vector<HeardFrame> &out, HeardKind kind, std::size_t length);
    void emitGarbage(std::vector<HeardFrame> &out);
    std::size_t expectedReplyLength() const;
    bool expectedStation(std::uint8_t station) const;

    int m_baudRate;
    std::int64_t m_characterUs;
    std::int64_t m_gapUs;
    std::deque<Byte> m_held;
    std::vector<Byte> m_garbage; // bytes skipped since the last frame
    std::uint64_t m_block = 0;
    std::optional<Byte> m_lastByte; // of the last frame given out
    std::optional<Request> m_awaiting;
    std::vector<std::uint8_t> m_awaitingBytes;
    bool m_answered = false;
};

} // namespace qm560
