// Whose the profile is. The profile's values belong to one account (its
// social type and id): setting.ini keeps that account beside them, and the
// values of one account are never shown or sent for another. An account the
// profile holds no values of starts from the defaults (UserProfile's own),
// as does the program while nobody is signed in.
#pragma once

#include "shell/settings.h"

#include <string>

namespace korvi {

// setting.ini's "User" "Account" for the account of socialType and socialId:
// "mobile/10086"; "/" alone for nobody.
std::wstring ProfileAccountText(const std::string& socialType, const std::string& socialId);

// Whether the profile's values are those of the session's account (nobody's
// for a session that names none).
bool IsProfileOf(const UserProfile& profile, const LoginSession& session);

// Makes the profile the session's account's: its values stay when they are
// that account's already; otherwise they become the defaults, with no edit
// waiting to be sent. True when they were replaced.
bool MakeProfileOf(UserProfile& profile, const LoginSession& session);

// The profile as setting.ini gave it, whose "Account" said stored (empty
// when the file has none, as an older program's): values the file names no
// account for are those of the account session.ini names; any others, of
// another account or of one that has signed out since, are not taken.
void TakeStoredProfile(UserProfile& profile, const std::wstring& stored,
                       const LoginSession& session);

} // namespace korvi
