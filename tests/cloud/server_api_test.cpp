#include "cloud/server_api.h"

#include <gtest/gtest.h>

using namespace korvi;

TEST(ServerApi, AuthQuery) {
    struct Case {
        const char* url;
        const char* token;
        const char* socialType;
        const char* socialId;
        const char* query;
    };
    const Case cases[] = {
        {"http://s/getJsonAppHome", "T0k", "mobile", "42",
         "?appType=1&authToken=T0k&socialType=mobile&socialId=42"},
        {"http://s/getRomUrl?hardWare=korvi", "T", "qq", "7",
         "&appType=1&authToken=T&socialType=qq&socialId=7"},
        {"http://s/a", "T", "weixin", "oX1",
         "?appType=1&authToken=T&socialType=weixin&weixin_openid=oX1"},
        {"http://s/a", "T", "weibo", "1", "?appType=1&authToken=T&socialType=weibo&socialId=1"},
        {"http://s/a", "", "", "", "?appType=1&authToken=&socialType=&socialId="},
        // Values cannot change the query.
        {"http://s/a", "a&socialId=evil#x", "mobile", "1 2",
         "?appType=1&authToken=a%26socialId%3Devil%23x&socialType=mobile&socialId=1%202"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildAuthQuery(c.url, c.token, c.socialType, c.socialId), c.query) << c.url;
}

TEST(ServerApi, Endpoints) {
    LoginSession s;
    s.authToken = "T";
    s.socialType = "mobile";
    s.socialId = "9";
    const std::string b = "http://h:1";
    const std::string q = "?appType=1&authToken=T&socialType=mobile&socialId=9";
    EXPECT_EQ(LoginPageUrl(b), "http://h:1/login?appType=1&pcWebkit=1");
    EXPECT_EQ(LogoutUrl(b, s), b + "/LoginOut" + q);
    EXPECT_EQ(HomeUrl(b, s), b + "/getJsonAppHome" + q);
    EXPECT_EQ(UserProfileUrl(b, s), b + "/getUserProfiles" + q);
    EXPECT_EQ(HealthUrl(b, s), b + "/health/all" + q);
    EXPECT_EQ(CommunityUrl(b, s), b + "/rank/community" + q);
    EXPECT_EQ(RomInfoUrl(b), b + "/getRomUrl?hardWare=korvi");
    EXPECT_EQ(UploadUrl(b, s, "A1B2C3D4E5F6"), b + "/upload2" + q + "&deviceType=A1B2C3D4E5F6");
    ProfileUpload p{170, 70, 1982, true};
    EXPECT_EQ(SaveProfileUrl(b, s, p),
              b + "/UserProfiles" + q + "&sex=1&birthYear=1982&height=170&weight=70");
    p = {181, 64, std::nullopt, false};
    EXPECT_EQ(SaveProfileUrl(b, s, p), b + "/UserProfiles" + q + "&sex=0&height=181&weight=64");
}

TEST(ServerApi, TheProfileUploadSendsOnlyABirthYear) {
    const struct {
        const wchar_t* birthYear;
        const char* sent; // nullptr: none
    } cases[] = {
        {L"1982", "1982"}, {L"1900", "1900"},      {L"2026", "2026"},  {L"01990", "1990"},
        {L"30", nullptr},  {L"1899", nullptr},     {L"2027", nullptr}, {L"", nullptr},
        {L"-1", nullptr},  {L"1990&x=1", nullptr},
    };
    const std::string base = "http://h:1/UserProfiles?appType=1&authToken=&socialType=&socialId=";
    for (size_t i = 0; i < std::size(cases); ++i) {
        UserProfile p;
        p.birthYear = cases[i].birthYear;
        const std::string year = cases[i].sent ? "&birthYear=" + std::string(cases[i].sent) : "";
        const std::optional<ProfileUpload> upload = SendableProfile(p, 2026);
        ASSERT_TRUE(upload) << "case " << i; // the birth year alone never holds it back
        EXPECT_EQ(SaveProfileUrl("http://h:1", LoginSession(), *upload),
                  base + "&sex=0" + year + "&height=170&weight=70")
            << "case " << i;
    }
}

TEST(ServerApi, LoginReply) {
    LoginInfo info;
    info.socialType = "kept";
    EXPECT_TRUE(
        ParseLoginReply(R"({"success":true,"obj":{"uinfos":{"authToken":"T1","username":"小明",)"
                        R"("uid":"u9","headurl":"http://h/p.png","showAge":31,"sex":1,)"
                        R"("weight":"60","height":"172","socialType":"weixin"}}})",
                        info));
    EXPECT_EQ(info.authToken, "T1");
    EXPECT_EQ(info.userName, L"小明");
    EXPECT_EQ(info.socialType, "mobile"); // whatever the reply says
    EXPECT_EQ(info.socialId, "u9");
    EXPECT_EQ(info.headUrl, "http://h/p.png");
    EXPECT_EQ(info.showAge, "31");
    EXPECT_EQ(info.sex, "1");
    EXPECT_EQ(info.weight, "60");
    EXPECT_EQ(info.height, "172");

    // Members of another type read as empty, missing ones too: the profile
    // keeps what the reply does not hold. Nothing throws.
    LoginInfo odd;
    EXPECT_TRUE(ParseLoginReply(R"({"success":"true","obj":{"uinfos":{"authToken":"T","uid":123,)"
                                R"("weight":60,"showAge":"31","sex":true}}})",
                                odd));
    EXPECT_EQ(odd.socialId, "");
    EXPECT_EQ(odd.weight, "");
    EXPECT_EQ(odd.height, "");
    EXPECT_EQ(odd.showAge, "");
    EXPECT_EQ(odd.sex, "1");
    LoginInfo bare;
    EXPECT_TRUE(ParseLoginReply(R"({"success":"true","obj":{"uinfos":{"authToken":"T"}}})", bare));
    EXPECT_EQ(bare.showAge, "");
    EXPECT_EQ(bare.sex, "");

    LoginInfo untouched;
    untouched.authToken = "before";
    EXPECT_TRUE(ParseLoginReply(R"({"success":"true","obj":{}})", untouched));
    EXPECT_EQ(untouched.authToken, "before");
    for (const char* failing : {R"({"success":"false"})", R"({"obj":{}})", "not json", "",
                                R"({"success":"true")", "[1,2]"})
        EXPECT_FALSE(ParseLoginReply(failing, untouched)) << failing;
}

TEST(ServerApi, HomeReplyItemsInKindOrder) {
    HomeReply reply;
    ASSERT_TRUE(ParseHomeReply(
        R"({"success":"true","errorCode":0,"obj":{"ball3":{"title":"c","url":"u3","value":"3"},)"
        R"("ball1":{"title":"a","url":"u1","value":"1"},"ball2":{},)"
        R"("rows":[{"title":"步数","description":"d","value":"8","unit":"步","url":"r1","iconState":150,"type":1},)"
        R"({"title":"t2","type":2},{"title":"t3","iconState":"x","type":3.0}],)"
        R"("syncTime":"2018-03-01 08:00:00","tips":[{"title":"tip1","url":"tu"},{"title":"tip2"}],)"
        R"("height":"175","weight":68,"age":30,"sex":"0","headurl":"h","username":"n",)"
        R"("hardwareVersion":"1","romUrl":"http://r","softwareVersion":"41"}})",
        reply));
    EXPECT_TRUE(reply.success);
    std::vector<uint32_t> kinds;
    for (const HomeItem& item : reply.items)
        kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 2, 9, 9, 9, 10, 11, 12, 14, 16, 17, 18, 19, 20}));
    EXPECT_EQ(reply.items[0].title, "a");
    EXPECT_EQ(reply.items[1].url, "u3");
    EXPECT_EQ(reply.items[2].unit, "步");
    EXPECT_EQ(reply.items[2].iconState, 150);
    EXPECT_EQ(reply.items[2].type, 1);
    EXPECT_EQ(reply.items[4].iconState, 0); // a text where a number belongs
    EXPECT_EQ(reply.items[4].type, 3);
    EXPECT_EQ(reply.items[5].value, "2018-03-01 08:00:00");
    EXPECT_EQ(reply.items[6].value, "tip1");
    EXPECT_EQ(reply.items[6].url, "tu");
    EXPECT_EQ(reply.items[8].value, "30");
}

