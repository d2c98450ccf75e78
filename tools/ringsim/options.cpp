/*
 * Turns the simulator's command line into an Options object and holds the help text that describes
 * it. ParseOptions walks the arguments once, from left to right, and writes into the caller's
 * Options as it goes, so an option left out keeps the value the object came with. Plain numbers go
 * through a lenient conversion; the opcode options, with their colon-separated parts, go through a
 * strict one that can refuse the command line. The result tells main whether to run, to print the
 * help or to stop with an error.
 */
#include "tools/ringsim/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ringsim {

// Written by hand and not read by the parser: a new option has to be added both here and in
// ParseOptions, and the defaults named here are set in neither place but come with Options. main
// prints the text on standard output for --help, and on standard error, with exit status 2, for a
// wrong command line.
const char kUsage[] =
    "usage: ringsim [options]\n"
    "  --help                this text, on standard output\n"
    "  --mode A|B            start in the boot loader (A) or the application (B, default)\n"
    "  --boot-loader         the ring sits in its boot loader (as --mode A) and answers\n"
    "                        only as one: the device-info query, with the boot loader's\n"
    "                        mode tag, and the update's requests; nothing to the\n"
    "                        application's queries (name, address, time, alarms, files)\n"
    "  --version N           firmware version word (default 37)\n"
    "  --no-ring             the dock reports no ring\n"
    "  --name TEXT           device name (default korvi)\n"
    "  --name-hex HEX        device name as bytes, any bytes (NUL too)\n"
    "  --address HEX12       device address as printed (default A1B2C3D4E5F6)\n"
    "  --file NUMBER:SIZE    queue a data file of SIZE data bytes (repeatable); its\n"
    "                        bytes: 01 02 03 04, SIZE and NUMBER (32 bits, little-\n"
    "                        endian), then data byte i = (i * 31 + NUMBER) & 0xFF\n"
    "  --frame-size N        data bytes per data frame, 1..255 (default 200)\n"
    "  --short-file N        send N data bytes fewer than the header announces\n"
    "  --error-response N    answer file requests with response N (2, 6, 100...)\n"
    "  --silent              never answer\n"
    "  --silent-op OP[:N]    never answer opcode OP, or only its first N requests\n"
    "                        (repeatable); --silent-op 1 is a lost device-info reply,\n"
    "                        --silent-op 1:2 the first two of them lost\n"
    "  --late-reply OP:MS[:N]\n"
    "                        the reply to opcode OP (and what the request starts: a\n"
    "                        data file, the check, the restart) goes out MS\n"
    "                        milliseconds later than it would, every time or only for\n"
    "                        its first N requests (repeatable); what is asked after\n"
    "                        it is answered after it, as the line keeps order\n"
    "  --wrong-opcode OP     answer OP with another opcode (repeatable)\n"
    "  --wrong-length OP     answer OP with one byte too many (repeatable)\n"
    "  --refuse              refuse set-time and set-alarms\n"
    "  --stay-in-app         answer the switch to the boot loader but keep running\n"
    "  --split               write every data file frame in two parts, 20 ms apart\n"
    "  --split-replies       write every reply in two parts, 20 ms apart\n"
    "  --byte-at-a-time      write every reply and data file frame one byte at a\n"
    "                        time, 3 ms apart\n"
    "  --coalesce            write a whole data file at once\n"
    "  By default every reply and data file frame goes out in 1 to 4 pieces cut at\n"
    "  random, each after a random gap of at most 5 ms, as a USB serial bridge\n"
    "  delivers them (the seed is printed on standard error at start):\n"
    "  --seed N              the seed of the random pieces\n"
    "  --whole               write every reply and data file frame whole\n"
    "  --small-pieces        write every reply and data file frame in pieces of 1 to\n"
    "                        4 bytes, 5 ms apart\n"
    "  --junk-before         noise bytes before every reply and data file frame\n"
    "  --leftover-before     every reply and data file frame comes in one write after\n"
    "                        a reply of another opcode, as an earlier request leaves\n"
    "                        behind\n"
    "  --pace                11,520 bytes/s both ways, as the real line\n"
    "  --verify-delay MS     boot loader's image check time (default 300)\n"
    "  --verify-response N   verify answer (default 0 when every block came, else 1)\n"
    "  --restart-delay MS    time until the new application announces itself (300)\n"
    "  --restart-tag TEXT    mode tag the new application announces (BBBB)\n"
    "  --no-leading-zero     no 0 byte before the announcement\n"
    "  --announce-with-ack   the new application announces itself in the same write\n"
    "                        as the boot loader's acknowledgement of the restart\n"
    "  --no-announcement     the restart is acknowledged and the application starts,\n"
    "                        but it never announces itself\n"
    "  --restart-old-version the image does not take: after an update, with the\n"
    "                        announcement or without it, the ring runs its old\n"
    "                        firmware and reports the old version\n"
    "  --lose-acks N         the first N file acknowledgements never reach the\n"
    "                        ring: no answer, the file stays and is offered again\n"
    "  --keep-files          acknowledgements are answered, files are never dropped\n"
    "  --stuck-in-boot-loader\n"
    "                        the restart is acknowledged, the application never starts\n"
    "  --request-log FILE    append the opcode of every request the ring takes to\n"
    "                        FILE, two hex digits a line, as it comes\n"
    "  --wire-log FILE       when the simulator ends, write to FILE how many bytes\n"
    "                        it read (\"in N\") and wrote (\"out N\")\n"
    "  --state FILE          keep what the program set and did in FILE, and the\n"
    "                        data files the ring still holds\n"
    "  --resume              the ring comes back: its data files, mode and counts\n"
    "                        are those the --state FILE of an earlier run holds\n"
    "  --flash-out FILE      write the flashed image to FILE at verification\n"
    "  --hangup-after-blocks N\n"
    "                        once the N-th image block has come, close the terminal\n"
    "                        (the dock is pulled: the program's next read or write\n"
    "                        fails), keep the ring as it is (in its boot loader with\n"
    "                        part of the image), open a new terminal and print its\n"
    "                        path as the next line (the dock is back)\n"
    "Faults in the middle of a data file, each once, when N bytes of data file\n"
    "frames (counted over the whole run) have gone out:\n"
    "  --hangup-after-bytes N  the dock is pulled and comes back, as with\n"
    "                        --hangup-after-blocks; the ring keeps the file\n"
    "  --stall-after-bytes N the ring stops sending: the rest of the file never\n"
    "                        comes; the ring keeps the file and answers again\n"
    "  --garbage-after-bytes N\n"
    "                        junk bytes go out after the frame that reaches N\n"
    "Numbers may be decimal or 0x hexadecimal (--silent-op 0x0C).\n";

