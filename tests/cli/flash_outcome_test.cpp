// korvi-cli flash against rings whose update does not take: the ring comes
// back with its old firmware (announced or not), stays in its boot loader.
// Only a ring that reports the image's version is an update.
#include "cli_fixture.h"
#include "tools/common/rom_image.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

std::string WriteImage(const std::string& path, const std::vector<uint8_t>& image) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return path;
}

// The last line of a text without its newline.
std::string LastLine(const std::string& text) {
    const std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    const size_t start = trimmed.rfind('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// The last --json event of the output.
Json::Value LastEvent(const std::string& out) {
    Json::Value value;
    const std::string line = LastLine(out);
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors))
        << line << " " << errors;
    return value;
}

} // namespace

class FlashOutcomeTest : public DockTest {
protected:
    ProcessResult OnSim(std::vector<std::string> args) {
        args.insert(args.begin(), {KORVI_CLI_PATH, "--port", sim_->Port()});
        return RunProcess(std::move(args));
    }
    TempDir files_;
};

TEST_F(FlashOutcomeTest, AnUpdateThatDidNotTakeFails) {
    struct Case {
        const char* name;
        std::vector<std::string> ring;
        bool json;
        int code;
        std::string failure; // the last line of standard error, or --json's "error"
        std::string info;    // korvi-cli info afterwards
    };
    const std::string oldVersion = "戒指重启后运行的是版本 17，不是固件文件的版本 20："
                                   "这次升级没有生效；请把戒指留在充电座中，再运行同样的 flash";
    const std::string oldInfo = "name: korvi\nversion: 17\nring: 1\nmode: BBBB\n";
    const Case cases[] = {
        {"old version, announced", {"--restart-old-version"}, false, 1, oldVersion, oldInfo},
        {"old version, announced, --json", {"--restart-old-version"}, true, 1, oldVersion, oldInfo},
        // Waits out the restart's whole deadline before it asks the ring.
        {"old version, not announced",
         {"--restart-old-version", "--no-announcement"},
         false,
         1,
         oldVersion,
         oldInfo},
        {"still in the boot loader",
         {"--stuck-in-boot-loader"},
         false,
         5,
         "%1 上的戒指重启后仍停在引导程序中，新固件没有启动；请把戒指留在充电座中，再运行同样的 "
         "flash：引导程序会重新接收固件",
         ""},
    };
    const std::string image = WriteImage(files_ / "app.rom", ringsim::BuildRomImage(0x29, 512));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--version", "35"};
        options.insert(options.end(), c.ring.begin(), c.ring.end());
        StartSim(options);
        std::vector<std::string> args{"flash", image};
        if (c.json) args.insert(args.begin(), "--json");
        const ProcessResult run = OnSim(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        std::string failure = c.failure;
        if (const size_t at = failure.find("%1"); at != std::string::npos)
            failure.replace(at, 2, sim_->Port());
        if (c.json) {
            const Json::Value result = LastEvent(run.out);
            EXPECT_EQ(result["event"].asString(), "result");
            EXPECT_EQ(result["code"].asInt(), c.code);
            EXPECT_EQ(result["exit"].asInt(), 1);
            EXPECT_EQ(result["error"].asString(), failure);
        } else {
            EXPECT_EQ(run.out,
                      c.code == 1 ? "result: 1 失败！\n" : "result: 5 读取数据发生异常！\n");
            EXPECT_EQ(LastLine(run.err), "korvi-cli: " + failure) << run.err;
        }
        // The whole image went out: the ring itself did not take it.
        EXPECT_EQ(sim_->ReadState()["restarts"], "1");
        if (!c.info.empty()) {
            EXPECT_EQ(OnSim({"info"}).out, c.info);
        }
    }
}
