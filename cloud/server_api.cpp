#include "cloud/server_api.h"

#include "shell/text.h"

#include <json/json.h>
#include <memory>
#include <mutex>

namespace korvi {

namespace {

// Lookups return references, so the null value they fall back on must outlive the call; hence the
// static.
const Json::Value& Null() {
    static const Json::Value null;
    return null;
}

// A member of an object; null for anything else.
const Json::Value& Member(const Json::Value& v, const char* key) {
    // find is meant for objects and throws on an array or a string. This test is what lets Member
    // be applied to the result of another Member.
    if (!v.isObject()) return Null();
    const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : Null();
}

// Text as the service means it: a string, or "true"/"false"; anything else
// reads as empty.
std::string Text(const Json::Value& v) {
    // A number reads as empty here: a title of 12 without quotes is lost, "12" is kept.
    if (v.isString()) return v.asString();
    if (v.isBool()) return v.asBool() ? "true" : "false";
    return {};
}

// An integer: numbers as their value (when they fit), booleans as 0 or 1;
// anything else reads as 0.
int32_t Integer(const Json::Value& v) {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    // Fractions are cut off, so 3.7 gives 3. A value beyond the int range, such as 3000000000,
    // fails the test and gives 0.
    if (v.isNumeric() && v.isConvertibleTo(Json::intValue)) return v.asInt();
    return 0;
}

// An integer as decimal text; empty when the member is missing or no number.
std::string NumberText(const Json::Value& v) {
    // Keeps "absent" apart from zero, which Integer cannot do: 0 gives "0", a missing member gives
    // empty text.
    if (v.isBool() || (v.isNumeric() && v.isConvertibleTo(Json::intValue)))
        return std::to_string(Integer(v));
    return {};
}

// The stored type is tested too, because isInt alone would also accept a real number such as 30.0.
bool IsSignedInteger(const Json::Value& v) {
    return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
}

bool HasContent(const Json::Value& v) {
    return (v.isObject() || v.isArray()) && v.size() > 0;
}

// The reader can throw, for instance on input nested too deeply; that becomes an ordinary false.
// After a false, root is not to be used.
bool Parse(const std::string& text, Json::Value& root) {
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception&) {
        return false;
    }
}

// Both the boolean true and the string "true" count as success; the number 1 does not.
bool Succeeded(const Json::Value& root) {
    return Text(Member(root, "success")) == "true";
}

// A member that is missing or no string adds no item, while an empty string does add one.
void AddTextItem(HomeReply& reply, uint32_t kind, const Json::Value& v) {
    if (v.isString()) {
        HomeItem item;
        item.kind = kind;
        item.value = v.asString();
        reply.items.push_back(item);
    }
}

void AddIntegerItem(HomeReply& reply, uint32_t kind, const Json::Value& v) {
    if (IsSignedInteger(v)) {
        HomeItem item;
        item.kind = kind;
        item.value = std::to_string(v.asInt());
        reply.items.push_back(item);
    }
}

void ProduceItems(const Json::Value& obj, HomeReply& reply) {
    const char* balls[] = {"ball1", "ball2", "ball3"};
    for (uint32_t i = 0; i < 3; ++i) {
        const Json::Value& ball = Member(obj, balls[i]);
        if (!HasContent(ball)) continue;
        HomeItem item;
        // The kind follows the position in the name list, so the three ball kinds must stay
        // consecutive. Without "ball2", "ball3" still gets kItemBall1 + 2.
        item.kind = kItemBall1 + i;
        item.title = Text(Member(ball, "title"));
        item.url = Text(Member(ball, "url"));
        item.value = Text(Member(ball, "value"));
        reply.items.push_back(item);
    }
    const Json::Value& rows = Member(obj, "rows");
    if (rows.isArray()) {
        for (const Json::Value& row : rows) {
            // Each row gives an item, even one without content, whereas an empty ball is skipped.
            HomeItem item;
            item.kind = kItemRow;
            item.title = Text(Member(row, "title"));
            item.url = Text(Member(row, "url"));
            item.value = Text(Member(row, "value"));
            item.unit = Text(Member(row, "unit"));
            item.description = Text(Member(row, "description"));
            item.iconState = Integer(Member(row, "iconState"));
            item.type = Integer(Member(row, "type"));
            reply.items.push_back(item);
        }
    }
    AddTextItem(reply, kItemSyncTime, Member(obj, "syncTime"));
    const Json::Value& tips = Member(obj, "tips");
    if (tips.isArray() && tips.size() > 0) {
        HomeItem item;
        item.kind = kItemTip;
        // Only the first tip is used, and its title goes into value, not title.
        item.value = Text(Member(tips[0], "title"));
        item.url = Text(Member(tips[0], "url"));
        reply.items.push_back(item);
    }
    AddTextItem(reply, kItemHeight, Member(obj, "height"));
    AddTextItem(reply, kItemWeight, Member(obj, "weight"));
    AddIntegerItem(reply, kItemAge, Member(obj, "age"));
    AddIntegerItem(reply, kItemSex, Member(obj, "sex"));
    AddTextItem(reply, kItemHeadUrl, Member(obj, "headurl"));
    AddTextItem(reply, kItemUserName, Member(obj, "username"));
    AddTextItem(reply, kItemHardwareVersion, Member(obj, "hardwareVersion"));
    AddTextItem(reply, kItemRomUrl, Member(obj, "romUrl"));
    // The version has to arrive as a string. A bare number adds no item, and ReadRomInfo then
    // leaves latestVersion at -1.
    AddTextItem(reply, kItemSoftwareVersion, Member(obj, "softwareVersion"));
}

} // namespace

