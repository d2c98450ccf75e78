#include "shell/profile_account.h"

#include "platform/unicode.h"

namespace korvi {

std::wstring ProfileAccountText(const std::string& socialType, const std::string& socialId) {
    // A social type is a word ("mobile", "weixin", ...), so the first "/"
    // ends it and no two accounts share a text.
    return AnsiToWide(socialType) + L"/" + AnsiToWide(socialId);
}

bool IsProfileOf(const UserProfile& profile, const LoginSession& session) {
    return profile.socialType == session.socialType && profile.socialId == session.socialId;
}

bool MakeProfileOf(UserProfile& profile, const LoginSession& session) {
    const bool replaced = !IsProfileOf(profile, session);
    if (replaced) profile = UserProfile{};
    profile.socialType = session.socialType;
    profile.socialId = session.socialId;
    return replaced;
}

void TakeStoredProfile(UserProfile& profile, const std::wstring& stored,
                       const LoginSession& session) {
    // An older file names no account: its values are the signed-in one's.
    if (!stored.empty() && stored != ProfileAccountText(session.socialType, session.socialId))
        profile = UserProfile{};
    profile.socialType = session.socialType;
    profile.socialId = session.socialId;
}

} // namespace korvi