namespace {

// A whole number, decimal or 0x hexadecimal; false for anything else.
bool ParseNumber(const std::string& text, long& value) {
    // Without this test an empty text would pass: strtol converts nothing and leaves end at the
    // start, which is already the terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose: 0x0C is 12, 12 is 12, and a leading 0 means octal, so 010 is
    // 8.
    value = std::strtol(text.c_str(), &end, 0);
    // The whole text must have been used. For 12x the conversion stops at the x and the text is
    // refused, though value has been set to 12 by then; callers must go by the result.
    return end && *end == '\0';
}

// The lenient counterpart of ParseNumber: it takes the number the text starts with and reports no
// error, so 12x gives 12 and abc gives 0. Options read through it do not make the command line
// wrong by their value; limits are up to the caller, as with --frame-size, where 0 becomes 1 and
// 300 becomes 255.
int ParseInt(const char* text) {
    return static_cast<int>(std::strtol(text, nullptr, 0));
}

// "A:B:C" into its parts.
std::vector<std::string> Fields(const std::string& text) {
    // Empty parts are kept, so there is one part more than there are colons: 1:2 gives 1 and 2, 1:
    // gives 1 and an empty part, and an empty text gives one empty part. ParseNumber refuses the
    // empty ones later.
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        // After the last colon, colon is npos and the count is a huge number, which substr cuts
        // down to the rest of the text.
        fields.push_back(text.substr(start, colon - start));
        // Tested after the push, so that the last part is in the list before the loop ends.
        if (colon == std::string::npos) return fields;
        start = colon + 1;
    }
}

