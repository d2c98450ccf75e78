#include "lock_waiter.h"
#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace korvi;

namespace {

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller reads it. Binary mode keeps the BOM and line ends as given, and an
// existing file is replaced.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// UTF-16LE with BOM, as the program writes its files.
std::string Utf16(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    // Each character gives two bytes, low byte first: 女 (U+5973) becomes 73 59. Nothing above
    // U+FFFF fits, so a caller has to supply the surrogate pair of such a character itself.
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    // The BOM always leads the result. A caller looking for text in the middle of a file, or
    // joining pieces, cuts it off with substr(2).
    return bytes;
}

} // namespace

TEST(IniFile, RoundTripAsUtf16WithBom) {
    TempDir dir;
    const std::string path = dir / "setting.ini";
    ASSERT_TRUE(WriteIniValue(L"User", L"Gender", L"女", path));
    ASSERT_TRUE(WriteIniValue(L"User", L"Height", std::string("180"), path));
    ASSERT_TRUE(WriteIniValue(L"Clock", L"Clock1", L"7.30.30.159", path));
    ASSERT_TRUE(WriteIniValue(L"user", L"GENDER", L"男", path)); // same key, other case
    ASSERT_TRUE(WriteIniValue(L"Skin", L"Value", L"1;bg \U0001F600.png", path));
    // The second write to Gender replaced the value in place and kept the section and key as first
    // spelled. U+1F600 is the surrogate pair D83D DE00, stored as 3D D8 00 DE; the explicit length
    // 4 is needed because the zero byte would otherwise end the literal after two bytes.
    EXPECT_EQ(ReadFile(path),
              Utf16(L"[User]\r\nGender=男\r\nHeight=180\r\n[Clock]\r\nClock1=7.30.30.159\r\n"
                    L"[Skin]\r\nValue=1;bg ") +
                  std::string("\x3D\xD8\x00\xDE", 4) + Utf16(L".png\r\n").substr(2));
    // Reading ignores case just as writing does.
    EXPECT_EQ(ReadIniValue(path, L"USER", L"gender"), L"男");
    EXPECT_EQ(ReadIniValue(path, L"Skin", L"Value"), L"1;bg \U0001F600.png");
    // The fallback is returned both for a missing key and, on the next line, for a missing file.
    EXPECT_EQ(ReadIniValue(path, L"User", L"Weight", L"70"), L"70");
    EXPECT_EQ(ReadIniValue(dir / "missing.ini", L"User", L"Weight", L"70"), L"70");
    // A missing folder makes the write fail; it is not created on the way.
    EXPECT_FALSE(WriteIniValue(L"A", L"B", L"C", dir / "no-folder/x.ini"));
}

TEST(IniFile, ReadsUtf8AndKeepsOtherLines) {
    TempDir dir;
    const std::string path = dir / "setting.ini";
    // Everything here differs from what the program writes itself: UTF-8 with a BOM, bare line
    // feeds, a comment line, an empty line, and blanks around a key and its value.
    Write(path, "\xEF\xBB\xBF; written by hand\n[Setting]\n  Server = http://h:1  "
                "\nDock=/dev/pts/3\n\n[Zebar]\nPRNS=A1R1\n");
    // The blanks around the key and after the value are dropped, so the address ends at the 1.
    EXPECT_EQ(ReadIniValue(path, L"Setting", L"Server"), L"http://h:1");
    // Writing one key rewrites the whole file in another encoding, so the keys checked below
    // survive only if they were read and converted correctly first.
    ASSERT_TRUE(WriteIniValue(L"Setting", L"Image", L"/tmp/固件.rom", path));
    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    EXPECT_EQ(ini.Get(L"Setting", L"Dock"), L"/dev/pts/3");
    EXPECT_EQ(ini.Get(L"Setting", L"Image"), L"/tmp/固件.rom");
    EXPECT_EQ(ini.Get(L"Zebar", L"PRNS"), L"A1R1");
    EXPECT_EQ(ReadFile(path).substr(0, 2), "\xFF\xFE"); // rewritten as UTF-16
}

