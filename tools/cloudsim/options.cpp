/*
 * Turns the command line into the Options object that the rest of the simulator reads.
 * ParseOptions walks the arguments once, left to right; a small lambda inside it fetches the value
 * of an option that takes one and moves the walk past it. Options that name a kind are checked
 * against fixed lists through OneOf, so code that later branches on such a kind can rely on it
 * being a listed one. An unknown option, an unlisted kind or a missing value puts the usage text
 * on standard error, and the program then ends with status 2.
 */
#include "tools/cloudsim/options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace cloudsim {

namespace {

// The kinds --fault accepts. Faulted in service.cpp compares against the same spellings and treats
// whatever its other branches don't match as "redirect", so a kind added here needs its own branch
// there, or it would answer with a redirect.
const char* const kFaultKinds[] = {"500",  "503",      "404",  "cut",      "hang", "silent",
                                   "drip", "not-json", "huge", "redirect", "empty"};

// Taking the array by reference lets the compiler deduce N, so a list can grow without a separate
// count. The comparison goes through std::string, so it is by content, exact and case-sensitive:
// "Cut" does not match "cut".
template <size_t N> bool OneOf(const std::string& value, const char* const (&names)[N]) {
    for (const char* name : names)
        if (value == name) return true;
    return false;
}

// The adjacent literals join into one string, so each line carries its own \n. It is printed with
// fputs, not as a format string, so a percent sign in it would need no doubling.
const char kUsage[] =
    "usage: cloudsim [options]\n"
    "  --port N              port on 127.0.0.1 (default: any free one)\n"
    "  --token TEXT          the test account's token (default korvi-test-token)\n"
    "  --invalid-token       refuse every token (InvalidToken, errorCode 1025)\n"
    "  --home-error N        answer the home summary with errorCode N (1025, 1030)\n"
    "  --upload-fails        answer uploads with a failure\n"
    "  --upload-extra NAME   add NAME to the upload reply's list (repeatable)\n"
    "  --upload-dir DIR      keep the files of each received archive in DIR\n"
    "  --home-value-hex HEX  the home summary's first value (steps) as these bytes\n"
    "  --upload-log FILE     append a line for every file of every received archive:\n"
    "                        device, name, size and a digest of its bytes (FNV-1a, 64\n"
    "                        bits, hex), so that a file received twice shows\n"
    "  --rom-version N       the ROM version offered (default 41)\n"
    "  --rom-info KIND       what /getRomUrl answers:\n"
    "                          ok              hardware korvi, the package, the version (default)\n"
    "                          no-url          an empty romUrl\n"
    "                          other-hardware  hardwareVersion korvi2\n"
    "                          bad-version     softwareVersion \"4x1\"\n"
    "                          other-host      the package by plain http from another\n"
    "                                          origin (this service as localhost)\n"
    "  --rom-package KIND    what /rom/korvi_N.zip holds; each image is an application\n"
    "                        image of version N: 4096 words of noise, more than 10240\n"
    "                        bytes compressed, unless said otherwise:\n"
    "                          ok            korvi_N.bin (default)\n"
    "                          largest       korvi_N.bin of 65523 words, a whole image\n"
    "                          climb         the image named ../korvi_N.bin\n"
    "                          absolute      the image named /tmp/korvi_N.bin\n"
    "                          symlink       korvi_N.bin marked a symbolic link\n"
    "                          largest       korvi_N.bin of 65535 words, the largest image\n"
    "                          oversized     korvi_N.bin of 262145 bytes, more than a whole image\n"
    "                          small         korvi_N.bin of 10240 compressed bytes or fewer\n"
    "                          text-and-BIN  readme.txt, then the image as KORVI_N.BIN\n"
    "                          not-zip       a text that is no ZIP archive\n"
    "                          huge          16 MiB and one byte of zeros, streamed\n"
    "  --cut-replies         replies say \"200 OK\" and their length, send half, then\n"
    "                        drop the connection (home, profile, upload, ROM, head image)\n"
    "  --upload-delay MS     answer uploads this late\n"
    "  --login-reply KIND    the login page's reply: ok, error, no-token (default ok)\n"
    "  --login-at-once       the login page calls AppCall while it loads\n"
    "  --login-elsewhere     the login page sends the user to another origin\n"
    "                        (localhost instead of 127.0.0.1), which calls AppCall\n"
    "  --login-rewrite       the login page, once loaded, replaces its document with\n"
    "                        document.open() and writes the form anew\n"
    "  --profile-height TEXT the height of the user profile (default 175)\n"
    "  --profile-age N       the \"age\" of the profile reply and the \"showAge\" of the\n"
    "                        login reply, as the service sends them: an age or a year,\n"
    "                        any number (default 30)\n"
    "  --profile-hold FILE   /getUserProfiles answers only once FILE does not exist\n"
    "                        (at most 120 s late): a slow reply the test lets go\n"
    "  --second-account      a second account: token korvi-second-token, uid 20017,\n"
    "                        user 第二用户, profile height 160, weight 52, age 41, sex 1,\n"
    "                        8000 steps less in its home summary; its login reply is\n"
    "                        handed over when the login form's phone is 13900000000\n"
    "                        (the first account's is 13800000000)\n"
    "  --second-account-without-profile\n"
    "                        the second account as above, of which the service holds\n"
    "                        no profile (a new account): its login reply and\n"
    "                        /getUserProfiles carry no height, weight, age or sex\n"
    "                        until a profile is sent to /UserProfiles\n"
    "  --log FILE            log every request to FILE\n"
    "  --request-log FILE    append every request whole to FILE: \"=== METHOD TARGET\",\n"
    "                        its headers, an empty line, its body and each form part\n"
    "  --page-cache-control VALUE\n"
    "                        the web pages (health, community, detail) come with\n"
    "                        \"Cache-Control: VALUE\"\n"
    "  --page-frame URL      the web pages hold URL in a frame (id \"frame\"); SERVER\n"
    "                        in it is this service, OTHER this service as localhost\n"
    "                        (another origin), e.g. OTHER/test/popup?how=auto&to=...\n"
    "  --head-url URL        the accounts' picture address (\"headurl\" of the login\n"
    "                        reply and /getUserProfiles), e.g. a host that never\n"
    "                        answers (default: this service's /head.png)\n"
    "  --host ADDRESS        listen on this loopback address (default 127.0.0.1)\n"
    "  --fault KIND[@PATH]   the replies on PATH (every path without it) go wrong;\n"
    "                        repeatable:\n"
    "                          500, 503   that status with an HTML error page\n"
    "                          404        404 Not Found with an HTML page\n"
    "                          cut        the whole length announced, half the body\n"
    "                                     sent, then the connection closed\n"
    "                          hang       status line and headers, then nothing\n"
    "                          silent     the request taken in, then nothing at all,\n"
    "                                     not even a status line\n"
    "                          drip       status line and headers, then one byte\n"
    "                                     every 50 ms, the body never whole\n"
    "                          not-json   200 OK with an HTML page\n"
    "                          huge       200 OK with the reply padded to 24 MiB\n"
    "                          redirect   307 to --redirect-to's address, same target\n"
    "                          empty      200 OK, a JSON content type, an empty body\n"
    "  --redirect-to URL     the base address the \"redirect\" fault sends clients to\n";

} // namespace

