// The ring and its dock as the program sees them through the serial port:
// answers request frames byte for byte, in application mode or boot loader,
// with switches for the faults a real dock can show.
#pragma once

#include "tools/ringsim/options.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace ringsim {

using Clock = std::chrono::steady_clock;

// One write to the program, due at a time; an action runs when it is due.
struct Chunk {
    std::vector<uint8_t> bytes;
    std::function<void()> action;
    bool stream = false; // part of a data file: a stop request drops it
    size_t sent = 0;     // bytes of it already written
};

class Ring {
public:
    explicit Ring(Options options);

    // Takes bytes the program wrote; handles every whole request in them.
    void Receive(const uint8_t* data, size_t size, Clock::time_point now);
    // Output waiting, ordered by due time (equal times keep their order).
    std::multimap<Clock::time_point, Chunk>& Output() { return output_; }
    void WriteState() const;
    // Takes the data files, mode, version and counts from the state file an
    // earlier run left; false when there is none to read.
    bool ReadState();
    // True once, when the dock is to be pulled: the image block that
    // hangupAfterBlocks names has come. What came after it is dropped.
    bool TakeHangup();
    bool HangupPending() const { return hangup_; }
    // The line is gone: nothing waits to be sent or to be read any more. The
    // ring keeps its mode, image and counts.
    void Disconnect();

private:
    void Handle(uint8_t op, const uint8_t* payload, uint8_t len, Clock::time_point now);
    // A request the boot loader takes; quiet: it goes unanswered.
    void HandleBootLoader(uint8_t op, const uint8_t* payload, uint8_t len, Clock::time_point now,
                          bool quiet, const std::vector<uint8_t>& info);
    void Restart(Clock::time_point now, bool quiet);
    void Reply(uint8_t op, uint8_t response, std::vector<uint8_t> payload, Clock::time_point at,
               bool stream = false, std::function<void()> action = nullptr);
    void Queue(std::vector<uint8_t> bytes, Clock::time_point at, bool stream,
               std::function<void()> action = nullptr);
    // Where a write is cut, and the gap before each piece.
    struct Piece {
        size_t size;
        std::chrono::microseconds gap;
    };
    std::vector<Piece> Cut(size_t size, bool stream);
    // What goes before a reply or data file frame in the same write.
    std::vector<uint8_t> Preamble() const;
    void StreamFile(Clock::time_point now);
    // Queues one data file frame, with the mid-file fault it reaches.
    void QueueFileFrame(std::vector<uint8_t> frame, Clock::time_point now);
    bool ImageComplete() const;
    size_t DeclaredBytes() const; // of the image the descriptor announced
    void SaveFlashedImage() const;

    Options o_;
    std::ofstream requestLog_;
    std::vector<uint8_t> input_;
    std::multimap<Clock::time_point, Chunk> output_;
    Clock::time_point tail_{}; // due time of the last chunk queued
    // What the program set and did, for the state file.
    std::vector<uint8_t> clock_, alarms_, descriptor_;
    int clockSets_ = 0, alarmSets_ = 0, acks_ = 0, stops_ = 0, initModes_ = 0, restarts_ = 0;
    size_t droppedBytes_ = 0; // bytes before a request header, never part of a request
    int enterFlash_ = 0, verifies_ = 0;
    std::vector<uint8_t> flashImage_;
    std::set<int> blocks_;
    int blockFrames_ = 0; // image block frames received, ever
    bool hangup_ = false;
    uint64_t streamQueued_ = 0;      // bytes of data file frames queued, ever
    bool stalled_ = false;           // the file under way stopped; the rest is not sent
    bool midFileFaultsDone_[3] = {}; // hang-up, stall, garbage: each once
    std::map<int, int> requestsOf_;  // requests taken, by opcode
    std::mt19937_64 random_;
};

} // namespace ringsim