TEST(IniFile, EveryValueReadsBackAsItWasSet) {
    // Stored raw, many of these would come back changed: line breaks would end the value early,
    // outer blanks would be trimmed, and quotes or backslashes could be taken for the file's own
    // escaping.
    const std::wstring values[] = {
        L"170\r\n[Setting]\r\nServer=http://elsewhere.example", // a text that would add keys
        L"line one\nline two",
        L"  padded\t",
        L"\"quoted\"",
        L"back\\slash \\n not a break",
        L"bell\a and \x7f",
        L"UI\\bk.png",
        L"\"",
        L"",
    };
    TempDir dir;
    const std::string path = dir / "setting.ini";
    for (const std::wstring& value : values) {
        SCOPED_TRACE(WideToUtf8(value));
        ASSERT_TRUE(WriteIniValue(L"User", L"Height", value, path));
        // The fallback "none" tells an empty stored value from a missing key: the last entry must
        // read back as empty, not as "none".
        EXPECT_EQ(ReadIniValue(path, L"User", L"Height", L"none"), value);
        // Had the first value's line breaks reached the file as they are, it would now hold a
        // [Setting] section and this read would return the address in it.
        EXPECT_EQ(ReadIniValue(path, L"Setting", L"Server", L"none"), L"none");
    }
    // Plain values are stored as they are, so files stay readable by hand.
    ASSERT_TRUE(WriteIniValue(L"Skin", L"Value", L"1;UI\\bk.png", path));
    // The backslash alone brings no quoting or escaping. The expected text includes the line end,
    // so nothing may follow the value either.
    EXPECT_NE(ReadFile(path).find(Utf16(L"Value=1;UI\\bk.png\r\n").substr(2)), std::string::npos);
}

TEST(Settings, AProfileTextCannotRewriteTheServer) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    // A server has to be in the file beforehand, so that a height that broke out of its line would
    // have something to override.
    Write(folder + "setting.ini", "[Setting]\nServer=http://service.example\n");
    Settings s;
    LoadSettings(s, folder);
    s.profile.height = L"170\r\n[Setting]\r\nServer=http://elsewhere.example";
    // Written raw, this would put a Changed=1 line into the section of the profile keys. The load
    // below must still give the default "0".
    s.profile.weight = L"70\nChanged=1";
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s, folder));
    Settings loaded;
    LoadSettings(loaded, folder);
    // The server is unchanged, and both texts come back with their line breaks as part of the
    // value.
    EXPECT_EQ(loaded.serverBaseUrl, "http://service.example");
    EXPECT_EQ(loaded.profile.height, s.profile.height);
    EXPECT_EQ(loaded.profile.weight, s.profile.weight);
    EXPECT_EQ(loaded.profile.changed, L"0");
}

TEST(Settings, DefaultsOfAnEmptyFolder) {
    TempDir dir;
    Settings s;
    // The folder exists but holds neither setting.ini nor session.ini, so what follows comes from
    // defaults alone.
    LoadSettings(s, dir.Path() + "/");
    EXPECT_EQ(s.profile.height, L"170");
    EXPECT_EQ(s.profile.weight, L"70");
    EXPECT_EQ(s.profile.birthYear, L"1982");
    EXPECT_EQ(s.profile.gender, L"男");
    EXPECT_EQ(s.profile.changed, L"0");
    // The default alarm is midnight with the flags at 0; the third field is 30 even here.
    EXPECT_EQ(FormatAlarmText(s.alarms.records[0]), "0.0.30.0");
    EXPECT_TRUE(s.alarms.AllReadable()); // missing is the default, not unreadable
    EXPECT_EQ(s.serverBaseUrl, kDefaultServerBaseUrl);
    EXPECT_EQ(s.dockPath, "");
    // -1 stands for no skin value, the same result ParseSkinValue gives for an empty text.
    EXPECT_EQ(s.skin.skinKind, -1);
    EXPECT_EQ(s.skin.listTransparency, 130);
    EXPECT_FALSE(s.skin.windowTransparencyOn);
    EXPECT_EQ(s.label.labelLine1, "B330,10,0,1,1,2,40,N,");
    EXPECT_EQ(s.label.labelLine2, "A340,55,0,2,1,1,N,");
    EXPECT_EQ(s.label.serialPrefix, "A1R1");
    EXPECT_EQ(s.label.serialCounter, 0);
    EXPECT_EQ(s.label.printer, "/dev/usb/lp0");
    EXPECT_FALSE(s.label.showButton);
    EXPECT_FALSE(s.session.IsLoggedIn());
}

