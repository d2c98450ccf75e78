// The dock and the ring's application: requests in, replies and data
// files out, in the pieces and with the faults the options name.
#include "tools/ringsim/ring_model.h"

#include "tools/ringsim/bytes.h"

#include <algorithm>
#include <fstream>

namespace ringsim {

namespace {

// The letters AAAA or BBBB as one number; with four equal bytes, the byte order makes no
// difference.
uint32_t ModeTag(char mode) {
    return mode == 'A' ? 0x41414141u : 0x42424242u;
}

} // namespace

// Seeded from o_ because options has been moved from by then; for this, o_ has to be declared
// before random_ in the class.
Ring::Ring(Options options) : o_(std::move(options)), random_(o_.seed) {
    // Opened for appending, so a resumed run adds to the log of the run before it.
    if (!o_.requestLog.empty()) requestLog_.open(o_.requestLog, std::ios::app);
}

// A read may bring part of a request or several at once. Bytes collect in input_, and the loop
// takes out whole requests until what is left is incomplete.
void Ring::Receive(const uint8_t* data, size_t size, Clock::time_point now) {
    input_.insert(input_.end(), data, data + size);
    for (;;) {
        if (hangup_) { // the dock is pulled: the rest never reaches the ring
            input_.clear();
            return;
        }
        // The ring drops bytes until a request header.
        size_t start = 0;
        while (start < input_.size() && input_[start] != kHeader)
            ++start;
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(start));
        if (start > 0) { // bytes that were no request: the program wrote something else
            droppedBytes_ += start;
            WriteState();
        }
        // Three bytes are needed before the length can be read. 77 01 00 is whole at once, while a
        // request with 66 payload bytes waits until 69 have come.
        if (input_.size() < 3 || input_.size() < 3u + input_[2]) return;
        uint8_t op = input_[1], len = input_[2];
        // Copied out, as the erase below would leave a pointer into input_ dangling.
        std::vector<uint8_t> payload(input_.begin() + 3, input_.begin() + 3 + len);
        input_.erase(input_.begin(), input_.begin() + 3 + len);
        // May raise hangup_, which the top of the loop checks before it looks at the next request.
        Handle(op, payload.data(), len, now);
    }
}

// Splits size bytes into pieces that add up to size, each with the gap to wait before it. The
// order of the tests decides when several options are given: byte-at-a-time first, then the
// splits, then coalesce, then the delivery kind. stream is true for data file frames, which
// --split and --coalesce are limited to.
std::vector<Ring::Piece> Ring::Cut(size_t size, bool stream) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    std::vector<Piece> pieces;
    if (o_.byteAtATime) {
        // Each byte after a gap longer than a reader's idle interval.
        for (size_t i = 0; i < size; ++i)
            pieces.push_back({1, i == 0 ? microseconds(0) : milliseconds(3)});
        return pieces;
    }
    // Nine bytes go out as 4 and, 20 ms later, 5.
    if (o_.splitReplies || (o_.split && stream)) {
        // The second half comes after a gap longer than a reader's interval.
        return {{size / 2, microseconds(0)}, {size - size / 2, milliseconds(20)}};
    }
    if (o_.coalesce && stream) return {{size, microseconds(0)}};
    switch (o_.delivery) {
    case Options::Delivery::Whole:
        return {{size, microseconds(0)}};
    case Options::Delivery::SmallPieces:
        for (size_t done = 0; done < size;) {
            // One to four bytes, cut down to what is left for the last piece.
            const size_t n = std::min<size_t>(size - done, 1 + random_() % 4);
            pieces.push_back({n, done == 0 ? microseconds(0) : milliseconds(5)});
            done += n;
        }
        return pieces;
    case Options::Delivery::Random:
        break;
    }
    // One to four pieces, cut anywhere, each after a gap of up to 5 ms.
    const size_t count = std::min<size_t>(size, 1 + random_() % 4);
    std::vector<size_t> cuts{0, size};
    while (cuts.size() < count + 1) {
        const size_t at = 1 + random_() % (size - 1);
        // A place drawn twice is skipped, as it would make an empty piece.
        if (std::find(cuts.begin(), cuts.end(), at) == cuts.end()) cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    // Neighbouring cuts bound a piece: size 10 with cuts 0, 3, 7, 10 gives pieces of 3, 4 and 3
    // bytes.
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        pieces.push_back(
            {cuts[i + 1] - cuts[i], i == 0 ? microseconds(0) : microseconds(random_() % 5001)});
    return pieces;
}

