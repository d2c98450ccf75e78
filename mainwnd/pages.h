// The pages of the main window, and the settings group each one edits.
#pragma once

#include "shell/settings.h"

#include <optional>

namespace korvi {

enum Page {
    kPageHome = 0,
    kPageHealth = 1,
    kPageCommunity = 2,
    kPageSetting = 3,
    kPageHistory = 4,
    kPageLoginPrompt = 6, // not a page: the sign-in prompt over pages 1 and 2
};

// The group to save when the page is left; none for pages that edit nothing.
inline std::optional<SettingsGroup> GroupOfPage(int page) {
    if (page == kPageSetting) return SettingsGroup::Profile;
    return std::nullopt;
}

} // namespace korvi
