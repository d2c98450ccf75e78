// The profile's values as the program takes them, whatever gave them
// (setting.ini, the service, an editor): the Setting page's editors offer
// exactly these, a value outside them shows as unreadable, and only checked
// values go to the service.
#pragma once

#include "shell/birth_year.h"
#include "shell/settings.h"

#include <optional>
#include <string>
#include <vector>

namespace korvi {

inline constexpr int kLeastHeight = 50; // centimetres
inline constexpr int kMostHeight = 250;
inline constexpr int kLeastWeight = 10; // kilograms
inline constexpr int kMostWeight = 300;
// A birth year: kEarliestBirthYear to this year (shell/birth_year.h).

enum class ProfileValue { Height, Weight, BirthYear, Gender };

// Each value when its text is one the profile takes: digits alone in its
// range; "男" or "女" for the gender (true: "女"). None otherwise.
std::optional<int> ReadHeight(const std::wstring& text);
std::optional<int> ReadWeight(const std::wstring& text);
std::optional<int> ReadBirthYear(const std::wstring& text, int thisYear);
std::optional<bool> ReadFemale(const std::wstring& text);

// What a profile upload sends: every value checked.
struct ProfileUpload {
    int height = 0;
    int weight = 0;
    std::optional<int> birthYear; // none: the service keeps the one it has
    bool female = false;
};

// The upload of the profile; none while its height, weight or gender cannot
// be read: the service replaces each of those with what it is sent, so a
// profile without one of them is not sent at all.
std::optional<ProfileUpload> SendableProfile(const UserProfile& profile, int thisYear);

// The profile's values that cannot be read, in the page's order.
std::vector<ProfileValue> UnreadableProfileValues(const UserProfile& profile, int thisYear);

// Whether the upload waits for the value: every one but the birth year.
inline bool UploadNeeds(ProfileValue value) {
    return value != ProfileValue::BirthYear;
}

} // namespace korvi