// Writes straight into o as it goes, so after a false return o may hold the options read before
// the bad one; main uses it only on true. Fields whose option is not given keep the defaults set
// in options.h.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Captures i by reference: taking a value also advances the loop, so the value is not read
        // again as an option. The next argument is taken as it stands, even if it begins with
        // "--". Call it once per value, since each call consumes one more argument.
        auto value = [&]() -> std::string {
            // The lambda returns a string and has no way to report failure to the loop, so a
            // missing value ends the process here, with the same status 2 that main returns when
            // parsing fails.
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        // Plain switches don't call value(), so they consume one argument, the others two. When an
        // option is repeated, a single field keeps the last value, while --upload-extra and
        // --fault append to their lists.
        if (arg == "--port")
            o.port = std::stoi(value());
        else if (arg == "--token")
            o.token = value();
        else if (arg == "--invalid-token")
            o.invalidToken = true;
        else if (arg == "--home-error")
            o.homeError = std::stoi(value());
        else if (arg == "--upload-fails")
            o.uploadFails = true;
        else if (arg == "--upload-extra")
            o.uploadExtraNames.push_back(value());
        else if (arg == "--upload-dir")
            o.uploadDir = value();
        else if (arg == "--upload-log")
            o.uploadLog = value();
        else if (arg == "--home-value-hex") {
            // Any bytes: control characters escaped as JSON has them, the
            // others (invalid UTF-8 too) as they are.
            const std::string hex = value();
            // The field starts out as "8230"; without clearing it the decoded bytes would be added
            // after those digits.
            o.stepsValue.clear();
            // Two hex digits make one byte, so "3132" gives the text "12". The test on i + 1 means
            // a leftover single digit at the end is ignored, and an empty argument leaves an empty
            // value.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                // Unsigned, so that bytes from 0x80 up don't turn negative and fall under the c <
                // 0x20 test below, which would escape them instead of passing them on raw.
                const auto c =
                    static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16));
                // The escape takes seven bytes: a backslash, the u, four digits and the
                // terminating zero.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                o.stepsValue += c < 0x20 || c == '"' || c == '\\'
                                    ? std::string(escaped)
                                    : std::string(1, static_cast<char>(c));
            }
        } else if (arg == "--rom-version")
            o.romVersion = std::stoi(value());
        else if (arg == "--log")
            o.log = value();
        else if (arg == "--cut-replies")
            o.cutReplies = true;
        else if (arg == "--upload-delay")
            o.uploadDelayMs = std::stoi(value());
        else if (arg == "--login-reply")
            o.loginReply = value();
        else if (arg == "--login-at-once")
            o.loginAtOnce = true;
        else if (arg == "--login-elsewhere")
            o.loginElsewhere = true;
        else if (arg == "--login-rewrite")
            o.loginRewrite = true;
        else if (arg == "--profile-height")
            o.profileHeight = value();
        else if (arg == "--profile-age")
            o.profileAge = std::stoi(value());
        else if (arg == "--profile-hold")
            o.profileHold = value();
        else if (arg == "--second-account")
            o.secondAccount = true;
        else if (arg == "--second-account-without-profile")
            o.secondAccount = o.secondNoProfile = true;
        else if (arg == "--request-log")
            o.requestLog = value();
        else if (arg == "--page-cache-control")
            o.pageCacheControl = value();
        else if (arg == "--page-frame")
            o.pageFrame = value();
        else if (arg == "--head-url")
            o.headUrl = value();
        else if (arg == "--host")
            o.host = value();
        else if (arg == "--redirect-to")
            o.redirectTo = value();
        else if (arg == "--fault") {
            const std::string text = value();
            // Splits at the first '@': "cut@/head.png" gives kind "cut" and path "/head.png".
            // Without one, at is npos, substr(0, npos) yields the whole text as the kind, and the
            // empty path makes the fault apply to all paths.
            const size_t at = text.find('@');
            Fault fault{text.substr(0, at), at == std::string::npos ? "" : text.substr(at + 1)};
            // Checked after the path is split off, as the lists hold bare kinds.
            if (!OneOf(fault.kind, kFaultKinds)) {
                std::fputs(kUsage, stderr);
                return false;
            }
            // The order given is kept and matters, because Faulted uses the first entry that fits.
            // A fault for one path has to come before one without a path, or the general one hides
            // it.
            o.faults.push_back(fault);
        } else if (arg == "--rom-info") {
            // Stored before it is checked; that does no harm because a false return makes main
            // stop before a Service is built.
            o.romInfo = value();
            if (!OneOf(o.romInfo, kRomInfos)) {
                std::fputs(kUsage, stderr);
                return false;
            }
        } else if (arg == "--rom-package") {
            // The accepted kinds sit in options.h beside the field, unlike the fault kinds, which
            // are private to this file.
            o.romPackage = value();
            if (!OneOf(o.romPackage, kRomPackages)) {
                std::fputs(kUsage, stderr);
                return false;
            }
        } else {
            // Reached by anything not matched above, stray words included, so a misspelt option
            // stops the start instead of being ignored.
            std::fputs(kUsage, stderr);
            return false;
        }
    }
    return true;
}

} // namespace cloudsim
