/*
 * Turns the profile's texts into checked numbers and a gender flag, giving an empty optional for a
 * text that does not qualify. SendableProfile and UnreadableProfileValues go through the same Read
 * functions, so a value reported as unreadable is one an upload would not send. Nothing is kept
 * between calls, and the caller supplies the current year.
 */
#include "shell/profile_values.h"

namespace korvi {

namespace {

// Digits alone (no sign, no space, no other script's digits), within the range.
std::optional<int> Number(const std::wstring& text, int least, int most) {
    // Six digits at most keep value below 1000000, so it cannot overflow. Leading zeros count:
    // "000170" reads as 170, "0000170" as none.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return std::nullopt;
        value = value * 10 + (c - L'0');
    }
    if (value < least || value > most) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> ReadHeight(const std::wstring& text) {
    return Number(text, kLeastHeight, kMostHeight);
}

std::optional<int> ReadWeight(const std::wstring& text) {
    return Number(text, kLeastWeight, kMostWeight);
}

std::optional<int> ReadBirthYear(const std::wstring& text, int thisYear) {
    return SendableBirthYear(text, thisYear);
}

std::optional<bool> ReadFemale(const std::wstring& text) {
    if (text == L"男") return false;
    if (text == L"女") return true;
    return std::nullopt;
}

std::optional<ProfileUpload> SendableProfile(const UserProfile& profile, int thisYear) {
    const std::optional<int> height = ReadHeight(profile.height);
    const std::optional<int> weight = ReadWeight(profile.weight);
    const std::optional<bool> female = ReadFemale(profile.gender);
    if (!height || !weight || !female) return std::nullopt;
    // An unreadable birth year travels as none and does not hold the upload back.
    return ProfileUpload{*height, *weight, ReadBirthYear(profile.birthYear, thisYear), *female};
}

std::vector<ProfileValue> UnreadableProfileValues(const UserProfile& profile, int thisYear) {
    std::vector<ProfileValue> values;
    if (!ReadHeight(profile.height)) values.push_back(ProfileValue::Height);
    if (!ReadWeight(profile.weight)) values.push_back(ProfileValue::Weight);
    if (!ReadBirthYear(profile.birthYear, thisYear)) values.push_back(ProfileValue::BirthYear);
    if (!ReadFemale(profile.gender)) values.push_back(ProfileValue::Gender);
    return values;
}

} // namespace korvi
