// What the simulated ring and dock are, and the faults they show, as the
// command line sets them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace ringsim {

struct DataFile {
    uint32_t number = 0;
    uint32_t size = 0; // data bytes the header announces
};

// Requests of an opcode a fault applies to: every one, or the first few.
struct FirstTimes {
    int times = -1; // -1: every time
    bool Covers(int nth) const { return times < 0 || nth <= times; }
};

struct LateReply {
    int delayMs = 0;
    FirstTimes first;
};

struct Options {
    char mode = 'B'; // 'B' application, 'A' boot loader
    uint16_t version = 0x25;
    bool ringPresent = true;
    std::string name = "korvi";
    std::string address = "A1B2C3D4E5F6"; // as the program prints it
    std::deque<DataFile> files;
    int frameSize = 200;    // data bytes per data frame
    int shortBy = 0;        // data bytes left out of every file
    int errorResponse = -1; // answer file requests with this response byte
    bool silent = false;    // never answer
    // Requests of these opcodes go unanswered (every one, or the first few).
    std::map<int, FirstTimes> silentOps;
    // Replies to these opcodes go out this much later than they would.
    std::map<int, LateReply> lateReplies;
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
    bool noAnnouncement = false;    // the new application starts without a word
    bool restartOldVersion = false; // the new application is the old one: the image did not take
    int loseAcks = 0;               // this many file acknowledgements never reach the ring
    bool keepFiles = false;         // acknowledgements are answered, files never dropped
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

enum class Parsed { Run, Help, Wrong };
Parsed ParseOptions(int argc, char** argv, Options& options);
extern const char kUsage[];

} // namespace ringsim