TEST(ServerApi, HomeReplyFailuresAndErrorCodes) {
    struct Case {
        const char* text;
        bool result;
        int errorCode;
    };
    const Case cases[] = {
        {R"({"success":"false","errorCode":1025})", false, 1025},
        {R"({"success":false,"errorCode":1030})", false, 1030},
        {R"({"errorCode":"1025"})", false, 0}, // a text where a number belongs
        {R"({"success":"true"})", true, 0},
        {R"({"success":"true","obj":[1,2]})", true, 0},
        {"{broken", false, 0},
    };
    for (const Case& c : cases) {
        HomeReply reply;
        reply.errorCode = -7;
        EXPECT_EQ(ParseHomeReply(c.text, reply), c.result) << c.text;
        EXPECT_EQ(reply.success, c.result) << c.text;
        EXPECT_EQ(reply.errorCode, c.errorCode) << c.text;
        EXPECT_TRUE(reply.items.empty()) << c.text;
    }
}

TEST(ServerApi, UploadReply) {
    struct Case {
        const char* text;
        bool result;
        std::vector<std::string> names;
        bool tokenInvalid;
    };
    const Case cases[] = {
        {R"({"success":"true","obj":["1.dat","2.dat"]})", true, {"1.dat", "2.dat"}, false},
        {R"({"success":"true","obj":[]})", true, {}, false},
        {R"({"success":"true","obj":{"a":1}})", true, {}, false},
        {R"({"success":"true","obj":["1.dat",5,null]})", true, {"1.dat", "", ""}, false},
        {R"({"success":"false","errorMsg":"InvalidToken"})", false, {}, true},
        {R"({"success":"false","errorMsg":"Other"})", false, {}, false},
        {R"({"errorMsg":"InvalidToken"})", false, {}, false},
        {"", false, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names{"stale"};
        bool invalid = true;
        EXPECT_EQ(ParseUploadReply(c.text, names, invalid), c.result) << c.text;
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(invalid, c.tokenInvalid) << c.text;
    }
}

TEST(ServerApi, AuthQueryOnlyOnTheOwnServer) {
    LoginSession s;
    s.authToken = "T";
    s.socialType = "mobile";
    s.socialId = "9";
    const std::string base = "https://service.korvi.app";
    struct Case {
        std::string address;
        std::string expected;
    };
    const Case cases[] = {
        {base + "/detail/step",
         base + "/detail/step?appType=1&authToken=T&socialType=mobile&socialId=9"},
        {base + "/p?x=1", base + "/p?x=1&appType=1&authToken=T&socialType=mobile&socialId=9"},
        {base, base + "?appType=1&authToken=T&socialType=mobile&socialId=9"},
        // The query goes before the fragment, which the browser never sends.
        {base + "/detail/step#today",
         base + "/detail/step?appType=1&authToken=T&socialType=mobile&socialId=9#today"},
        {base + "/p?x=1#f", base + "/p?x=1&appType=1&authToken=T&socialType=mobile&socialId=9#f"},
        {base + "#top", base + "?appType=1&authToken=T&socialType=mobile&socialId=9#top"},
        {base + "/p#a?b", base + "/p?appType=1&authToken=T&socialType=mobile&socialId=9#a?b"},
        {base + "/p#", base + "/p?appType=1&authToken=T&socialType=mobile&socialId=9#"},
        {"https://service.korvi.app.evil.example/x", "https://service.korvi.app.evil.example/x"},
        {"https://other.example/x", "https://other.example/x"},
        {"http://service.korvi.app/x", "http://service.korvi.app/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithAuthQueryOnServer(c.address, base, s), c.expected) << c.address;
}