std::string PercentEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned: a negative char would be invalid for isalnum and would
    // index outside kHex. A space (0x20) becomes "%20", and each byte of a UTF-8 character gets
    // its own escape.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string BuildAuthQuery(const std::string& url, const std::string& authToken,
                           const std::string& socialType, const std::string& socialId) {
    // The query continues one that the url already has, so the result must be appended to that
    // same url.
    std::string query = url.find('?') == std::string::npos ? "?" : "&";
    query += "appType=1&authToken=" + PercentEncode(authToken);
    query += "&socialType=" + PercentEncode(socialType);
    query += socialType == "weixin" ? "&weixin_openid=" : "&socialId=";
    query += PercentEncode(socialId);
    return query;
}

std::string WithAuthQueryOnServer(const std::string& address, const std::string& base,
                                  const LoginSession& s) {
    // The login token may go only to the service itself; any other address comes back unchanged.
    if (base.empty() || address.compare(0, base.size(), base) != 0) return address;
    // A matching beginning is not enough. With a base ending in "host", "host/x" and "host?y"
    // belong to it, but "hostel/x" is another server.
    if (address.size() > base.size() &&
        std::string("/?#").find(address[base.size()]) == std::string::npos)
        return address;
    // Before the fragment: the browser never sends what follows "#".
    const size_t hash = address.find('#');
    // "/page?a=1#top" splits into "/page?a=1" and "#top"; the session is added between them,
    // starting with "&". Without a "#", substr takes the whole address.
    const std::string target = address.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? "" : address.substr(hash);
    return target + BuildAuthQuery(target, s.authToken, s.socialType, s.socialId) + fragment;
}

std::string LoginPageUrl(const std::string& base) {
    return base + "/login?appType=1&pcWebkit=1";
}

std::string AuthUrl(const std::string& base, const std::string& path, const LoginSession& s) {
    std::string url = base + path;
    return url + BuildAuthQuery(url, s.authToken, s.socialType, s.socialId);
}

