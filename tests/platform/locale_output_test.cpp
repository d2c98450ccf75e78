// Standard streams converted into a terminal's character set: a character
// the program writes in pieces (a progress line flushed mid-text, a write cut
// by the stream's buffer) still arrives whole and right.
#include "platform/locale_output.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <unistd.h>

using namespace korvi;

namespace {

std::string ToGb18030(const std::string& text) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string in = text, out(text.size() * 4 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = in.size(), toLeft = out.size();
    iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    out.resize(out.size() - toLeft);
    return out;
}

} // namespace

TEST(LocaleOutput, CharactersWrittenInPiecesArriveWhole) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* const original = ::fdopen(fds[1], "w");
    ASSERT_NE(original, nullptr);
    FILE* stream = original;
    ASSERT_TRUE(ConvertStreamTo(&stream, "GB18030"));
    // One byte a write: every Chinese character is cut across writes. A
    // byte that is no UTF-8 at all becomes "?".
    const std::string text = "正在同步数据 (文件 3) ... 42%\r";
    for (char c : text) {
        std::fputc(c, stream);
        std::fflush(stream);
    }
    std::fputc('\xff', stream);
    std::fputs(" 完成\n", stream);
    std::fclose(stream);   // the converter; the descriptor stays the original's
    std::fclose(original); // closes the pipe's writing end
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(got, ToGb18030(text) + "?" + ToGb18030(" 完成\n"));
}
