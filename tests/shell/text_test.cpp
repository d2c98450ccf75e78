/*
 * Checks text conversion in both directions, including what replaces input that cannot be
 * converted, and then formatting and the debug trace. Conversions are compared by exact value,
 * while the trace is read from captured stderr.
 */
#include "shell/text.h"

#include <gtest/gtest.h>

using namespace korvi;

TEST(Text, ConversionsRoundTrip) {
    struct Case {
        std::string narrow;
        std::wstring wide;
    };
    // The last case gives its length, 3 + 1 + 6 = 10, because a plain literal would end at the
    // embedded zero.
    const Case cases[] = {
        {"", L""},
        {"korvi", L"korvi"},
        {"同步成功", L"同步成功"},
        {"emoji \xF0\x9F\x98\x80", L"emoji \U0001F600"},
        {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.narrow), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.narrow);
        EXPECT_EQ(AnsiToWide(c.narrow), c.wide);
        EXPECT_EQ(WideToAnsi(c.wide), c.narrow);
    }
}

TEST(Text, InvalidInputIsMarkedNotCut) {
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              L"a\uFFFDb");
    // Each byte of a sequence cut short gets its own mark, so two bytes give two.
    EXPECT_EQ(Utf8ToWide("cut \xE5\x90"), L"cut \uFFFD\uFFFD");
    EXPECT_EQ(WideToUtf8(std::wstring(L"x") + wchar_t(0xD800) + L"y"), "x?y");
}

// Long forms past U+10FFFF are no characters: one mark each, never a value
// that UTF-16 (an INI file) cannot hold. The last character stays.
TEST(Text, SequencesPastTheLastCharacterAreMarked) {
    struct Case {
        std::string narrow;
        std::wstring wide;
    };
    // F4 90 80 80 decodes to 0x110000, one past the last character, while F4 8F BF BF is exactly
    // 0x10FFFF and is kept.
    const Case cases[] = {
        {"a\xF4\x90\x80\x80"
         "b",
         L"a\uFFFDb"},
        {"\xF5\xAC\x97\x90"
         "1",
         L"\uFFFD1"},
        {"\xF7\xBF\xBF\xBF", L"\uFFFD"},
        {"\xF8\x88\x80\x80\x80", L"\uFFFD"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.narrow), c.wide) << c.narrow;
}

TEST(Text, FormatStringCutsAt1023Bytes) {
    EXPECT_EQ(FormatString("%d-%s", 42, "x"), "42-x");
    const std::string longText(2000, 'a');
    EXPECT_EQ(FormatString("%s", longText.c_str()), std::string(1023, 'a'));
}

TEST(Text, DebugTraceWritesOnlyWhenSwitchedOn) {
    SetDebugTrace(false);
    testing::internal::CaptureStderr();
    DebugTrace("hidden %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    SetDebugTrace(true);
    testing::internal::CaptureStderr();
    DebugTrace("frame %02X", 0x77);
    // The line feed is added by DebugTrace, as the format has none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "frame 77\n");
    // The switch outlives the test, so it is turned off again for those that follow.
    SetDebugTrace(false);
}
