// The program's persistent state: "setting.ini" (profile, alarms, skin,
// firmware image, label printer, server, dock) and "session.ini" (the login
// session) in the data folder. Read once at start-up into plain records,
// written back group by group. The auth token itself lives in the Secret
// Service; session.ini never holds it.
#pragma once

#include "shell/alarm.h"

#include <array>
#include <cstdint>
#include <string>

namespace korvi {

// The service's address when setting.ini names none.
inline constexpr const char* kDefaultServerBaseUrl = "https://service.korvi.app";

struct UserProfile {
    std::wstring height = L"170"; // centimetres
    std::wstring weight = L"70";  // kilograms
    std::wstring birthYear = L"1982";
    std::wstring gender = L"男"; // "男" or "女"
    std::wstring changed = L"0"; // "1": local edits not yet sent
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
    int serialCounter = 0;
};

struct LoginSession {
    std::wstring userName;
    std::string authToken;
    std::string socialType;
    std::string socialId;
    std::string headUrl;
    bool IsLoggedIn() const { return !userName.empty() && !authToken.empty(); }
};

struct Settings {
    UserProfile profile;
    std::array<AlarmRecord, 3> alarms{};
    std::wstring firmwareImagePath;
    std::wstring exportPath;
    std::string serverBaseUrl = kDefaultServerBaseUrl;
    std::string dockPath; // "Setting" "Dock": a port used instead of discovery
    SkinSettings skin;
    LabelSettings label;
    LoginSession session;
    // False when the token could not be put into the Secret Service at the
    // last save: it is then kept for this run only.
    bool tokenStored = true;
};

enum SettingsGroup { kGroupProfile = 3, kGroupFirmware = 4, kGroupSession = 6 };

// Reads both files of the folder (DataFolder() by default) into settings.
void LoadSettings(Settings& settings, const std::string& folder = {});
// Writes one group: 3 profile, alarms and head image address; 4 firmware
// image path; 6 session. Any other group writes nothing. False when a file
// could not be written.
bool SaveSettingsGroup(int group, Settings& settings, const std::string& folder = {});

// "Skin" "Value": kind, ";", value.
void ParseSkinValue(const std::wstring& text, SkinSettings& skin);

} // namespace korvi