// Puts bytes into output_, due at the given time or later, and hands the action to the first
// piece, so it runs before any of the bytes leaves.
void Ring::Queue(std::vector<uint8_t> bytes, Clock::time_point at, bool stream,
                 std::function<void()> action) {
    // A serial line keeps order: nothing goes out before what was queued first.
    at = std::max(at, tail_);
    // tail_ is the due time of the last piece queued. An answer wanted now while another is due in
    // 300 ms is moved behind that one.
    tail_ = at;
    // One byte cannot be cut. No bytes at all means a chunk queued for its action alone; some ways
    // of cutting give no pieces for size 0, and the action would be lost with them.
    if (bytes.size() <= 1) {
        output_.emplace(at, Chunk{std::move(bytes), std::move(action), stream});
        return;
    }
    size_t done = 0;
    for (const Piece& piece : Cut(bytes.size(), stream)) {
        // Gaps add up, so each piece is timed from the one before it, and tail_ ends at the last
        // piece.
        tail_ += piece.gap;
        std::vector<uint8_t> part(bytes.begin() + static_cast<long>(done),
                                  bytes.begin() + static_cast<long>(done + piece.size));
        output_.emplace(tail_,
                        Chunk{std::move(part), done == 0 ? std::move(action) : nullptr, stream});
        done += piece.size;
    }
}

// The bytes put before each frame: empty unless asked for, noise first when both options are set.
std::vector<uint8_t> Ring::Preamble() const {
    std::vector<uint8_t> bytes;
    if (o_.junkBefore) bytes = kJunk;
    if (o_.leftoverBefore) {
        // Accepted by the link of the mode, never the answer to a request.
        const std::vector<uint8_t> leftover{
            kHeader, static_cast<uint8_t>(o_.mode == 'A' ? 0x02 : 0x0B), 0x00, 0x00};
        bytes.insert(bytes.end(), leftover.begin(), leftover.end());
    }
    return bytes;
}

void Ring::Reply(uint8_t op, uint8_t response, std::vector<uint8_t> payload, Clock::time_point at,
                 bool stream, std::function<void()> action) {
    // Added before the length byte is worked out, so the frame is well formed and only longer than
    // the program expects.
    if (o_.wrongLength.count(op)) payload.push_back(0);
    uint8_t replyOp = op;
    if (o_.wrongOpcode.count(op))
        replyOp = o_.mode == 'A' ? 0x02 : 0x0B; // accepted, but not the one asked
    // The preamble is part of the same buffer, so it is cut and timed together with the reply.
    std::vector<uint8_t> frame = Preamble();
    frame.insert(frame.end(), {kHeader, replyOp, response, static_cast<uint8_t>(payload.size())});
    frame.insert(frame.end(), payload.begin(), payload.end());
    Queue(std::move(frame), at, stream, std::move(action));
}

// Answers opcode 0x05 with the first file in the queue, building all its frames at once. The file
// stays in the queue until opcode 0x07 drops it, so asking again sends it from the start.
void Ring::StreamFile(Clock::time_point now) {
    if (o_.errorResponse >= 0 || o_.files.empty()) {
        Reply(0x05, static_cast<uint8_t>(o_.errorResponse >= 0 ? o_.errorResponse : 6), {}, now);
        return;
    }
    const DataFile& file = o_.files.front();
    // A stall silences only the transfer it struck; a new request sends again.
    stalled_ = false;
    // A file of 1000 bytes with --short-file 10 sends 990, while the header still announces 1000.
    // The comparison keeps the unsigned subtraction from wrapping when the file is no larger than
    // the cut.
    uint32_t sent = file.size > static_cast<uint32_t>(o_.shortBy) ? file.size - o_.shortBy : 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> header{0x01, 0x02, 0x03, 0x04};
    PutU32(header, file.size);
    PutU32(header, file.number);
    // The third byte is 1 while more frames follow and 0 on the last one; 12 is the length of the
    // header: four fixed bytes, size and number.
    frames.push_back({kHeader, 0x05, static_cast<uint8_t>(sent > 0 ? 1 : 0), 12});
    frames.back().insert(frames.back().end(), header.begin(), header.end());
    for (uint32_t offset = 0; offset < sent;) {
        // With 990 bytes to send and 200 a frame, this makes four full frames and a last one of
        // 190.
        uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(o_.frameSize), sent - offset);
        bool last = offset + n == sent;
        std::vector<uint8_t> frame{kHeader, 0x06, static_cast<uint8_t>(last ? 0 : 1),
                                   static_cast<uint8_t>(n)};
        // Worked out from the position in the file, not in the frame, so the content is the same
        // for every frame size. In file 7, byte 200 is (200 * 31 + 7) & 0xFF = 0x3F.
        for (uint32_t i = 0; i < n; ++i)
            frame.push_back(static_cast<uint8_t>(((offset + i) * 31 + file.number) & 0xFF));
        frames.push_back(std::move(frame));
        offset += n;
    }
    const std::vector<uint8_t> preamble = Preamble();
    for (auto& f : frames)
        f.insert(f.begin(), preamble.begin(), preamble.end());
    // Goes straight to Queue, past QueueFileFrame, so the faults in the middle of a file do not
    // apply to a coalesced one.
    if (o_.coalesce) {
        std::vector<uint8_t> all;
        for (auto& f : frames)
            all.insert(all.end(), f.begin(), f.end());
        Queue(std::move(all), now, true);
    } else {
        for (auto& f : frames)
            QueueFileFrame(std::move(f), now);
    }
}

