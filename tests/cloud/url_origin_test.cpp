// Which ROM package addresses are fetched: https anywhere, plain http only on
// the service's own scheme, host and port.
#include "cloud/url_origin.h"

#include <gtest/gtest.h>

using namespace korvi;

namespace {

const char* const kService = "http://service.example:8080";

struct Case {
    const char* name;
    const char* romUrl;
    bool allowed;
};

const Case kCases[] = {
    {"https elsewhere", "https://cdn.example/rom/korvi_41.zip", true},
    {"https elsewhere, own port", "https://cdn.example:8443/korvi_41.zip", true},
    {"https with a user", "https://user@cdn.example/korvi_41.zip", true},
    {"http on the service's origin", "http://service.example:8080/rom/korvi_41.zip", true},
    {"scheme and host in capitals", "HTTP://SERVICE.Example:8080/rom/korvi_41.zip", true},
    {"https in capitals", "HTTPS://cdn.example/korvi_41.zip", true},
    {"http on another host", "http://evil.example:8080/rom/korvi_41.zip", false},
    {"http on the same host, another port", "http://service.example:8081/korvi_41.zip", false},
    {"http on the same host, default port", "http://service.example/korvi_41.zip", false},
    {"the service as user name", "http://service.example@evil.example/korvi_41.zip", false},
    {"the service and port as user", "http://service.example:8080@evil.example/x.zip", false},
    {"the service as a subdomain", "http://service.example.evil.example:8080/x.zip", false},
    {"another scheme on the same host", "ftp://service.example:8080/korvi_41.zip", false},
    {"a local file", "file:///etc/passwd", false},
    {"relative to the service", "/rom/korvi_41.zip", false},
    {"no scheme", "service.example:8080/rom/korvi_41.zip", false},
    {"empty", "", false},
    {"no host", "http://", false},
    {"garbage", "http://[::1/zip", false},
    {"spaces", "http://service.example:8080/a b.zip", false},
};

TEST(RomAddress, HttpsAnywhereOrTheServicesOwnOrigin) {
    for (const Case& c : kCases) {
        std::string why;
        EXPECT_EQ(RomAddressAllowed(c.romUrl, kService, &why), c.allowed) << c.name;
        EXPECT_EQ(why.empty(), c.allowed) << c.name << ": " << why;
    }
}

TEST(RomAddress, ThePortOfTheServiceMayBeLeftOut) {
    // A service on the default port is the same origin with or without ":80".
    EXPECT_TRUE(RomAddressAllowed("http://svc.example:80/r.zip", "http://svc.example", nullptr));
    EXPECT_TRUE(RomAddressAllowed("http://svc.example/r.zip", "http://svc.example:80/", nullptr));
    // A service whose base cannot be read trusts no plain address.
    EXPECT_FALSE(RomAddressAllowed("http://svc.example/r.zip", "", nullptr));
    EXPECT_TRUE(RomAddressAllowed("https://svc.example/r.zip", "", nullptr));
}

TEST(RomAddress, WhyTellsTheReason) {
    std::string why;
    EXPECT_FALSE(RomAddressAllowed("http://evil.example/x.zip", kService, &why));
    EXPECT_EQ(why, "not https and not the service's origin");
    EXPECT_FALSE(RomAddressAllowed("not an address", kService, &why));
    EXPECT_EQ(why, "not an address");
}

} // namespace