TEST(Settings, ValuesOfTheFiles) {
    TempDir dir;
    Write(
        dir / "setting.ini",
        Utf16(L"[User]\r\nHeight=182\r\nGender=女\r\nChanged=1\r\n[Clock]\r\nClock1=7.30.30.159\r\n"
              L"Clock2=300.5\r\n[Setting]\r\nServer=http://127.0.0.1:9\r\nDock=/dev/pts/7\r\n"
              L"Image=/home/u/fw.rom\r\n[Skin]\r\nValue=0;4293519849;x\r\nListTrans=90\r\n"
              L"SkinTrans=200\r\n[Zebar]\r\nNumber=17\r\nPRNS=B2\r\nDevice=zebra-gk420\r\n"
              L"Show=1\r\n"));
    Settings s;
    LoadSettings(s, dir.Path() + "/");
    EXPECT_EQ(s.profile.height, L"182");
    EXPECT_EQ(s.profile.gender, L"女");
    EXPECT_EQ(s.profile.changed, L"1");
    EXPECT_EQ(FormatAlarmText(s.alarms.records[0]), "7.30.30.159");
    EXPECT_FALSE(s.alarms.Readable(1)); // no byte of it is taken for the ring
    // "300.5" has two fields where an alarm has four. The text is kept in unreadable while the
    // record holds the default alarm.
    EXPECT_EQ(s.alarms.unreadable[1], "300.5");
    EXPECT_EQ(FormatAlarmText(s.alarms.records[1]), "0.0.30.0");
    // Clock3 is not in the file. Missing counts as readable and gives the default, unlike Clock2,
    // which is there but is no alarm.
    EXPECT_TRUE(s.alarms.Readable(2));
    EXPECT_EQ(FormatAlarmText(s.alarms.records[2]), "0.0.30.0");
    EXPECT_EQ(s.serverBaseUrl, "http://127.0.0.1:9");
    EXPECT_EQ(s.dockPath, "/dev/pts/7");
    EXPECT_EQ(s.firmwareImagePath, L"/home/u/fw.rom");
    EXPECT_EQ(s.skin.skinKind, 0);
    // The colour is written as a decimal number: 4293519849 is 0xFFE9E9E9. The ";x" after it is
    // ignored.
    EXPECT_EQ(s.skin.skinColour, 0xFFE9E9E9u);
    EXPECT_EQ(s.skin.listTransparency, 90);
    // There is no separate switch in the file: SkinTrans=200 yields both the value and the switch,
    // which is off when the key is missing.
    EXPECT_TRUE(s.skin.windowTransparencyOn);
    EXPECT_EQ(s.skin.windowTransparency, 200);
    EXPECT_EQ(s.label.serialCounter, 17);
    EXPECT_EQ(s.label.serialPrefix, "B2");
    EXPECT_EQ(s.label.printer, "zebra-gk420");
    EXPECT_TRUE(s.label.showButton);
}

TEST(Settings, TheLabelButtonShowsOnlyForOne) {
    // The text must be exactly "1". "01" rules out comparing as a number, "11" comparing only the
    // first character, and " 1 " trimming, since the writer preserves outer blanks.
    const struct {
        const wchar_t* show;
        bool shown;
    } cases[] = {{L"1", true},    {L"0", false},    {L"", false},   {L" 1 ", false},
                 {L"yes", false}, {L"true", false}, {L"11", false}, {L"01", false}};
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteIniValue(L"Zebar", L"Show", c.show, folder + "setting.ini"));
        Settings s;
        LoadSettings(s, folder);
        EXPECT_EQ(s.label.showButton, c.shown) << testing::PrintToString(std::wstring(c.show));
    }
}

TEST(Settings, SkinValue) {
    struct Case {
        const wchar_t* text;
        int kind;
        uint32_t colour;
        const wchar_t* image;
    };
    // The number before the first semicolon is the kind, and it decides how the rest is read: 0
    // takes a decimal colour, 1 an image text with its blanks and commas, 2 an image that ends at
    // the next semicolon, and 5 nothing. "3" shows that the semicolon may be missing.
    const Case cases[] = {
        {L"0;4293519849", 0, 0xFFE9E9E9u, L""},
        {L"1;file='bg.png' corner='2,2,2,2'", 1, 0, L"file='bg.png' corner='2,2,2,2'"},
        {L"2;a.png;more", 2, 0, L"a.png"},
        {L"5;whatever", 5, 0, L""},
        {L"3", 3, 0, L""},
        {L"", -1, 0, L""},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so a colour or image left from the case before cannot pass
        // for this one's result.
        SkinSettings skin;
        ParseSkinValue(c.text, skin);
        EXPECT_EQ(skin.skinKind, c.kind) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(skin.skinColour, c.colour);
        EXPECT_EQ(skin.skinImage, c.image);
    }
    SkinSettings longImage;
    ParseSkinValue(L"1;" + std::wstring(400, L'x'), longImage);
    EXPECT_EQ(longImage.skinImage, std::wstring(400, L'x'));
}