void Ring::QueueFileFrame(std::vector<uint8_t> frame, Clock::time_point now) {
    if (stalled_) return;
    const uint64_t before = streamQueued_;
    // Counts whole frames, with their preamble and header bytes, at the time they are queued, and
    // runs on from file to file.
    streamQueued_ += frame.size();
    // True when the count has been reached for a fault not yet played; fault 0 is the hang-up, 1
    // the stall, 2 the garbage. A count of 0 or less turns the fault off.
    auto reaches = [this](int count, int fault) {
        return count > 0 && !midFileFaultsDone_[fault] &&
               streamQueued_ >= static_cast<uint64_t>(count);
    };
    const bool hangup = reaches(o_.hangupAfterBytes, 0);
    if (hangup || reaches(o_.stallAfterBytes, 1)) {
        // The frame is cut at the count: what follows never leaves the ring.
        const uint64_t count =
            static_cast<uint64_t>(hangup ? o_.hangupAfterBytes : o_.stallAfterBytes);
        midFileFaultsDone_[hangup ? 0 : 1] = true;
        // With 220 bytes queued before and a count of 300, a frame of 204 bytes keeps its first
        // 80. When the count was already passed, nothing of the frame is left.
        frame.resize(count > before ? static_cast<size_t>(count - before) : 0);
        if (!frame.empty()) Queue(std::move(frame), now, true);
        // The hang-up is an empty chunk behind the cut frame, so the dock is pulled only after
        // those bytes were sent. Frames queued after it are thrown away by Disconnect.
        if (hangup)
            Queue({}, now, true, [this] { hangup_ = true; });
        else
            stalled_ = true;
        return;
    }
    Queue(std::move(frame), now, true);
    if (reaches(o_.garbageAfterBytes, 2)) {
        midFileFaultsDone_[2] = true;
        Queue(kJunk, now, true);
    }
}

void Ring::Handle(uint8_t op, const uint8_t* payload, uint8_t len, Clock::time_point now) {
    // Every request the ring takes, answered or not, at once: a test reads
    // the order of requests while the program still runs.
    if (requestLog_.is_open()) requestLog_ << Hex({op}) << std::endl;
    if (o_.silent) return;
    const int nth = ++requestsOf_[op];
    const auto silent = o_.silentOps.find(op);
    const bool quiet = silent != o_.silentOps.end() && silent->second.Covers(nth);
    // A late reply: the ring takes the request now and answers it, and does
    // what it starts, later.
    if (const auto late = o_.lateReplies.find(op);
        late != o_.lateReplies.end() && late->second.first.Covers(nth))
        now += std::chrono::milliseconds(late->second.delayMs);
    auto reply = [&](uint8_t response, std::vector<uint8_t> data) {
        if (!quiet) Reply(op, response, std::move(data), now);
    };
    std::vector<uint8_t> info;
    PutU16(info, o_.version);
    PutU16(info, o_.ringPresent ? 1 : 0);
    PutU32(info, ModeTag(o_.mode));

    if (o_.mode == 'A') {
        HandleBootLoader(op, payload, len, now, quiet, info);
        WriteState();
        return;
    }

    switch (op) {
    case 0x01:
        reply(0, info);
        break;
    case 0x04:
        ++enterFlash_;
        if (!o_.staysInApp) o_.mode = 'A';
        reply(0, {});
        break;
    case 0x05:
        if (!quiet) StreamFile(now);
        break;
    case 0x07:
        if (o_.loseAcks > 0) { // lost on the line: the ring never heard it
            --o_.loseAcks;
            break;
        }
        ++acks_;
        // Stored on the PC: the ring drops it (unless it is one that never does).
        if (!o_.files.empty() && !o_.keepFiles) o_.files.pop_front();
        reply(0, {});
        break;
    case 0x08: {
        std::vector<uint8_t> bytes;
        for (int i = 5; i >= 0; --i)
            bytes.push_back(
                static_cast<uint8_t>(std::stoul(o_.address.substr(i * 2, 2), nullptr, 16)));
        reply(0, bytes);
        break;
    }
    case 0x09:
        ++clockSets_;
        clock_.assign(payload, payload + len);
        reply(0, {static_cast<uint8_t>(o_.refuse ? 0 : 1)});
        break;
    case 0x0A:
        ++alarmSets_;
        alarms_.assign(payload, payload + len);
        reply(0, {static_cast<uint8_t>(o_.refuse ? 0 : 1)});
        break;
    case 0x0C:
        reply(0, std::vector<uint8_t>(o_.name.begin(), o_.name.end()));
        break;
    case 0x13:
        ++stops_;
        for (auto it = output_.begin(); it != output_.end();)
            it = it->second.stream ? output_.erase(it) : std::next(it);
        tail_ = output_.empty() ? now : std::prev(output_.end())->first;
        reply(0, {});
        break;
    case 0x14:
        ++initModes_;
        reply(0, {});
        break;
    default:
        break;
    }
    WriteState();
}

// Reading the flag clears it, so each hang-up is carried out once.
bool Ring::TakeHangup() {
    if (!hangup_) return false;
    hangup_ = false;
    return true;
}

void Ring::Disconnect() {
    input_.clear();
    output_.clear();
    // Otherwise the first answers on the new terminal could wait behind chunks that were thrown
    // away. Mode, files and received blocks are kept.
    tail_ = {};
}

} // namespace ringsim