// An opcode (0..255) and the numbers after it, each one at least zero.
bool ParseOpcodeWith(const char* text, size_t least, size_t most, int& op,
                     std::vector<int>& numbers) {
    const std::vector<std::string> fields = Fields(text);
    // The opcode itself is one field, hence the 1 added on both sides. With least 0 and most 1, 1
    // and 1:2 pass while 1:2:3 is refused.
    if (fields.size() < 1 + least || fields.size() > 1 + most) return false;
    long value = 0;
    // Checked while still a long, before the cast to int, so a number far out of range cannot be
    // cut down to a valid opcode.
    if (!ParseNumber(fields[0], value) || value < 0 || value > 255) return false;
    op = static_cast<int>(value);
    // Emptied first, because the callers tell from its size whether an optional number was given.
    numbers.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
        // Refusing negative numbers keeps -1 free for the callers, who store it when no count was
        // given. On a refusal op and some numbers may already be set, so they count only when the
        // result is true.
        if (!ParseNumber(fields[i], value) || value < 0) return false;
        numbers.push_back(static_cast<int>(value));
    }
    return true;
}

} // namespace

// Options without a value are compared first, then one value is fetched for all the others, so a
// new option must stand on the right side of that step: a flag placed after it would swallow the
// next argument. Later options win over earlier ones, as --mode B after --boot-loader does. On
// Help or Wrong the object may be partly filled in. Parsing stops there, so a wrong argument ahead
// of --help gives Wrong.
Parsed ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on, so that the loop does not read the value as an option of its own; it must be
        // called at most once for an argument. The value is taken whatever it looks like: --name
        // --silent names the device --silent. At the end of the line it gives null, which the
        // chain turns into Wrong.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Stays null through the flags; the branches below the fetch can rely on it being set.
        const char* v = nullptr;
        if (arg == "--help")
            return Parsed::Help;
        else if (arg == "--no-ring")
            o.ringPresent = false;
        else if (arg == "--boot-loader")
            o.mode = 'A';
        else if (arg == "--silent")
            o.silent = true;
        else if (arg == "--stay-in-app")
            o.staysInApp = true;
        else if (arg == "--refuse")
            o.refuse = true;
        else if (arg == "--split")
            o.split = true;
        else if (arg == "--split-replies")
            o.splitReplies = true;
        else if (arg == "--coalesce")
            o.coalesce = true;
        else if (arg == "--pace")
            o.pace = true;
        else if (arg == "--byte-at-a-time")
            o.byteAtATime = true;
        else if (arg == "--resume")
            o.resume = true;
        else if (arg == "--no-leading-zero")
            o.leadingZero = false;
        else if (arg == "--announce-with-ack")
            o.announceWithAck = true;
        else if (arg == "--no-announcement")
            o.noAnnouncement = true;
        else if (arg == "--restart-old-version")
            o.restartOldVersion = true;
        else if (arg == "--keep-files")
            o.keepFiles = true;
        else if (arg == "--stuck-in-boot-loader")
            o.stuckInBootLoader = true;
        else if (arg == "--whole")
            o.delivery = Options::Delivery::Whole;
        else if (arg == "--small-pieces")
            o.delivery = Options::Delivery::SmallPieces;
        else if (arg == "--junk-before")
            o.junkBefore = true;
        else if (arg == "--leftover-before")
            o.leftoverBefore = true;
        else if (!(v = value()))
            return Parsed::Wrong;
        else if (arg == "--mode")
            o.mode = v[0] == 'A' ? 'A' : 'B';
        else if (arg == "--version")
            o.version = static_cast<uint16_t>(ParseInt(v));
        else if (arg == "--name")
            o.name = v;
        else if (arg == "--name-hex") {
            // The name already in the object goes first, since the bytes are appended. Adding them
            // one at a time lets a NUL into the name, which --name, reading up to the terminator,
            // cannot do.
            o.name.clear();
            // Two digits make a byte: 4B6F gives 0x4B and 0x6F. The bound asks for a full pair, so
            // a single digit left at the end is ignored.
            for (size_t i = 0; i + 1 < std::strlen(v); i += 2)
                o.name +=
                    static_cast<char>(std::strtoul(std::string(v + i, 2).c_str(), nullptr, 16));
        } else if (arg == "--address") {
            o.address = v;
            // Two characters for each of six bytes; only the length is tested here.
            if (o.address.size() != 12) return Parsed::Wrong;
        } else if (arg == "--file") {
            // The colon is required, but the text need not be cut at it: strtoul stops there by
            // itself when it reads the number in front.
            const char* colon = std::strchr(v, ':');
            if (!colon) return Parsed::Wrong;
            // Number first, then size: 3:500 queues file 3 with 500 data bytes. Repeated options
            // add up in the order given.
            o.files.push_back({static_cast<uint32_t>(std::strtoul(v, nullptr, 0)),
                               static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 0))});
        } else if (arg == "--frame-size")
            o.frameSize = std::clamp(ParseInt(v), 1, 255);
        else if (arg == "--short-file")
            o.shortBy = ParseInt(v);
        else if (arg == "--error-response")
            o.errorResponse = ParseInt(v);
        else if (arg == "--silent-op") {
            int op = 0;
            std::vector<int> n;
            // The count is optional: 1 alone leaves n empty, 1:2 puts 2 in it.
            if (!ParseOpcodeWith(v, 0, 1, op, n)) return Parsed::Wrong;
            // -1 stands for no count, which the help describes as never answering the opcode.
            // Giving the same opcode again replaces the earlier entry.
            o.silentOps[op] = FirstTimes{n.empty() ? -1 : n[0]};
        } else if (arg == "--late-reply") {
            int op = 0;
            std::vector<int> n;
            // At least one number is demanded, which is what makes reading n[0] below valid
            // without a further test.
            if (!ParseOpcodeWith(v, 1, 2, op, n)) return Parsed::Wrong;
            // 0x0C:500:3 makes the replies to opcode 12 come 500 ms later for its first 3
            // requests; without the last part the count is -1, for every time.
            o.lateReplies[op] = LateReply{n[0], FirstTimes{n.size() > 1 ? n[1] : -1}};
        } else if (arg == "--wrong-opcode")
            o.wrongOpcode.insert(ParseInt(v));
        else if (arg == "--wrong-length")
            o.wrongLength.insert(ParseInt(v));
        else if (arg == "--lose-acks")
            o.loseAcks = ParseInt(v);
        else if (arg == "--verify-delay")
            o.verifyDelayMs = ParseInt(v);
        else if (arg == "--verify-response")
            o.verifyResponse = ParseInt(v);
        else if (arg == "--restart-delay")
            o.restartDelayMs = ParseInt(v);
        else if (arg == "--restart-tag")
            o.restartTag = v;
        else if (arg == "--state")
            o.stateFile = v;
        else if (arg == "--request-log")
            o.requestLog = v;
        else if (arg == "--wire-log")
            o.wireLog = v;
        else if (arg == "--flash-out")
            o.flashOut = v;
        else if (arg == "--seed")
            o.seed = std::strtoull(v, nullptr, 0);
        else if (arg == "--hangup-after-blocks")
            o.hangupAfterBlocks = ParseInt(v);
        else if (arg == "--hangup-after-bytes")
            o.hangupAfterBytes = ParseInt(v);
        else if (arg == "--stall-after-bytes")
            o.stallAfterBytes = ParseInt(v);
        else if (arg == "--garbage-after-bytes")
            o.garbageAfterBytes = ParseInt(v);
        else
            return Parsed::Wrong;
    }
    // Reached once all arguments are used up, also when there were none. main still replaces a
    // seed of 0 by a random one, so --seed 0 does not fix the pieces.
    return Parsed::Run;
}

} // namespace ringsim