// Addresses and paths of any length read back whole.
TEST(Settings, LongValuesAreReadWhole) {
    // Each long part is over 256 characters, so a read through a fixed buffer of that size would
    // come back cut short.
    const std::wstring deep = L"/home/u/" + std::wstring(300, L'd') + L"/";
    const std::wstring server = L"http://127.0.0.1:9/" + std::wstring(300, L's');
    const std::wstring head = L"http://h/head.png?sig=" + std::wstring(400, L'h');
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Write(folder + "setting.ini",
          Utf16(L"[Setting]\r\nServer=" + server + L"\r\nImage=" + deep + L"fw.rom\r\nMac=" + deep +
                L"labels.txt\r\nDock=" + deep + L"tty\r\n[Skin]\r\nValue=1;" + deep +
                L"bg.png\r\n[Zebar]\r\nDevice=" + deep + L"lp0\r\n"));
    Write(folder + "session.ini", Utf16(L"[Account]\r\nName=u\r\nHeadUrl=" + head + L"\r\n"));
    Settings s;
    LoadSettings(s, folder);
    // Some settings are held as UTF-8 and others as wide text; the UTF-8 ones are widened here to
    // compare with what was written.
    EXPECT_EQ(Utf8ToWide(s.serverBaseUrl), server);
    EXPECT_EQ(s.firmwareImagePath, deep + L"fw.rom");
    // The key behind exportPath is Mac, not a name that resembles the field.
    EXPECT_EQ(s.exportPath, deep + L"labels.txt");
    EXPECT_EQ(Utf8ToWide(s.dockPath), deep + L"tty");
    EXPECT_EQ(s.skin.skinImage, deep + L"bg.png");
    EXPECT_EQ(Utf8ToWide(s.label.printer), deep + L"lp0");
    EXPECT_EQ(Utf8ToWide(s.session.headUrl), head);
}

TEST(Settings, SavingGroups) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Settings s;
    s.profile.height = L"190";
    s.profile.gender = L"女";
    // Only the first alarm is set. The other two keep their default and are still written, which
    // the check of Clock3 shows.
    s.alarms.Set(0, {7, 30, 30, 159});
    s.session.headUrl = "http://h/head.png";
    s.firmwareImagePath = L"/tmp/新.rom";
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s, folder));
    // The second save goes to the same setting.ini, so it must leave the profile keys of the first
    // in place.
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Firmware, s, folder));
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Clock", L"Clock1"), L"7.30.30.159");
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Clock", L"Clock3"), L"0.0.30.0");
    // The profile group covers two files: the picture's address goes to session.ini, the rest
    // checked here to setting.ini.
    EXPECT_EQ(ReadIniValue(folder + "session.ini", L"Account", L"HeadUrl"), L"http://h/head.png");
    Settings back;
    LoadSettings(back, folder);
    EXPECT_EQ(back.profile.height, L"190");
    EXPECT_EQ(back.profile.gender, L"女");
    EXPECT_EQ(back.firmwareImagePath, L"/tmp/新.rom");
    EXPECT_EQ(FormatAlarmText(back.alarms.records[0]), "7.30.30.159");
}

// A stored alarm that is no alarm stays in the file as it is when the group
// is saved, until it is set again; it is never written over with a default.
TEST(Settings, AnUnreadableAlarmIsKeptUntilItIsSetAgain) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    // Clock1 has four fields but values out of range, Clock2 has too few fields, and Clock3 is a
    // proper alarm.
    Write(folder + "setting.ini", "[Clock]\nClock1=25.77.30.999\nClock2=7.30\nClock3=6.0.30.129\n");
    Settings s;
    LoadSettings(s, folder);
    EXPECT_EQ(s.alarms.unreadable[0], "25.77.30.999");
    EXPECT_EQ(s.alarms.unreadable[1], "7.30");
    EXPECT_TRUE(s.alarms.Readable(2));
    // The numbers are those of the keys, counted from 1, while the arrays count from 0.
    EXPECT_EQ(UnreadableAlarmNumbers(s.alarms), "1, 2");
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s, folder));
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Clock", L"Clock1"), L"25.77.30.999");
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Clock", L"Clock2"), L"7.30");
    EXPECT_EQ(ReadIniValue(folder + "setting.ini", L"Clock", L"Clock3"), L"6.0.30.129");
    // Setting an alarm ends its unreadable state, so this save writes the new one. Clock1 was not
    // set and must still come back as its old text.
    s.alarms.Set(1, {21, 5, 30, 224});
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Profile, s, folder));
    Settings back;
    LoadSettings(back, folder);
    EXPECT_EQ(back.alarms.unreadable[0], "25.77.30.999");
    EXPECT_TRUE(back.alarms.Readable(1));
    EXPECT_EQ(FormatAlarmText(back.alarms.records[1]), "21.5.30.224");
}

