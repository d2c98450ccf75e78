// The language korvi-cli speaks: the locale's (LC_ALL, then LC_MESSAGES, then
// LANG), unless setting.ini's "Setting" "Language" names one; and the tokens
// scripts read stay the same in both.
#include "cli/cli_texts.h"
#include "shell/user_texts.h"
#include "temp_dir.h"
#include "tools/common/process.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <iconv.h>
#include <set>
#include <sstream>

using namespace korvi;

namespace {

// "%1", "%2"... of a text, each once.
template <typename Text> std::set<int> Markers(const Text& text) {
    std::set<int> markers;
    for (size_t at = 0; at + 1 < text.size(); ++at)
        if (text[at] == '%' && text[at + 1] >= '1' && text[at + 1] <= '9')
            markers.insert(text[at + 1] - '0');
    return markers;
}

// Whether a UTF-8 text holds a character beyond ASCII.
bool HasNonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The UTF-8 text in GB18030, as a terminal of that set wants it.
std::string ToGb18030(const std::string& text) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    std::string in = text, out(text.size() * 4 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = in.size(), toLeft = out.size();
    const size_t rc = iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<not convertible>";
    out.resize(out.size() - toLeft);
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Every text of korvi-cli's table and of the core's exists in both
// languages with the same markers: a marker one column lacks would drop the
// port or the reason from that language's line.
TEST(CliLanguage, EveryTextHasBothLanguagesWithTheSameMarkers) {
    ASSERT_GT(CliTextCount(), 0u);
    for (size_t n = 0; n < CliTextCount(); ++n) {
        const auto id = static_cast<CliTextId>(n);
        const std::string zh = CliTextIn(id, Language::Chinese);
        const std::string en = CliTextIn(id, Language::English);
        SCOPED_TRACE("korvi-cli text " + std::to_string(n) + ": " + en);
        EXPECT_FALSE(zh.empty());
        EXPECT_FALSE(en.empty());
        EXPECT_EQ(Markers(zh), Markers(en));
        EXPECT_FALSE(HasNonAscii(en)) << "Chinese left in the English column";
    }
    for (size_t n = 0; n < static_cast<size_t>(TextId::Count); ++n) {
        const auto id = static_cast<TextId>(n);
        const std::wstring zh = TextIn(id, Language::Chinese);
        const std::wstring en = TextIn(id, Language::English);
        SCOPED_TRACE("core text " + std::to_string(n));
        EXPECT_FALSE(zh.empty());
        EXPECT_FALSE(en.empty());
        EXPECT_EQ(Markers(zh), Markers(en));
    }
}

TEST(CliLanguage, MarkersAreReplacedOnceAndInAnyOrder) {
    SetProgramLanguage(Language::Chinese);
    // The Chinese line names the port before what went wrong; an argument
    // that holds a marker stays as it is.
    EXPECT_EQ(FormatCliText(CliTextId::RingFailed, {"戒指没有应答", "/dev/%2", "5", "解决办法"}),
              "/dev/%2 上戒指没有应答（结果 5）；解决办法");
    SetProgramLanguage(Language::English);
    EXPECT_EQ(
        FormatCliText(CliTextId::RingFailed, {"the ring did not answer", "/dev/%2", "5", "fix"}),
        "the ring did not answer on /dev/%2 (result 5); fix");
    EXPECT_EQ(FormatCliText(CliTextId::WatchDockAt, {}), "dock at %1");
}

// korvi-cli as scripts and people run it, in each language: the help, a
// usage error, the result and failure line of a port that is not there,
// the same in --json, and doctor's lines.
TEST(CliLanguage, TheLocaleChoosesAndTheSettingOverrides) {
    struct Expected {
        const char* usage;
        const char* commands;
        const char* result; // of set-time on a port that is not there
        const char* failure;
        const char* dataFolder; // doctor's subject
    };
    const Expected english = {"usage: korvi-cli [--port DEVICE]", "commands:\n",
                              "result: -1 Could not open the serial port!\n",
                              "korvi-cli: cannot open the dock's port /dev/no-such-dock (",
                              "data folder: "};
    const Expected chinese = {"用法：korvi-cli [--port DEVICE]", "命令：\n",
                              "result: -1 打开串口失败！\n",
                              "korvi-cli: 无法打开充电座串口 /dev/no-such-dock（", "数据文件夹："};
    const struct {
        const char* lcAll; // nullptr: unset
        const char* lang;
        const char* setting; // "Setting" "Language"
        const Expected& expected;
    } cases[] = {
        {"C.UTF-8", nullptr, "", english},           {"zh_CN.UTF-8", nullptr, "", chinese},
        {nullptr, "zh_CN.UTF-8", "", chinese},       {"zh_TW.UTF-8", "C.UTF-8", "", chinese},
        {"en_US.UTF-8", "zh_CN.UTF-8", "", english}, {"C.UTF-8", nullptr, "zh", chinese},
        {"zh_CN.UTF-8", nullptr, "en", english},     {"zh_CN.UTF-8", nullptr, "auto", chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") +
                     " LANG=" + (c.lang ? c.lang : "-") + " Language=" + c.setting);
        TempDir data;
        Touch(data / "korvi/setting.ini",
              std::string("[Setting]\nLanguage=") + c.setting + "\nServer=http://127.0.0.1:9\n");
        ScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        ScopedEnv lcAll("LC_ALL", c.lcAll);
        ScopedEnv lcMessages("LC_MESSAGES", nullptr);
        ScopedEnv lang("LANG", c.lang);
        const Expected& e = c.expected;

        const ProcessResult help = RunProcess({KORVI_CLI_PATH, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(e.usage, 0), 0u) << help.out;
        EXPECT_NE(help.out.find(e.commands), std::string::npos) << help.out;

        const ProcessResult usage = RunProcess({KORVI_CLI_PATH, "--helpme"});
        EXPECT_EQ(usage.exitCode, 2);
        EXPECT_EQ(usage.err.rfind(e.usage, 0), 0u) << usage.err;

        const ProcessResult time =
            RunProcess({KORVI_CLI_PATH, "--port", "/dev/no-such-dock", "set-time"});
        EXPECT_EQ(time.exitCode, 1);
        EXPECT_EQ(time.out, e.result);
        EXPECT_EQ(time.err.rfind(e.failure, 0), 0u) << time.err;

        // --json: the same keys and values for scripts, the texts in the language.
        const ProcessResult json =
            RunProcess({KORVI_CLI_PATH, "--json", "--port", "/dev/no-such-dock", "set-time"});
        EXPECT_EQ(json.exitCode, 1);
        Json::Value result;
        std::istringstream in(json.out);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &result, nullptr))
            << json.out;
        EXPECT_EQ(result.getMemberNames(),
                  (std::vector<std::string>{"code", "error", "event", "exit", "text"}));
        EXPECT_EQ(result["event"].asString(), "result");
        EXPECT_EQ(result["code"].asInt(), -1);
        EXPECT_EQ(result["exit"].asInt(), 1);
        const std::string resultLine = e.result;
        EXPECT_EQ("result: -1 " + result["text"].asString() + "\n", resultLine);
        EXPECT_EQ("korvi-cli: " + result["error"].asString() + "\n", json.err);

        // doctor: the verdict words and the summary as scripts grep them.
        const ProcessResult doctor = RunProcess({KORVI_CLI_PATH, "doctor"});
        const std::vector<std::string> lines = Lines(doctor.out);
        ASSERT_GE(lines.size(), 2u) << doctor.out << doctor.err;
        for (size_t n = 0; n + 1 < lines.size(); ++n) {
            const std::string verdict = lines[n].substr(0, lines[n].find(' '));
            EXPECT_TRUE(verdict == "ok" || verdict == "FAIL" || verdict == "skip") << lines[n];
        }
        EXPECT_EQ(lines.back().rfind("summary: ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(" ok, "), std::string::npos) << lines.back();
        EXPECT_NE(doctor.out.find(std::string("ok    ") + e.dataFolder), std::string::npos)
            << doctor.out;
    }
}

// Under a locale of another character set (zh_CN.GB18030) the texts come in
// that set, on standard output and standard error alike; --json stays UTF-8,
// as JSON is. The locale is made for the test where the machine can.
TEST(CliLanguage, ALocaleOfAnotherCharacterSetGetsTheTextsInIt) {
    TempDir locales;
    const std::string made = locales / "zh_CN.GB18030";
    const ProcessResult localedef =
        RunProcess({"/usr/bin/localedef", "-i", "zh_CN", "-f", "GB18030", made});
    if (!std::filesystem::exists(made))
        GTEST_SKIP() << "cannot make a zh_CN.GB18030 locale here: " << localedef.err;
    TempDir data;
    Touch(data / "korvi/setting.ini", "[Setting]\nServer=http://127.0.0.1:9\n");
    const std::vector<std::string> common = {"XDG_DATA_HOME=" + data.Path(),
                                             "LC_MESSAGES=", "LANG=", "LOCPATH=" + locales.Path(),
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    auto run = [&common](std::vector<std::string> args, const char* lcAll) {
        std::vector<std::string> env = common;
        env.push_back(std::string("LC_ALL=") + lcAll);
        args.insert(args.begin(), KORVI_CLI_PATH);
        return RunProcess(args, env);
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},                                     // standard output
        {"set-alarms", "foo", "7.30.30.1", "8.0.30.1"}, // a usage error
        {"--port", "/dev/no-such-dock", "set-time"},    // a failure line
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const ProcessResult utf8 = run(args, "zh_CN.UTF-8");
        const ProcessResult gb = run(args, "zh_CN.GB18030");
        EXPECT_EQ(gb.exitCode, utf8.exitCode);
        ASSERT_TRUE(HasNonAscii(utf8.out + utf8.err)) << utf8.out << utf8.err; // Chinese texts
        EXPECT_EQ(gb.out, ToGb18030(utf8.out));
        EXPECT_EQ(gb.err, ToGb18030(utf8.err));
    }
    const std::vector<std::string> json = {"--json", "--port", "/dev/no-such-dock", "set-time"};
    const ProcessResult utf8 = run(json, "zh_CN.UTF-8");
    const ProcessResult gb = run(json, "zh_CN.GB18030");
    ASSERT_TRUE(HasNonAscii(utf8.out));
    EXPECT_EQ(gb.out, utf8.out); // the JSON lines as they are
    EXPECT_EQ(gb.err, ToGb18030(utf8.err));
}
