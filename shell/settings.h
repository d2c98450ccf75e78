// The program's persistent state: "setting.ini" (profile, alarms, skin,
// firmware image, label printer, server, dock) and "session.ini" (the login
// session) in the data folder. Read once at start-up into plain records,
// written back group by group. The auth token itself lives in the Secret
// Service; session.ini never holds it.
#pragma once

#include "platform/label_printer.h"
#include "platform/secret_store.h"
#include "shell/alarm.h"

#include <array>
#include <cstdint>
#include <string>

namespace korvi {

// The service's address when setting.ini names none.
inline constexpr const char* kDefaultServerBaseUrl = "https://service.korvi.app";

// The profile as setting.ini (or the service) gives it: texts, checked by
// shell/profile_values wherever they are shown or sent, of one account.
struct UserProfile {
    std::wstring height = L"170"; // centimetres
    std::wstring weight = L"70";  // kilograms
    std::wstring birthYear = L"1982";
    std::wstring gender = L"男"; // "男" or "女"
    std::wstring changed = L"0"; // "1": local edits not yet sent
    // The account the values are of (shell/profile_account.h); both empty:
    // nobody's, as while nobody is signed in.
    std::string socialType;
    std::string socialId;
};

struct SkinSettings {
    int skinKind = -1; // -1 none; 0 colour; 1, 2 image
    uint32_t skinColour = 0;
    std::wstring skinImage;
    int listTransparency = 130;
    bool windowTransparencyOn = false;
    int windowTransparency = 0;
};

struct LabelSettings {
    std::string labelLine1 = "B330,10,0,1,1,2,40,N,";
    std::string labelLine2 = "A340,55,0,2,1,1,N,";
    std::string serialPrefix = "A1R1";
    // The running number of the next label (valid 0..9999) as last read; a
    // label takes it afresh from the file (ReadLabelCounter), never from here.
    int serialCounter = 0;
    std::string printer = kDefaultLabelPrinter; // a device path ("/...") or a CUPS queue
    bool showButton = false;                    // "Show" is "1": the window offers the label button
};

struct LoginSession {
    std::wstring userName;
    std::string authToken;
    std::string socialType;
    std::string socialId;
    std::string headUrl;
    // The token was found in session.ini (an older or hand-written file): the
    // file keeps it until the Secret Service has taken it.
    bool tokenInFile = false;
    bool IsLoggedIn() const { return !userName.empty() && !authToken.empty(); }
};

struct Settings {
    UserProfile profile;
    StoredAlarms alarms;
    std::wstring firmwareImagePath;
    std::wstring exportPath;
    std::string serverBaseUrl = kDefaultServerBaseUrl;
    std::string dockPath;      // "Setting" "Dock": a port used instead of discovery
    std::wstring language;     // "Setting" "Language": "zh", "en", or empty for the locale's
    bool keepArchive = true;   // "Archive" "Keep": confirmed data files are copied before deletion
    bool syncOnPlugIn = false; // "Sync" "OnPlugIn": a dock plugged in with a ring starts a sync
    SkinSettings skin;
    LabelSettings label;
    LoginSession session;
};

// The groups the settings are saved in. Pages of the main window are another
// thing: leaving a page saves the group that page edits, if any.
enum class SettingsGroup {
    Profile = 3,  // profile, alarms and the head image address
    Firmware = 4, // the firmware image path
    Session = 6,  // the sign-in session (the token itself goes to the Secret Service)
    Archive = 7,  // whether confirmed data files are kept in the local archive
    Sync = 8,     // whether a dock plugged in with a ring starts a sync
    Language = 9, // the language chosen on the Setting page (empty: the locale's)
};

// Reads both files of the folder (DataFolder() by default) into settings.
// The token is taken from session.ini only when an older or hand-written
// file holds it; LookupSessionToken asks the Secret Service.
void LoadSettings(Settings& settings, const std::string& folder = {});
// Writes one group; false when a file could not be written. The Session
// group's file holds the token only while tokenInFile is set; an unreadable
// alarm's key is left as the file has it.
bool SaveSettingsGroup(SettingsGroup group, const Settings& settings,
                       const std::string& folder = {});

// setting.ini's "Archive" "Keep" of the folder: false only for "0". Read
// afresh by each upload, so a change in the window counts at the next sync.
bool ReadKeepArchive(const std::string& folder = {});

// setting.ini's "Zebar" "Number" of the folder (0 when missing): the running
// number of the next label. Read afresh for every label, under the data
// folder's lock, since korvi-cli and the window both take numbers.
int ReadLabelCounter(const std::string& folder = {});

// setting.ini's "Setting" "Language" of the folder: "zh", "en", or anything
// else for the locale's language. Read before anything else is shown.
std::wstring ReadLanguageSetting(const std::string& folder = {});

// True when session.ini names a user whose token must come from the Secret
// Service.
bool NeedsTokenLookup(const Settings& settings);
// Fills settings.session.authToken from the Secret Service. May block while
// the desktop asks the user to unlock the keyring: never call it on a
// window's thread.
SecretResult LookupSessionToken(Settings& settings, const std::string& folder = {});
// Puts the token into the Secret Service, or removes it when empty. Ok when
// it is stored (or removed); otherwise the token lives for this run only.
// Blocks like LookupSessionToken.
SecretResult StoreSessionToken(const std::string& token, const std::string& folder = {});

// "Skin" "Value": kind, ";", value.
void ParseSkinValue(const std::wstring& text, SkinSettings& skin);

} // namespace korvi