// Every group is saved as a change of its file under the file's lock: a key
// another program writes while it holds the lock stays.
TEST(Settings, SavingAGroupWaitsForAnotherProgramsChange) {
    // Every field a case checks gets a value of its own here, so finding it in the file shows that
    // the group was really written.
    Settings s;
    s.profile.height = L"181";
    s.session = {L"小明", "", "mobile", "u1", "http://h/head.png"};
    s.firmwareImagePath = L"/tmp/新.rom";
    s.keepArchive = false;
    s.syncOnPlugIn = true;
    s.language = L"en";
    // Profile appears twice because it writes two files, each with its own lock. The booleans are
    // stored as 0 and 1.
    const struct {
        SettingsGroup group;
        const char* file; // the file whose lock is held
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value; // as the group saves it
    } cases[] = {
        {SettingsGroup::Profile, "setting.ini", L"User", L"Height", L"181"},
        {SettingsGroup::Profile, "session.ini", L"Account", L"HeadUrl", L"http://h/head.png"},
        {SettingsGroup::Firmware, "setting.ini", L"Setting", L"Image", L"/tmp/新.rom"},
        {SettingsGroup::Session, "session.ini", L"Account", L"Name", L"小明"},
        {SettingsGroup::Archive, "setting.ini", L"Archive", L"Keep", L"0"},
        {SettingsGroup::Sync, "setting.ini", L"Sync", L"OnPlugIn", L"1"},
        {SettingsGroup::Language, "setting.ini", L"Setting", L"Language", L"en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.group) << " " << c.file);
        // A new folder for each case: the key checked can only come from this save.
        TempDir dir;
        const std::string folder = dir.Path() + "/", path = folder + c.file;
        FileLock other;
        // The lock is taken before the thread starts, so the save cannot get in first.
        ASSERT_EQ(other.Lock(IniLockPath(path), 0), FileLock::Result::Locked);
        // Written by the thread and read only after join, so it needs no lock of its own.
        bool saved = false;
        std::thread save([&] { saved = SaveSettingsGroup(c.group, s, folder); });
        const bool waited = WaitForOpens(IniLockPath(path), 2);
        // The other program's change, made while it holds the lock.
        IniFile ini;
        // The result is not checked because the file need not exist yet in the new folder.
        ini.Load(path);
        ini.Set(L"Zebar", L"Number", L"42");
        // EXPECT, not ASSERT: returning here would destroy a std::thread that is still joinable,
        // which ends the whole program. For the same reason waited is only checked after the join.
        EXPECT_TRUE(ini.Save(path));
        // Unlocking has to come before the join, or this thread would wait for a save that is
        // waiting for its lock.
        other.Unlock();
        save.join();
        EXPECT_TRUE(waited) << "the save did not wait for the lock";
        EXPECT_TRUE(saved);
        EXPECT_EQ(ReadIniValue(path, c.section, c.key), c.value);
        // A save that had read the file before it got the lock would write back its older copy,
        // and Number would be gone.
        EXPECT_EQ(ReadIniValue(path, L"Zebar", L"Number"), L"42");
    }
}

TEST(SecretService, TokenLivesInTheKeyringNotInTheFile) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Settings s;
    s.session = {L"小明", "secret-token-123", "mobile", "u1", "http://h/p.png"};
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s, folder));
    EXPECT_EQ(StoreSessionToken(s.session.authToken, folder), SecretResult::Ok);
    const std::string file = ReadFile(folder + "session.ini");
    EXPECT_EQ(file.find("secret"), std::string::npos);
    // The key is present with an empty value; were it missing, the read would return "?".
    EXPECT_EQ(ReadIniValue(folder + "session.ini", L"Account", L"Token", L"?"), L"");
    EXPECT_EQ(ReadIniValue(folder + "session.ini", L"Account", L"Name"), L"小明");

    Settings back;
    LoadSettings(back, folder);
    // The file names a signed-in user but holds no token, so it has to be fetched. LoadSettings
    // does not do that itself.
    EXPECT_TRUE(NeedsTokenLookup(back));
    EXPECT_EQ(LookupSessionToken(back, folder), SecretResult::Ok);
    EXPECT_EQ(back.session.authToken, "secret-token-123");
    EXPECT_TRUE(back.session.IsLoggedIn());

    // Another data folder has a session of its own.
    TempDir other;
    Settings stranger;
    LoadSettings(stranger, other.Path() + "/");
    EXPECT_FALSE(NeedsTokenLookup(stranger)); // nobody signed in there
    // Secrets are stored per data folder, so the token saved for the first folder is not found
    // under this one.
    EXPECT_EQ(LookupSessionToken(stranger, other.Path() + "/"), SecretResult::NotFound);
    EXPECT_EQ(stranger.session.authToken, "");

    // Signing out clears the stored token.
    back.session = {};
    // Signing out takes both calls: this one empties the names in session.ini, and storing an
    // empty token removes the secret. The lookup afterwards gives NotFound, not Ok with an empty
    // token.
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, back, folder));
    EXPECT_EQ(StoreSessionToken("", folder), SecretResult::Ok);
    Settings loggedOut;
    LoadSettings(loggedOut, folder);
    EXPECT_EQ(LookupSessionToken(loggedOut, folder), SecretResult::NotFound);
    EXPECT_EQ(loggedOut.session.authToken, "");
}

