// A link planted at a name the program writes (a temporary file's or a
// file's own) is never written through: the file it points at stays as it
// was. korvi-cli against the simulators, settings through korvi's own code.
#include "cloud/cloudsim_fixture.h"
#include "dock/ringsim_fixture.h"
#include "platform/ini_file.h"
#include "shell/paths.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace korvi;
namespace fs = std::filesystem;

TEST(PlantedLinks, AreNeverWrittenThrough) {
    TempDir home, outside;
    ScopedEnv data("XDG_DATA_HOME", (home.Path() + "/data").c_str());
    RingSim ring({"--file", "51:800", "--file", "52:800", "--file", "53:800"});
    ASSERT_FALSE(ring.Port().empty());
    CloudSim cloud;
    const std::string folder = DataPath();
    Settings s;
    s.session = {L"tester", kTestToken, "mobile", "10086", ""};
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s));
    ASSERT_EQ(StoreSessionToken(kTestToken), SecretResult::Ok);
    ASSERT_TRUE(WriteIniValue(L"Setting", L"Server", cloud.Url(), folder + "setting.ini"));
    ASSERT_TRUE(WriteIniValue(L"Setting", L"Dock", ring.Port(), folder + "setting.ini"));
    fs::create_directories(folder + "A1B2C3D4E5F6");

    auto cli = [](std::vector<std::string> args) {
        args.insert(args.begin(), KORVI_CLI_PATH);
        return [args] {
            ProcessResult run = RunProcess(args);
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        };
    };
    struct Case {
        const char* name; // in the data folder
        std::function<void()> write;
    };
    const Case cases[] = {
        {"A1B2C3D4E5F6/yoki.tmp", cli({"download"})}, // the download's temporary file
        {"upload.zip", cli({"upload"})},              // the archive of an upload
        {"home.dat", cli({"sync"})},                  // a reply of the service
        {"setting.ini", [&] { EXPECT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s)); }},
        {"session.ini", [&] { EXPECT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = outside / "target", link = folder + c.name;
        Touch(target, "someone else's file");
        fs::remove(link);
        fs::create_symlink(target, link);
        c.write();
        EXPECT_EQ(ReadFile(target), "someone else's file");
        std::error_code ec;
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link, ec))) << "still the planted link";
    }
    // The files came whole all the same: downloaded, then uploaded.
    EXPECT_EQ(cloud.Received("51.dat").size(), 812u);
    EXPECT_EQ(cloud.Received("52.dat").size(), 812u);
}
