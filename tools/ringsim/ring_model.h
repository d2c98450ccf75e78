// The ring and its dock as the program sees them through the serial port:
// answers request frames byte for byte, in application mode or boot loader,
// with switches for the faults a real dock can show.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ringsim {

using Clock = std::chrono::steady_clock;

struct DataFile {
    uint32_t number = 0;
    uint32_t size = 0; // data bytes the header announces
};

struct Options {
    char mode = 'B'; // 'B' application, 'A' boot loader
    uint16_t version = 0x25;
    bool ringPresent = true;
    std::string name = "korvi";
    std::string address = "A1B2C3D4E5F6"; // as the program prints it
    std::deque<DataFile> files;
    int frameSize = 200;       // data bytes per data frame
    int shortBy = 0;           // data bytes left out of every file
    int errorResponse = -1;    // answer file requests with this response byte
    bool silent = false;       // never answer
    std::set<int> silentOps;   // never answer these
    std::set<int> wrongOpcode; // answer these with another accepted opcode
    std::set<int> wrongLength; // answer these with one byte too many
    bool refuse = false;       // set-time and set-alarms answered with 0
    bool staysInApp = false;   // the switch to the boot loader is answered, never done
    bool split = false;        // every data file frame in two writes, 20 ms apart
    bool splitReplies = false; // every reply in two writes, 20 ms apart
    bool coalesce = false;     // a whole file in one write
    bool pace = false;         // 11,520 bytes/s both ways
    int verifyDelayMs = 300;
    int verifyResponse = -1; // -1: 0 when every block came, else 1
    int restartDelayMs = 300;
    std::string restartTag = "BBBB";
    bool leadingZero = true;
    bool announceWithAck =
        false; // the new application's announcement in the acknowledgement's write
    int loseAcks = 0;     // this many file acknowledgements never reach the ring
    bool keepFiles = false; // acknowledgements are answered, files never dropped
    bool stuckInBootLoader = false; // the restart is acknowledged, the application never starts
    std::string stateFile;
    std::string requestLog; // every request's opcode, a line each, as it comes
    std::string wireLog;    // the bytes that crossed the line each way, written at the end
    std::string flashOut;
    int hangupAfterBlocks = 0; // the dock is pulled after this many image blocks (0: never)
    // Faults in the middle of a data file, once this many bytes of data file
    // frames have gone out, counted over the whole run (0: never); each once.
    int hangupAfterBytes = 0;  // the dock is pulled
    int stallAfterBytes = 0;   // the ring stops sending the file, the rest never comes
    int garbageAfterBytes = 0; // junk bytes go out after the frame that crosses the count
    bool byteAtATime = false;  // every reply and data frame one byte per write, 3 ms apart
    bool resume = false;       // the ring comes back with what stateFile says it held
    // How replies and data file frames reach the line when no switch above
    // says otherwise: in random pieces with random gaps of at most 5 ms, as a
    // USB serial bridge delivers them; whole; or in pieces of 1 to 4 bytes,
    // 5 ms apart.
    enum class Delivery { Random, Whole, SmallPieces } delivery = Delivery::Random;
    uint64_t seed = 0;           // of the random pieces; 0: chosen at start
    bool junkBefore = false;     // noise before every reply and data file frame
    bool leftoverBefore = false; // a reply of another opcode, as an earlier request may
                                 // leave behind, in the same write as every reply and frame
};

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
    std::mt19937_64 random_;
};

} // namespace ringsim
