// korvi-cli's help and its manual page tell the same: the same commands with
// the same arguments, the same options and exit statuses.
#include "temp_dir.h"
#include "tools/common/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// In English, the manual page's language.
ProcessResult Cli(std::vector<std::string> args) {
    // The language is set through the environment, which the child process inherits. ScopedEnv
    // lives until the function returns, so it covers the whole run.
    args.insert(args.begin(), KORVI_CLI_PATH);
    ScopedEnv english("LC_ALL", "C.UTF-8");
    return RunProcess(std::move(args));
}

// A roff line as the reader sees it: font macros and escapes gone, the
// arguments of a macro joined as man(7) joins them.
std::string Plain(const std::string& line) {
    // Two passes: first the macro and its arguments are turned into one text, then the escapes are
    // removed. For example, .BI "--port " DEVICE becomes --port DEVICE, the space coming from
    // inside the quotes.
    std::string text = line;
    bool alternating = false; // .BI, .BR, .IR, .RB …: arguments run together
    bool joinWithSpace = false;
    if (!text.empty() && text[0] == '.') {
        const size_t space = text.find(' ');
        const std::string macro =
            text.substr(1, space == std::string::npos ? text.npos : space - 1);
        text = space == std::string::npos ? "" : text.substr(space + 1);
        // Two-letter macros count as alternating fonts, apart from the three named here. Their
        // arguments are joined without a space, those of .B and .I with one.
        alternating = macro.size() == 2 && macro != "SH" && macro != "SS" && macro != "TP";
        joinWithSpace = macro == "B" || macro == "I";
    }
    if (alternating || joinWithSpace) {
        std::vector<std::string> args;
        for (size_t i = 0; i < text.size();) {
            if (text[i] == ' ') {
                ++i;
            } else if (text[i] == '"') {
                // Without a closing quote, find gives npos: the length is then so large that
                // substr takes the rest of the line, and i is set to the end so that the loop
                // stops.
                const size_t end = text.find('"', i + 1);
                args.push_back(text.substr(i + 1, end - i - 1));
                i = end == std::string::npos ? text.size() : end + 1;
            } else {
                const size_t end = text.find(' ', i);
                args.push_back(text.substr(i, end - i));
                i = end == std::string::npos ? text.size() : end;
            }
        }
        text.clear();
        for (const std::string& arg : args)
            text += (joinWithSpace && !text.empty() ? " " : "") + arg;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the line has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
        } else if (text[i + 1] == 'f') {
            // Moves to the font letter, and the loop's own step then passes it: \fB\-\-json\fR
            // comes out as --json.
            i += 2; // \fB, \fI, \fR
        } else if (text[i + 1] == '-') {
            out += '-';
            ++i;
        } else {
            out += text[++i];
        }
    }
    return out;
}

// The tags of the .TP entries of each section of the manual page.
std::map<std::string, std::vector<std::string>> ManualTags() {
    // If the page cannot be opened, no line is read and the map stays empty. The tests therefore
    // assert that a section exists before they call at(), which would throw.
    std::ifstream in(KORVI_CLI_MANUAL);
    std::map<std::string, std::vector<std::string>> tags;
    std::string section, line;
    bool tagNext = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            // The name is taken as written, spaces included, so .SH EXIT STATUS is looked up as
            // "EXIT STATUS".
            section = line.substr(4);
        } else if (line == ".TP") {
            tagNext = true;
        } else if (tagNext) {
            // The line right after .TP is the tag; the flag is cleared at once, so the description
            // below it is not collected.
            tags[section].push_back(Plain(line));
            tagNext = false;
        }
    }
    return tags;
}

// The lines of the overview under a heading, up to the next unindented line.
std::vector<std::string> OverviewEntries(const std::string& overview, const std::string& heading) {
    std::istringstream in(overview);
    std::vector<std::string> entries;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // The heading has to match the whole line. If it is not there, the result is empty, which
        // the callers have to notice.
        if (line == heading) {
            inside = true;
        } else if (inside && line.rfind("  ", 0) != 0) {
            // A blank line has no indent either and so ends the section too. Entries are indented
            // by exactly two spaces; deeper lines continue a summary and are skipped.
            break;
        } else if (inside && line.size() > 2 && line[2] != ' ') {
            // The entry runs to two spaces in a row (its summary) or the line's end.
            entries.push_back(line.substr(2, line.find("  ", 2) - 2));
        }
    }
    return entries;
}

} // namespace

