/*
 * Moves the program's state between two INI files and the Settings records. LoadSettings fills
 * every record in one pass, while SaveSettingsGroup writes back only the keys of one group; skin,
 * label, server, dock and export path are loaded but belong to no group. The token takes its own
 * route: when loading leaves it empty for a named user, NeedsTokenLookup says so and
 * LookupSessionToken fetches it. The small Read functions go back to the file on each call, since
 * no state is held here between calls.
 */
#include "shell/settings.h"

#include "platform/ini_file.h"
#include "platform/secret_store.h"
#include "shell/paths.h"
#include "shell/profile_account.h"
#include "shell/text.h"

#include <cstdlib>
#include <cwchar>

namespace korvi {

namespace {

// A given folder must end in "/", because the file names are appended directly. An empty one goes
// through DataPath, which also creates the data folder. dir has to stay declared first: the other
// two members are initialised from it.
struct Files {
    explicit Files(const std::string& folder)
        : dir(folder.empty() ? DataPath() : folder), setting(dir + "setting.ini"),
          session(dir + "session.ini") {}
    std::string dir, setting, session;
};

std::wstring Value(const IniFile& ini, const wchar_t* section, const wchar_t* key,
                   const std::wstring& fallback = {}) {
    // Whole, however long: addresses and paths are cut nowhere.
    return ini.Get(section, key, fallback);
}

std::string Narrow(const IniFile& ini, const wchar_t* section, const wchar_t* key,
                   const std::wstring& fallback = {}) {
    return WideToAnsi(Value(ini, section, key, fallback));
}

// wcstol stops at the first character that is not part of a number, so "12x" gives 12 and a text
// with no leading number gives 0, not the fallback.
int Number(const IniFile& ini, const wchar_t* section, const wchar_t* key,
           const wchar_t* fallback) {
    return static_cast<int>(std::wcstol(Value(ini, section, key, fallback).c_str(), nullptr, 10));
}

} // namespace

// "0;255" gives kind 0 and colour 255; "1;a.png" gives kind 1 and that image. Fields the text does
// not reach keep their earlier values: an empty text changes nothing, and "2" alone sets just the
// kind.
void ParseSkinValue(const std::wstring& text, SkinSettings& skin) {
    if (text.empty()) return;
    size_t semicolon = text.find(L';');
    skin.skinKind = static_cast<int>(std::wcstol(text.substr(0, semicolon).c_str(), nullptr, 10));
    if (semicolon == std::wstring::npos) return;
    size_t end = text.find(L';', semicolon + 1);
    // The value ends at a second semicolon if there is one: in "1;a.png;x" the semicolons are at 1
    // and 7, so 7 - 1 - 1 = 5 characters are taken.
    std::wstring value =
        text.substr(semicolon + 1, end == std::wstring::npos ? end : end - semicolon - 1);
    if (skin.skinKind == 0)
        skin.skinColour = static_cast<uint32_t>(std::wcstoul(value.c_str(), nullptr, 10));
    else if (skin.skinKind == 1 || skin.skinKind == 2)
        skin.skinImage = value;
}

void LoadSettings(Settings& s, const std::string& folder) {
    Files files(folder);
    IniFile session, setting;
    session.Load(files.session);
    setting.Load(files.setting);

    // The session is read before the profile because TakeStoredProfile compares the stored account
    // with it.
    s.session.userName = Value(session, L"Account", L"Name");
    // A token found in the file (an older or hand-written session) is taken as
    // it is; the window moves it to the Secret Service when there is one.
    s.session.authToken = Narrow(session, L"Account", L"Token");
    // SaveSettingsGroup goes by this flag: while it is set the token is written back to
    // session.ini, otherwise an empty text replaces it.
    s.session.tokenInFile = !s.session.authToken.empty();
    s.session.socialType = Narrow(session, L"Account", L"SocialType");
    s.session.socialId = Narrow(session, L"Account", L"SocialId");
    s.session.headUrl = Narrow(session, L"Account", L"HeadUrl");

    s.firmwareImagePath = Value(setting, L"Setting", L"Image");
    s.exportPath = Value(setting, L"Setting", L"Mac");
    // The fallback is the value already in the record, which is the default address in a fresh
    // Settings.
    s.serverBaseUrl = Narrow(setting, L"Setting", L"Server", AnsiToWide(s.serverBaseUrl));
    s.dockPath = Narrow(setting, L"Setting", L"Dock");
    s.language = Value(setting, L"Setting", L"Language");
    // The two switches lean opposite ways on odd text: archiving is off only for "0", syncing on
    // plug-in is on only for "1".
    s.keepArchive = Value(setting, L"Archive", L"Keep", L"1") != L"0";
    s.syncOnPlugIn = Value(setting, L"Sync", L"OnPlugIn", L"0") == L"1";

    const UserProfile defaults;
    s.profile.height = Value(setting, L"User", L"Height", defaults.height);
    s.profile.weight = Value(setting, L"User", L"Weight", defaults.weight);
    s.profile.birthYear = Value(setting, L"User", L"BirthDay", defaults.birthYear);
    s.profile.gender = Value(setting, L"User", L"Gender", defaults.gender);
    s.profile.changed = Value(setting, L"User", L"Changed", defaults.changed);
    // Only the values of the account session.ini names are taken.
    TakeStoredProfile(s.profile, Value(setting, L"User", L"Account"), s.session);

    // Records count from 0 but the keys from 1, so record 0 is "Clock1"; SaveSettingsGroup uses
    // the same shift.
    for (int n = 0; n < kAlarmCount; ++n) {
        std::wstring key = L"Clock" + std::to_wstring(n + 1);
        TakeStoredAlarm(n, Narrow(setting, L"Clock", key.c_str()), s.alarms);
    }

    ParseSkinValue(Value(setting, L"Skin", L"Value"), s.skin);
    s.skin.listTransparency = Number(setting, L"Skin", L"ListTrans", L"130");
    // A missing key reads as -1 and means off, as does any negative number. 0 still counts as on,
    // which is why the flag is kept apart from the amount.
    int windowTransparency = Number(setting, L"Skin", L"SkinTrans", L"-1");
    s.skin.windowTransparencyOn = windowTransparency >= 0;
    s.skin.windowTransparency = windowTransparency >= 0 ? windowTransparency : 0;

    s.label.labelLine1 = Narrow(setting, L"Zebar", L"config1", L"B330,10,0,1,1,2,40,N,");
    s.label.labelLine2 = Narrow(setting, L"Zebar", L"config2", L"A340,55,0,2,1,1,N,");
    s.label.serialPrefix = Narrow(setting, L"Zebar", L"PRNS", L"A1R1");
    s.label.serialCounter = Number(setting, L"Zebar", L"Number", L"0");
    s.label.printer = Narrow(setting, L"Zebar", L"Device", AnsiToWide(kDefaultLabelPrinter));
    s.label.showButton = Value(setting, L"Zebar", L"Show") == L"1";
}

bool SaveSettingsGroup(SettingsGroup group, const Settings& s, const std::string& folder) {
    Files files(folder);
    // Only the group's own keys are set, each file under its lock: whatever
    // another program wrote meanwhile stays.
    switch (group) {
    // This group spans both files, as the head image address lives in session.ini. The second
    // write is tried even if the first failed, and the result is true only when both succeeded.
    case SettingsGroup::Profile: {
        const bool saved = UpdateIniFile(files.setting, [&s](IniFile& ini) {
            ini.Set(L"User", L"Height", s.profile.height);
            ini.Set(L"User", L"Weight", s.profile.weight);
            ini.Set(L"User", L"BirthDay", s.profile.birthYear);
            ini.Set(L"User", L"Gender", s.profile.gender);
            ini.Set(L"User", L"Changed", s.profile.changed);
            ini.Set(L"User", L"Account",
                    ProfileAccountText(s.profile.socialType, s.profile.socialId));
            for (int n = 0; n < kAlarmCount; ++n)
                if (s.alarms.Readable(n)) // else it waits, as it is, to be set again
                    ini.Set(L"Clock", L"Clock" + std::to_wstring(n + 1),
                            AnsiToWide(FormatAlarmText(s.alarms.records[n])));
        });
        const bool head = WriteIniValue(L"Account", L"HeadUrl", s.session.headUrl, files.session);
        return saved && head;
    }
    case SettingsGroup::Firmware:
        return WriteIniValue(L"Setting", L"Image", s.firmwareImagePath, files.setting);
    case SettingsGroup::Session:
        return UpdateIniFile(files.session, [&s](IniFile& ini) {
            ini.Set(L"Account", L"Name", s.session.userName);
            // The Secret Service holds it, unless it had none to take it.
            ini.Set(L"Account", L"Token",
                    s.session.tokenInFile ? AnsiToWide(s.session.authToken) : L"");
            ini.Set(L"Account", L"SocialType", AnsiToWide(s.session.socialType));
            ini.Set(L"Account", L"SocialId", AnsiToWide(s.session.socialId));
            ini.Set(L"Account", L"HeadUrl", AnsiToWide(s.session.headUrl));
        });
    case SettingsGroup::Archive:
        return WriteIniValue(L"Archive", L"Keep", s.keepArchive ? L"1" : L"0", files.setting);
    case SettingsGroup::Sync:
        return WriteIniValue(L"Sync", L"OnPlugIn", s.syncOnPlugIn ? L"1" : L"0", files.setting);
    case SettingsGroup::Language:
        return WriteIniValue(L"Setting", L"Language", s.language, files.setting);
    }
    // Reached only by a value outside the enumerators, since every case returns.
    return false;
}

bool ReadKeepArchive(const std::string& folder) {
    Files files(folder);
    // Same default and same test as in LoadSettings, so both read the file alike.
    return ReadIniValue(files.setting, L"Archive", L"Keep", L"1") != L"0";
}

int ReadLabelCounter(const std::string& folder) {
    Files files(folder);
    IniFile setting;
    setting.Load(files.setting);
    return Number(setting, L"Zebar", L"Number", L"0");
}

std::wstring ReadLanguageSetting(const std::string& folder) {
    // Read before anything else happens (korvi-cli --help too): the folder
    // is not made for it.
    const std::string dir = folder.empty() ? DataFolder() : folder;
    return ReadIniValue(dir + "setting.ini", L"Setting", L"Language", L"");
}

// A token that came from session.ini needs no lookup, and with no user name there is no session to
// complete.
bool NeedsTokenLookup(const Settings& s) {
    return !s.session.userName.empty() && s.session.authToken.empty();
}

SecretResult LookupSessionToken(Settings& s, const std::string& folder) {
    Files files(folder);
    std::string token;
    SecretResult result = LookupSecret(files.dir, token);
    // On any other result the token already in the record stays as it was.
    if (result == SecretResult::Ok) s.session.authToken = token;
    return result;
}

// Touches neither the Settings record nor session.ini: tokenInFile is the caller's to update, and
// the Session group has to be saved for the file to follow. Lookup and store both pass files.dir,
// so use the same folder for both.
SecretResult StoreSessionToken(const std::string& token, const std::string& folder) {
    Files files(folder);
    return token.empty() ? ClearSecret(files.dir) : StoreSecret(files.dir, token);
}

} // namespace korvi
