/*
 * Checks the parts of the dock link that need no open port: cutting reply frames out of a byte
 * stream, building requests and payloads, and turning codes, alarms, addresses and device lists
 * into text. Most tests walk a table of cases and name the failing row. A reply here is 0x77,
 * opcode, one more byte, length, payload; a request has its length right behind the opcode. The
 * two layouts must not be mixed when rows are added.
 */
#include "dock/dock_result.h"
#include "dock/frame.h"
#include "dock/ring_link.h"
#include "platform/udev_ports.h"
#include "shell/alarm.h"
#include "shell/user_texts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvi;

// Bytes as a line hands them over, taken a frame at a time: what was taken
// (opcodes, in order) and what stays for the next read.
TEST(Frame, FramesAreTakenFromBytesInAnyPieces) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool final; // no more bytes will come: a header that never completed is passed over
        std::vector<int> taken;
        // Noise ahead of a possible frame is not kept: 00 77 09 00 leaves 77 09 00, although no
        // frame was taken.
        std::vector<uint8_t> left;
    };
    // In the false-start rows the length byte 0x30 asks for 4 + 48 = 52 bytes and only 9 are
    // there, so the whole 0A frame behind it stays unread. With final set, the search resumes past
    // that header and takes the frame at offset 4. If no frame follows, even the final call leaves
    // the bytes as they were.
    const Case cases[] = {
        {"one frame", {0x77, 0x09, 0x00, 0x01, 0x01}, false, {0x09}, {}},
        {"noise before it", {0x00, 0xFF, 0x55, 0x77, 0x09, 0x00, 0x01, 0x01}, false, {0x09}, {}},
        {"a header of an opcode the link does not know",
         {0x77, 0x00, 0x55, 0x77, 0x0A, 0x00, 0x00},
         false,
         {0x0A},
         {}},
        {"two frames in one read",
         {0x77, 0x0B, 0x00, 0x00, 0x77, 0x09, 0x00, 0x01, 0x01},
         false,
         {0x0B, 0x09},
         {}},
        {"half a frame waits for its rest",
         {0x00, 0x77, 0x09, 0x00},
         false,
         {},
         {0x77, 0x09, 0x00}},
        {"a lone header waits for its opcode", {0x12, 0x77}, false, {}, {0x77}},
        {"a frame and the start of the next",
         {0x77, 0x09, 0x00, 0x01, 0x01, 0x77, 0x05},
         false,
         {0x09},
         {0x77, 0x05}},
        {"a false start hides a whole frame until the wait ends",
         {0x77, 0x09, 0x00, 0x30, 0x77, 0x0A, 0x00, 0x01, 0x01},
         false,
         {},
         {0x77, 0x09, 0x00, 0x30, 0x77, 0x0A, 0x00, 0x01, 0x01}},
        {"then the search goes on behind it",
         {0x77, 0x09, 0x00, 0x30, 0x77, 0x0A, 0x00, 0x01, 0x01},
         true,
         {0x0A},
         {}},
        {"a false start with nothing behind it stays",
         {0x77, 0x09, 0x00, 0x30, 0x01},
         true,
         {},
         {0x77, 0x09, 0x00, 0x30, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        std::vector<int> taken;
        ReplyRecord reply;
        // Each successful take also removes the frame from bytes, which is what ends the loop; a
        // failed one may still have dropped leading noise.
        while (c.final ? TakeFrameAfterFalseStarts(bytes, kRingLinkReplies, reply)
                       : TakeFrame(bytes, kRingLinkReplies, reply))
            taken.push_back(reply.opCode);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(bytes, c.left);
    }
}

TEST(Frame, CompletenessAndParsing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const OpcodeSet* set;
        bool complete;
        // Compared for complete rows only; the 0 in the others is a filler.
        int consumed;
    };
    std::vector<uint8_t> long255{0x77, 0x01, 0x00, 0xFF};
    // The fill value goes only into the added bytes, so the four header bytes stay. 259 is the
    // longest reply a one-byte length allows.
    long255.resize(4 + 255, 0xAB);
    const Case cases[] = {
        {"verify reply for the boot loader", {0x77, 0x0F, 0x00, 0x00}, &kFlashLinkReplies, true, 4},
        {"verify reply is no frame in application mode",
         {0x77, 0x0F, 0x00, 0x00},
         &kRingLinkReplies,
         false,
         0},
        {"payload byte missing", {0x77, 0x09, 0x00, 0x01}, &kRingLinkReplies, false, 0},
        {"payload byte there", {0x77, 0x09, 0x00, 0x01, 0x01}, &kRingLinkReplies, true, 5},
        {"len 255", long255, &kFlashLinkReplies, true, 259},
        {"trailing bytes stay",
         {0x77, 0x01, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x77, 0x0C, 0x00},
         &kRingLinkReplies,
         true,
         12},
        {"wrong header byte", {0x78, 0x09, 0x00, 0x00}, &kRingLinkReplies, false, 0},
        {"too short for a header", {0x77, 0x09, 0x00}, &kRingLinkReplies, false, 0},
        {"empty", {}, &kRingLinkReplies, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = static_cast<int>(c.bytes.size());
        EXPECT_EQ(IsCompleteFrame(c.bytes.data(), count, *c.set), c.complete);
        ReplyRecord reply;
        // Starts at a value no row expects, so a parser that succeeds without setting it is
        // noticed.
        int consumed = -1;
        EXPECT_EQ(ParseReply(c.bytes.data(), count, *c.set, reply, consumed), c.complete);
        if (c.complete) {
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_EQ(reply.opCode, c.bytes[1]);
            EXPECT_EQ(reply.len, c.bytes[3]);
            EXPECT_TRUE(
                std::equal(c.bytes.begin() + 4, c.bytes.begin() + consumed, reply.payload.begin()));
        }
    }
}

TEST(Frame, LinksAcceptTheirOwnReplyOpcodes) {
    // An int counter, because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int op = 0; op < 256; ++op) {
        // Both sets are spelled out again here, so a new reply opcode has to be added in this test
        // too. 0x01 is the one opcode both links accept.
        bool ring =
            op == 0x01 || op == 0x05 || op == 0x06 || (op >= 0x08 && op <= 0x0E) || op == 0x13;
        bool flash = (op >= 0x01 && op <= 0x04) || op == 0x0F || op == 0x10;
        EXPECT_EQ(kRingLinkReplies.Contains(static_cast<uint8_t>(op)), ring) << op;
        EXPECT_EQ(kFlashLinkReplies.Contains(static_cast<uint8_t>(op)), flash) << op;
    }
}