TEST(CliHelp, TheManualPageHasEveryCommandWithTheSameArguments) {
    ProcessResult help = Cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.empty());
    const std::vector<std::string> synopses = OverviewEntries(help.out, "commands:");
    ASSERT_FALSE(synopses.empty());
    const auto tags = ManualTags();
    ASSERT_TRUE(tags.count("COMMANDS")) << "no manual page at " << KORVI_CLI_MANUAL;
    // Compared as sets, so the order of the commands may differ between the help and the page, but
    // a command or argument missing on either side fails.
    const std::set<std::string> manual(tags.at("COMMANDS").begin(), tags.at("COMMANDS").end());
    EXPECT_EQ(std::set<std::string>(synopses.begin(), synopses.end()), manual);

    // Each command's own help starts with the same usage line.
    for (const std::string& synopsis : synopses) {
        // The command is the first word of its synopsis: "flash [--allow-downgrade] IMAGE" gives
        // flash.
        const std::string name = synopsis.substr(0, synopsis.find(' '));
        ProcessResult one = Cli({name, "--help"});
        EXPECT_EQ(one.exitCode, 0) << name;
        EXPECT_EQ(one.out.substr(0, one.out.find('\n')),
                  "usage: korvi-cli [--port DEVICE] [--trace] " + synopsis);
        // At least three lines, so a command that prints its usage line and little else is caught.
        EXPECT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 2) << name << ": no details";
    }
}

TEST(CliHelp, TheManualPageHasTheSameOptionsAndExitStatuses) {
    ProcessResult help = Cli({"-h"});
    ASSERT_EQ(help.exitCode, 0);
    const auto tags = ManualTags();
    const std::vector<std::string> options = OverviewEntries(help.out, "options:");
    ASSERT_TRUE(tags.count("OPTIONS"));
    const std::set<std::string> manualOptions(tags.at("OPTIONS").begin(), tags.at("OPTIONS").end());
    EXPECT_EQ(std::set<std::string>(options.begin(), options.end()), manualOptions);

    ASSERT_TRUE(tags.count("EXIT STATUS"));
    // If the heading is missing, find gives npos and substr throws, which the test framework
    // reports as a failure.
    const std::string statuses = help.out.substr(help.out.find("Exit status:"));
    for (const std::string& status : tags.at("EXIT STATUS"))
        EXPECT_NE(statuses.find(" " + status + " "), std::string::npos) << status;
    // A status added to or dropped from the manual page has to be changed here too; the loop above
    // would not notice one that is missing from the page.
    EXPECT_EQ(tags.at("EXIT STATUS").size(), 6u);
}

TEST(CliHelp, TheOutputOptionsAndJsonEventsAreDocumentedAlike) {
    ProcessResult help = Cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::vector<std::string> options = OverviewEntries(help.out, "options:");
    for (const char* option : {"--json", "-v, --verbose"})
        EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;

    // The events --json prints: the same names in the overview and the page.
    std::vector<std::string> events;
    // An entry may list the event's fields after its name, so it is cut at the first space. The
    // tags of the manual page must be the bare names.
    for (const std::string& entry :
         OverviewEntries(help.out, "JSON events (--json), each with \"event\" its name:"))
        events.push_back(entry.substr(0, entry.find(' ')));
    const auto tags = ManualTags();
    ASSERT_TRUE(tags.count("JSON OUTPUT"));
    EXPECT_EQ(std::set<std::string>(events.begin(), events.end()),
              std::set<std::string>(tags.at("JSON OUTPUT").begin(), tags.at("JSON OUTPUT").end()));
    // Names the events one by one, because the comparison above would also hold if help and page
    // had lost the same one.
    for (const char* event : {"stage", "progress", "log", "home", "file", "result"})
        EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event;
}

TEST(CliHelp, HelpAndVersionAnswerOnStandardOutput) {
    // Asked for, help is the output; a mistake gets the overview on stderr.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        // The text a stream must start with. An empty string means that the stream must be empty.
        const char* outStart;
        const char* errStart;
    } cases[] = {
        {{"--help"}, 0, "usage: korvi-cli", ""},
        {{"--port", "/dev/null", "-h"}, 0, "usage: korvi-cli", ""},
        {{"flash", "--help"},
         0,
         "usage: korvi-cli [--port DEVICE] [--trace] flash [--allow-downgrade] IMAGE",
         ""},
        {{"label", "--export", "x.csv", "-h"},
         0,
         "usage: korvi-cli [--port DEVICE] [--trace] label",
         ""},
        {{"--version"}, 0, "korvi-cli ", ""},
        {{"frobnicate", "--help"}, 2, "", "usage: korvi-cli"},
        {{"--helpme"}, 2, "", "usage: korvi-cli"},
    };
    for (const auto& c : cases) {
        ProcessResult r = Cli(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << what << ": " << r.out;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << what << ": " << r.err;
        // Every text starts with the empty string, so the prefix checks above prove nothing for an
        // empty expectation and emptiness is checked apart.
        if (*c.outStart == '\0') {
            EXPECT_TRUE(r.out.empty()) << what;
        }
        if (*c.errStart == '\0') {
            EXPECT_TRUE(r.err.empty()) << what;
        }
    }
}