std::string LogoutUrl(const std::string& base, const LoginSession& s) {
    return AuthUrl(base, "/LoginOut", s);
}
std::string HomeUrl(const std::string& base, const LoginSession& s) {
    return AuthUrl(base, "/getJsonAppHome", s);
}
std::string UserProfileUrl(const std::string& base, const LoginSession& s) {
    return AuthUrl(base, "/getUserProfiles", s);
}
std::string SaveProfileUrl(const std::string& base, const LoginSession& s, const ProfileUpload& p) {
    std::string url = AuthUrl(base, "/UserProfiles", s) + "&sex=" + (p.female ? "1" : "0");
    if (p.birthYear) url += "&birthYear=" + std::to_string(*p.birthYear);
    return url + "&height=" + std::to_string(p.height) + "&weight=" + std::to_string(p.weight);
}
std::string UploadUrl(const std::string& base, const LoginSession& s, const std::string& folder) {
    return AuthUrl(base, "/upload2", s) + "&deviceType=" + PercentEncode(folder);
}
std::string RomInfoUrl(const std::string& base) {
    return base + "/getRomUrl?hardWare=korvi";
}
std::string HealthUrl(const std::string& base, const LoginSession& s) {
    return AuthUrl(base, "/health/all", s);
}
std::string CommunityUrl(const std::string& base, const LoginSession& s) {
    return AuthUrl(base, "/rank/community", s);
}

bool IsJsonText(const std::string& text) {
    Json::Value root;
    return Parse(text, root);
}

// True means that the service accepted the login, not that info was filled: a success without user
// data returns true and leaves info as it was.
bool ParseLoginReply(const std::string& text, LoginInfo& info) {
    Json::Value root;
    if (!Parse(text, root) || !Succeeded(root)) return false;
    const Json::Value& obj = Member(root, "obj");
    if (!HasContent(obj)) return true;
    const Json::Value& u = Member(obj, "uinfos");
    if (!HasContent(u)) return true;
    info.authToken = Text(Member(u, "authToken"));
    info.userName = Utf8ToWide(Text(Member(u, "username")));
    // Fixed here rather than read from the reply. It makes BuildAuthQuery send the id as socialId.
    info.socialType = "mobile";
    info.headUrl = Text(Member(u, "headurl"));
    info.socialId = Text(Member(u, "uid"));
    // A number the reply does not hold stays empty: the profile keeps its own.
    info.showAge = NumberText(Member(u, "showAge"));
    info.sex = NumberText(Member(u, "sex"));
    info.weight = Text(Member(u, "weight"));
    info.height = Text(Member(u, "height"));
    return true;
}

// The flags are reset first, but items are added to those already in reply, so pass a fresh one as
// ReplyParseTask does.
bool ParseHomeReply(const std::string& text, HomeReply& reply) {
    reply.success = false;
    reply.errorCode = 0;
    Json::Value root;
    if (!Parse(text, root)) return false;
    bool result = false;
    if (Succeeded(root)) {
        reply.success = true;
        const Json::Value& obj = Member(root, "obj");
        // HasContent also accepts arrays, so the object test is needed as well.
        if (HasContent(obj) && obj.isObject()) ProduceItems(obj, reply);
        result = true;
    }
    // Read for refused replies too, where it tells the reason. Text that is not JSON leaves the 0
    // set above.
    reply.errorCode = Integer(Member(root, "errorCode"));
    return result;
}

bool ParseUploadReply(const std::string& text, std::vector<std::string>& names,
                      bool& tokenInvalid) {
    names.clear();
    tokenInvalid = false;
    Json::Value root;
    if (!Parse(text, root)) return false;
    std::string success = Text(Member(root, "success"));
    if (success != "true") {
        // The token is called invalid only when the reply carries a readable success other than
        // "true"; a reply without one is a plain failure.
        if (!success.empty() && Text(Member(root, "errorMsg")) == "InvalidToken")
            tokenInvalid = true;
        return false;
    }
    // A success without an array is still a success, with no names. An element that is no text
    // adds an empty name, which keeps the positions of the others.
    const Json::Value& obj = Member(root, "obj");
    if (obj.isArray())
        for (const Json::Value& name : obj)
            names.push_back(Text(name));
    return true;
}

} // namespace korvi