TEST(Frame, BuildRequest) {
    uint8_t buffer[16] = {};
    const uint8_t payload[] = {0x00};
    EXPECT_EQ(BuildRequest(OP_ENTER_FLASH, payload, 1, buffer), 4);
    // The return value is the number of bytes written, 3 + payload length. Only that many are
    // compared, as the rest of the buffer belongs to no request.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4),
              (std::vector<uint8_t>{0x77, 0x04, 0x01, 0x00}));
    EXPECT_EQ(BuildRequest(OP_DEVICE_NAME, nullptr, 0, buffer), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x77, 0x0C, 0x00}));
}

TEST(DockResult, Texts) {
    struct Case {
        int code;
        const wchar_t* text;
    };
    // Codes -1 to 8 have texts of their own; any other tried here, above or below that range,
    // falls back to the unknown-error text.
    const Case cases[] = {
        {-1, L"打开串口失败！"},      {0, L"成功！"},           {1, L"失败！"},
        {2, L"数据中长度不符！"},     {3, L"数据中命令不符！"}, {4, L"发送串口命令失败！"},
        {5, L"读取数据发生异常！"},   {6, L"没有数据可同步！"}, {7, L"进入刷机模式失败！"},
        {8, L"该文件不适用该设备！"}, {9, L"未知错误！"},       {16, L"未知错误！"},
        {100, L"未知错误！"},         {-2, L"未知错误！"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDockResult(c.code), c.text) << c.code;
    // Counts wide characters: eight and the exclamation mark, not their UTF-8 bytes.
    EXPECT_EQ(FormatDockResult(5).size(), 9u);
}

TEST(Alarm, TextFormAndBlock) {
    // The whole form only (shell/alarm's tests hold the table); any other
    // text leaves the record as it was, no low byte of it taken.
    AlarmRecord alarm;
    EXPECT_TRUE(ParseAlarmText("7.30.30.145", alarm)); // 7:30 Monday and Friday, switched on
    EXPECT_EQ(FormatAlarmText(alarm), "7.30.30.145");
    for (const char* text : {"7.30.99.159", "7.30", "", "300.-1.0.256", "8..30.1", "x.5"}) {
        // Made anew for each text, with no field at its default, so that a partly stored parse
        // would show. 0x81 prints as 129.
        AlarmRecord kept{6, 15, 30, 0x81};
        EXPECT_FALSE(ParseAlarmText(text, kept)) << text;
        EXPECT_EQ(FormatAlarmText(kept), "6.15.30.129") << text;
    }

    // The block is the three records in order, four bytes each. An untouched record gives 0, 0,
    // 30, 0: its third field defaults to 30, not to zero.
    std::array<AlarmRecord, 3> alarms{AlarmRecord{7, 30, 30, 0x91}, AlarmRecord{},
                                      AlarmRecord{23, 59, 30, 0xFF}};
    EXPECT_EQ(BuildAlarmBlock(alarms),
              (AlarmBlock{0x07, 0x1E, 0x1E, 0x91, 0, 0, 30, 0, 23, 59, 30, 0xFF}));
}

TEST(RingCommands, TimePayloadAndAddressText) {
    std::tm sunday{};
    sunday.tm_year = 2016 - 1900;
    sunday.tm_mon = 4; // May
    sunday.tm_mday = 29;
    sunday.tm_hour = 13;
    sunday.tm_min = 5;
    sunday.tm_sec = 59;
    sunday.tm_wday = 0;
    // The year goes low byte first: 2016 is 0x07E0, so E0 07. The month, counted from 0 in
    // std::tm, becomes 5, and Sunday becomes 7 instead of 0.
    EXPECT_EQ(BuildTimePayload(sunday), (std::array<uint8_t, 8>{0xE0, 0x07, 5, 29, 13, 5, 59, 7}));
    std::tm monday = sunday;
    monday.tm_mday = 30;
    monday.tm_wday = 1;
    // Other weekdays keep their std::tm number, so the week runs from Monday 1 to Sunday 7.
    EXPECT_EQ(BuildTimePayload(monday)[7], 1);

    const uint8_t address[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // The last byte is printed first, each as two upper-case digits, zeros included.
    EXPECT_EQ(FormatDeviceAddress(address), "060504030201");
    const uint8_t high[] = {0xAB, 0xCD, 0xEF, 0x00, 0x10, 0xFF};
    EXPECT_EQ(FormatDeviceAddress(high), "FF1000EFCDAB");
}

TEST(DockDiscovery, FirstMatchingTtyInDevicePathOrder) {
    struct Case {
        const char* name;
        std::vector<TtyDevice> devices;
        const char* expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"other adapters only", {{"/dev/ttyUSB0", "0403", "6001"}, {"/dev/ttyS0", "", ""}}, ""},
        {"the dock among others",
         {{"/dev/ttyUSB0", "0403", "6001"}, {"/dev/ttyUSB1", "10c4", "ea60"}},
         "/dev/ttyUSB1"},
        {"upper-case ids", {{"/dev/ttyUSB3", "10C4", "EA60"}}, "/dev/ttyUSB3"},
        {"two docks: the first in path order",
         {{"/dev/ttyUSB10", "10c4", "ea60"}, {"/dev/ttyUSB2", "10c4", "ea60"}},
         "/dev/ttyUSB2"},
        {"same vendor, other product", {{"/dev/ttyUSB0", "10c4", "ea61"}}, ""},
    };
    // The choice follows path order, not list order: ttyUSB10 is listed first, yet ttyUSB2 wins.
    // Vendor and product must both match, in either letter case; no match gives an empty path.
    for (const Case& c : cases)
        EXPECT_EQ(FirstMatchingTty(c.devices, "10c4", "ea60"), c.expected) << c.name;

    // Digits compare as a number, 2 before 10, where a plain string comparison would put "10"
    // first.
    EXPECT_TRUE(DevicePathLess("/dev/ttyUSB2", "/dev/ttyUSB10"));
    EXPECT_FALSE(DevicePathLess("/dev/ttyUSB10", "/dev/ttyUSB2"));
    EXPECT_TRUE(DevicePathLess("/dev/ttyACM0", "/dev/ttyUSB0"));
    EXPECT_TRUE(DevicePathLess("/dev/ttyUSB1", "/dev/ttyUSB1a"));
    // A leading zero does not make 01 count as greater than 1.
    EXPECT_FALSE(DevicePathLess("/dev/ttyUSB1", "/dev/ttyUSB01"));
}
