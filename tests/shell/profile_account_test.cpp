#include "shell/profile_account.h"

#include "platform/ini_file.h"
#include "platform/unicode.h"
#include "shell/settings.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace korvi;

namespace {

// A profile that is no default in any value.
constexpr const char* kOwnValues = "Height=181\nWeight=66\nBirthDay=1990\nGender=女\nChanged=1\n";

struct StoredCase {
    const char* name;
    const char* account; // setting.ini's [User] "Account"; none when null
    const char* session; // session.ini's SocialType and SocialId, "/" between; none when null
    bool taken;          // the stored values are the profile's; else the defaults
};

const StoredCase kStoredCases[] = {
    {"an older file, its account signed in", nullptr, "mobile/10086", true},
    {"an older file, nobody signed in", nullptr, nullptr, true},
    {"the account signed in", "mobile/10086", "mobile/10086", true},
    {"nobody's, nobody signed in", "/", nullptr, true},
    {"another account's", "mobile/20017", "mobile/10086", false},
    {"another social type's, the same id", "weixin/10086", "mobile/10086", false},
    {"an account signed out since", "mobile/10086", nullptr, false},
    {"nobody's, an account signed in", "/", "mobile/10086", false},
};

void WriteFiles(const TempDir& dir, const StoredCase& c) {
    std::ofstream setting(dir / "setting.ini");
    setting << "[User]\n" << kOwnValues;
    if (c.account) setting << "Account=" << c.account << "\n";
    if (c.session) {
        const std::string account = c.session;
        const size_t slash = account.find('/');
        std::ofstream(dir / "session.ini")
            << "[Account]\nName=tester\nToken=t\nSocialType=" << account.substr(0, slash)
            << "\nSocialId=" << account.substr(slash + 1) << "\n";
    }
}

void ExpectValues(const UserProfile& p, const UserProfile& expected) {
    EXPECT_EQ(p.height, expected.height);
    EXPECT_EQ(p.weight, expected.weight);
    EXPECT_EQ(p.birthYear, expected.birthYear);
    EXPECT_EQ(p.gender, expected.gender);
    EXPECT_EQ(p.changed, expected.changed);
}

UserProfile OwnValues() {
    UserProfile p;
    p.height = L"181";
    p.weight = L"66";
    p.birthYear = L"1990";
    p.gender = L"女";
    p.changed = L"1";
    return p;
}

LoginSession SessionOf(const std::string& socialType, const std::string& socialId) {
    LoginSession s;
    s.userName = L"tester";
    s.authToken = "t";
    s.socialType = socialType;
    s.socialId = socialId;
    return s;
}

} // namespace

// The values setting.ini holds are taken only for the account they are of;
// those of an older file, which names none, are the signed-in account's.
// Saved again, the file names the account the profile is now of.
TEST(ProfileAccount, StoredValuesAreTakenOnlyForTheirAccount) {
    for (const StoredCase& c : kStoredCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFiles(dir, c);
        Settings s;
        LoadSettings(s, dir.Path() + "/");
        ExpectValues(s.profile, c.taken ? OwnValues() : UserProfile{});
        EXPECT_TRUE(IsProfileOf(s.profile, s.session));

        ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s, dir.Path() + "/"));
        EXPECT_EQ(ReadIniValue(dir / "setting.ini", L"User", L"Account"),
                  std::wstring(c.session ? AnsiToWide(c.session) : L"/"));
        Settings again;
        LoadSettings(again, dir.Path() + "/");
        ExpectValues(again.profile, s.profile);
    }
}

// A sign-in keeps the profile only for the account it is of; a sign-out
// (a session of nobody) leaves the defaults.
TEST(ProfileAccount, ASessionTakesOnlyItsOwnValues) {
    const struct {
        const char* name;
        LoginSession before, after;
        bool kept;
    } cases[] = {
        {"the same account again", SessionOf("mobile", "10086"), SessionOf("mobile", "10086"),
         true},
        {"another account", SessionOf("mobile", "10086"), SessionOf("mobile", "20017"), false},
        {"another social type", SessionOf("mobile", "10086"), SessionOf("weixin", "10086"), false},
        {"a sign-out", SessionOf("mobile", "10086"), LoginSession{}, false},
        {"a sign-in after nobody's edits", LoginSession{}, SessionOf("mobile", "10086"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserProfile p = OwnValues();
        p.socialType = c.before.socialType;
        p.socialId = c.before.socialId;
        EXPECT_EQ(MakeProfileOf(p, c.after), !c.kept);
        ExpectValues(p, c.kept ? OwnValues() : UserProfile{});
        EXPECT_TRUE(IsProfileOf(p, c.after));
    }
}
