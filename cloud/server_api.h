// The cloud service's addresses, the query that carries the login session,
// and the JSON replies read into plain records.
#pragma once

#include "shell/profile_values.h"
#include "shell/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvi {

// The login query to append to url: "?appType=1&authToken=..." (or "&..."
// when url has a query already), socialType, then socialId or, for
// "weixin", weixin_openid. Values are percent-encoded, so a value holding
// "&" or "#" cannot change the query (plain tokens and ids are unchanged).
std::string BuildAuthQuery(const std::string& url, const std::string& authToken,
                           const std::string& socialType, const std::string& socialId);
std::string PercentEncode(const std::string& value);

// The address with the login query added (before any "#" fragment) when it
// is on the service's own server: the base URL followed by the end, "/", "?"
// or "#". Any other host, including one whose name merely starts like the
// server's, never sees the token.
std::string WithAuthQueryOnServer(const std::string& address, const std::string& base,
                                  const LoginSession& session);

// Endpoints on a base URL.
std::string LoginPageUrl(const std::string& base);
std::string AuthUrl(const std::string& base, const std::string& path, const LoginSession& session);
std::string LogoutUrl(const std::string& base, const LoginSession& session);
std::string HomeUrl(const std::string& base, const LoginSession& session);
std::string UserProfileUrl(const std::string& base, const LoginSession& session);
// The profile's upload, of checked values only (SendableProfile). Without a
// birth year, the service keeps the one it has.
std::string SaveProfileUrl(const std::string& base, const LoginSession& session,
                           const ProfileUpload& profile);
std::string UploadUrl(const std::string& base, const LoginSession& session,
                      const std::string& deviceFolder);
std::string RomInfoUrl(const std::string& base);
std::string HealthUrl(const std::string& base, const LoginSession& session);
std::string CommunityUrl(const std::string& base, const LoginSession& session);

// Fields the reply does not hold (or holds as something unreadable) are empty.
struct LoginInfo {
    std::wstring userName;
    std::string authToken;
    std::string socialType;
    std::string socialId;
    std::string headUrl;
    std::string showAge;
    std::string sex;
    std::string weight;
    std::string height;
};

enum HomeItemKind : uint32_t {
    kItemBall1 = 0,
    kItemBall2 = 1,
    kItemBall3 = 2,
    kItemRow = 9,
    kItemSyncTime = 10,
    kItemTip = 11,
    kItemHeight = 12,
    kItemWeight = 13,
    kItemAge = 14,
    kItemSex = 15,
    kItemHeadUrl = 16,
    kItemUserName = 17,
    kItemHardwareVersion = 18,
    kItemRomUrl = 19,
    kItemSoftwareVersion = 20,
};

struct HomeItem {
    uint32_t kind = 0;
    std::string title;
    std::string url;
    std::string value;
    std::string unit;
    std::string description;
    int32_t iconState = 0;
    int32_t type = 0;
};

struct HomeReply {
    std::vector<HomeItem> items;
    bool success = false;
    int32_t errorCode = 0;
};

// Whether text is a JSON document at all, whatever it says.
bool IsJsonText(const std::string& text);

// Each returns false for text that is not JSON or whose "success" is not
// "true". A member of an unexpected type reads as empty text or 0; nothing
// here throws.
bool ParseLoginReply(const std::string& text, LoginInfo& info);
bool ParseHomeReply(const std::string& text, HomeReply& reply);
bool ParseUploadReply(const std::string& text, std::vector<std::string>& names, bool& tokenInvalid);

} // namespace korvi
