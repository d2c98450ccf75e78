// The sign-in token lives in the Secret Service and nowhere else: not in a
// file the program wrote (data folder, settings, log, the XDG folders of a
// private HOME), not in korvi-cli's output (--trace and KORVI_DEBUG=1
// included), and not in any request to a host other than the configured
// service. Run inside a private D-Bus session with GNOME Keyring
// (tests/with-keyring.sh). The files the program writes are the user's
// alone: 0600 in 0700 folders.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "platform/ini_file.h"
#include "shell/log_file.h"
#include "shell/paths.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// Distinctive, so a match can only be the token.
const std::string kToken = "kv7-LEAK-CHECK-c0ffee-9d2e41";

// The forms the token could take in a file: as it is, and as UTF-16LE (the
// INI files).
std::vector<std::string> TokenForms() {
    std::string wide;
    for (char c : kToken) {
        wide += c;
        wide += '\0';
    }
    return {kToken, wide};
}

bool HoldsToken(const std::string& bytes) {
    for (const std::string& form : TokenForms())
        if (bytes.find(form) != std::string::npos) return true;
    return false;
}

// Every regular file under folder, links not followed.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path().string());
    return files;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TokenLeakTest : public testing::Test {
protected:
    TokenLeakTest() {
        for (const char* dir : {"/.config", "/.cache", "/.local/state"})
            fs::create_directories(home_.Path() + dir);
    }
    std::string DataFolder() const { return home_.Path() + "/.local/share/korvi/"; }

    // Signs in the way korvi does: the session's names in session.ini, the
    // token in the Secret Service; the service and the dock in setting.ini.
    void SignIn(const CloudSim& cloud, const std::string& dock) {
        Settings s;
        s.session = {L"tester", kToken, "mobile", "10086", ""};
        ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s));
        ASSERT_EQ(StoreSessionToken(kToken), SecretResult::Ok);
        const std::string setting = DataPath("setting.ini");
        ASSERT_TRUE(WriteIniValue(L"Setting", L"Server", cloud.Url(), setting));
        ASSERT_TRUE(WriteIniValue(L"Setting", L"Dock", dock, setting));
    }
    ProcessResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), KORVI_CLI_PATH);
        ProcessResult run = RunProcess(std::move(args));
        EXPECT_FALSE(HoldsToken(run.out)) << run.out;
        EXPECT_FALSE(HoldsToken(run.err)) << run.err;
        return run;
    }

    TempDir home_;
    ScopedEnv homeEnv_{"HOME", home_.Path().c_str()};
    ScopedEnv dataEnv_{"XDG_DATA_HOME", nullptr};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv cacheEnv_{"XDG_CACHE_HOME", nullptr};
    ScopedEnv stateEnv_{"XDG_STATE_HOME", nullptr};
};

TEST_F(TokenLeakTest, TheTokenGoesOnlyToTheServiceAndIntoNoFile) {
    // A file for each sync: a ring of its own each time, as one sync empties
    // the ring it meets.
    RingSim ring({"--file", "31:2500"});
    ASSERT_FALSE(ring.Port().empty());
    uint32_t next = 32;
    CloudSim elsewhere({"--host", "127.0.0.2", "--token", kToken});
    const std::vector<std::string> service = {"--token", kToken, "--redirect-to", elsewhere.Url()};
    auto withFault = [&](const char* fault) {
        std::vector<std::string> options = service;
        options.insert(options.end(), {"--fault", fault});
        return options;
    };

    {
        // A whole sync, every byte to the ring traced and the debug output on.
        CloudSim cloud(service);
        SignIn(cloud, ring.Port());
        ScopedEnv debug("KORVI_DEBUG", "1");
        ProcessResult run = Cli({"--trace", "sync"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("> "), std::string::npos); // the trace was on
        EXPECT_NE(run.out.find("home: 心率 72 bpm\n"), std::string::npos) << run.out;

        // The token went out, only to the configured service.
        const std::string requests = cloud.WholeRequests();
        EXPECT_TRUE(HoldsToken(requests));
        const std::string host = "\nHost: " + cloud.Url().substr(std::string("http://").size());
        size_t count = 0;
        for (size_t at = requests.find("=== "); at != std::string::npos; ++count) {
            const size_t next = requests.find("\n=== ", at);
            const std::string entry =
                requests.substr(at, next == std::string::npos ? next : next - at);
            EXPECT_NE(entry.find(host), std::string::npos) << entry;
            at = next == std::string::npos ? next : next + 1;
        }
        EXPECT_GE(count, 2u); // the upload and the home summary at least
    }
    for (const char* fault : {"redirect", "redirect@/getJsonAppHome", "500", "not-json", "cut"}) {
        SCOPED_TRACE(fault);
        CloudSim cloud(withFault(fault));
        RingSim one({"--file", std::to_string(next++) + ":2500"});
        ASSERT_FALSE(one.Port().empty());
        SignIn(cloud, one.Port());
        ProcessResult sync = Cli({"sync"});
        EXPECT_NE(sync.out.find("status: "), std::string::npos) << sync.out;
        EXPECT_TRUE(HoldsToken(cloud.WholeRequests()));
    }
    EXPECT_EQ(elsewhere.WholeRequests(), "");
    EXPECT_EQ(elsewhere.Requests(), "");

    // The token is still where it belongs.
    Settings s;
    LoadSettings(s);
    EXPECT_EQ(LookupSessionToken(s), SecretResult::Ok);
    EXPECT_EQ(s.session.authToken, kToken);

    // No file of the program's holds it: the private HOME (data folder,
    // settings, XDG folders) and korvi-cli's log, where there is one.
    std::vector<std::string> files = FilesUnder(home_.Path());
    EXPECT_GE(files.size(), 4u);
    const std::string log = LogFilePathFor(KORVI_CLI_PATH);
    if (fs::exists(log)) files.push_back(log);
    for (const std::string& file : files)
        EXPECT_FALSE(HoldsToken(ReadFile(file))) << file;

    // Every file in the data folder is the user's alone, in folders of the
    // user's alone.
    EXPECT_EQ(ModeOf(DataFolder()), 0700u);
    std::vector<std::string> written;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(DataFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string path = it->path().string();
        written.push_back(it->path().filename().string());
        EXPECT_EQ(ModeOf(path), it->is_directory() ? 0700u : 0600u) << path;
    }
    // No upload archive is left behind.
    for (const std::string& name : written) EXPECT_EQ(name.find(".zip"), std::string::npos) << name;
    // The last syncs' uploads failed: data files are still there.
    EXPECT_EQ(FilesUnder(DataFolder() + "A1B2C3D4E5F6").size(), 3u);
    for (const char* name :
         {"setting.ini", "session.ini", "home.dat", "journal.db", "A1B2C3D4E5F6"})
        EXPECT_NE(std::find(written.begin(), written.end(), name), written.end()) << name;
}
