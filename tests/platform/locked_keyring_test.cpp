// A sign-in whose token sits in a locked keyring is told apart from none:
// the lookup, the probe, korvi-cli's commands and doctor say "locked", and
// nothing is unlocked behind the user's back. Run inside a private D-Bus
// session with GNOME Keyring (tests/with-keyring.sh); the login keyring is
// locked once, before the first case, and stays so.
#include "cli/cli_texts.h"
#include "cloud/cloudsim_fixture.h"
#include "keyring_lock.h"
#include "platform/secret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

const char kToken[] = "kv7-locked-keyring-token";

// The program's own schema, so the session collection's item is found as its own.
const SecretSchema* KorviSchema() {
    static const SecretSchema schema = {
        "org.korvi.AuthToken",
        SECRET_SCHEMA_NONE,
        {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

std::string Replaced(std::string text, const std::string& mark, const std::string& with) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), with);
    return text;
}

// A data folder whose user's token is in the login keyring, and another
// whose token is in the session collection (never locked).
class LockedKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        cloud_ = new CloudSim;
        fs::create_directories(Folder());
        std::ofstream(Folder() + "setting.ini")
            << "[Setting]\nServer=" << cloud_->Url() << "\nLanguage=en\n";
        std::ofstream(Folder() + "session.ini")
            << "[Account]\nName=tester\nSocialType=mobile\nSocialId=10086\n";
        ASSERT_EQ(StoreSecret(Folder(), kToken), SecretResult::Ok);
        ASSERT_TRUE(secret_password_store_sync(KorviSchema(), SECRET_COLLECTION_SESSION,
                                               "korvi sign-in", kToken, nullptr, nullptr, "folder",
                                               OpenFolder().c_str(), nullptr));
        ASSERT_TRUE(LockCollection(SECRET_COLLECTION_DEFAULT));
    }
    static void TearDownTestSuite() {
        delete cloud_;
        delete dir_;
    }
    static std::string Folder() { return dir_->Path() + "/korvi/"; }
    static std::string OpenFolder() { return dir_->Path() + "/open/"; }

    static TempDir* dir_;
    static CloudSim* cloud_;
};

TempDir* LockedKeyring::dir_ = nullptr;
CloudSim* LockedKeyring::cloud_ = nullptr;

TEST_F(LockedKeyring, TheLookupAndTheProbeTellALockedItemFromAMissingOne) {
    struct Case {
        std::string folder;
        SecretResult lookup;
        bool stored;
        bool locked;
    };
    const Case cases[] = {
        {Folder(), SecretResult::Locked, true, true},
        {OpenFolder(), SecretResult::Ok, true, false},
        {dir_->Path() + "/nobody/", SecretResult::NotFound, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string token;
        EXPECT_EQ(LookupSecret(c.folder, token), c.lookup);
        EXPECT_EQ(token, c.lookup == SecretResult::Ok ? kToken : "");
        const SecretServiceState state = ProbeSecretService(c.folder);
        EXPECT_TRUE(state.reachable);
        EXPECT_EQ(state.secretStored, c.stored);
        EXPECT_EQ(state.locked, c.locked);
    }
    // Neither opened the keyring.
    EXPECT_TRUE(ProbeSecretService(Folder()).locked);
}

TEST_F(LockedKeyring, TheUnlockSaysWhetherTheItemIsUnlockedNow) {
    EXPECT_TRUE(UnlockSecret(OpenFolder())) << "not locked: no prompt needed";
    EXPECT_FALSE(UnlockSecret(dir_->Path() + "/nobody/")) << "nothing to unlock";
    // The service's prompt cannot show without a display (the test's
    // environment has none): it is dismissed, and the item stays locked.
    EXPECT_FALSE(UnlockSecret(Folder()));
    EXPECT_TRUE(ProbeSecretService(Folder()).locked);
}

TEST_F(LockedKeyring, CloudCommandsFailWithTheLockedLineNeverNotSignedIn) {
    ScopedEnv xdg("XDG_DATA_HOME", dir_->Path().c_str());
    const std::string line =
        "korvi-cli: " +
        Replaced(
            Replaced(CliTextIn(CliTextId::SessionTokenLocked, Language::English), "%1", "tester"),
            "%2", Folder()) +
        "\n";
    const ProcessResult run = RunProcess({KORVI_CLI_PATH, "upload"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, line);
    EXPECT_EQ(run.out.find(CliTextIn(CliTextId::NotSignedIn, Language::English)), std::string::npos)
        << run.out;
    EXPECT_EQ(cloud_->Requests(), "") << "no request without the token";
}

TEST_F(LockedKeyring, DoctorSaysTheSecretServiceHoldsTheSignInLocked) {
    ScopedEnv xdg("XDG_DATA_HOME", dir_->Path().c_str());
    const ProcessResult run = RunProcess({KORVI_CLI_PATH, "doctor"});
    const std::string line =
        "FAIL  Secret Service: " + CliTextIn(CliTextId::SecretServiceLocked, Language::English) +
        "; fix: " + CliTextIn(CliTextId::SecretServiceLockedFix, Language::English);
    EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 1);
}

} // namespace