TEST(SecretService, APlainTokenInTheFileIsReadAndMovesToTheKeyring) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Write(
        folder + "session.ini",
        Utf16(L"[Account]\r\nName=u\r\nToken=plain-token\r\nSocialType=mobile\r\nSocialId=9\r\n"));
    Settings s;
    LoadSettings(s, folder);
    // A token in the file is taken by the load itself, so no lookup is needed.
    EXPECT_EQ(s.session.authToken, "plain-token");
    EXPECT_FALSE(NeedsTokenLookup(s));
    // Saved before the Secret Service has it, the file keeps it.
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s, folder));
    EXPECT_EQ(ReadIniValue(folder + "session.ini", L"Account", L"Token"), L"plain-token");
    EXPECT_EQ(StoreSessionToken(s.session.authToken, folder), SecretResult::Ok);
    // The flag may be cleared only after the store has returned Ok. While it is set, saving keeps
    // the token in the file; clearing it earlier could leave the token stored nowhere.
    s.session.tokenInFile = false;
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s, folder));
    // The file is UTF-16, so the search text is converted too, without its BOM.
    EXPECT_EQ(ReadFile(folder + "session.ini").find(Utf16(L"plain").substr(2)), std::string::npos);
    std::string stored;
    // The folder string itself is the key of the secret, so it must be spelled exactly as it was
    // for the store, slash included.
    EXPECT_EQ(LookupSecret(folder, stored), SecretResult::Ok);
    EXPECT_EQ(stored, "plain-token");
}

TEST(NoSecretService, TheTokenIsKeptForTheRunOnly) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    Settings s;
    s.session = {L"u", "run-only-token", "mobile", "9", ""};
    ASSERT_TRUE(SaveSettingsGroup(SettingsGroup::Session, s, folder));
    // Unavailable means no secret store could be reached. The test needs an environment without
    // one.
    EXPECT_EQ(StoreSessionToken(s.session.authToken, folder), SecretResult::Unavailable);
    EXPECT_EQ(s.session.authToken, "run-only-token"); // still usable in this run
    // The session was built here, not loaded from a file with a token in it, so saving leaves the
    // token out even though it is stored nowhere else.
    EXPECT_EQ(ReadFile(folder + "session.ini").find(Utf16(L"run-only").substr(2)),
              std::string::npos);
    Settings back;
    LoadSettings(back, folder);
    // Unavailable, not NotFound: the caller can tell a missing service from a missing token.
    // Either way the next run starts without one.
    EXPECT_EQ(LookupSessionToken(back, folder), SecretResult::Unavailable);
    EXPECT_EQ(back.session.authToken, "");
}
