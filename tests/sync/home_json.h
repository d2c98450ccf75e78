// A home reply as the service sends it, with the sync time and figures given.
#pragma once

#include <string>

// Joins fixed JSON pieces around the four arguments, which go in unescaped, so a quote or
// backslash in one would break the reply.
inline std::string HomeJson(const std::string& syncTime, const std::string& steps = "8,532",
                            const std::string& sleep = "7小时30分",
                            const std::string& tip = "走得不错") {
    // Each piece before an argument ends with the value's opening quote and the next begins with
    // its closing one, so steps 8,532 stays a JSON string, comma included.
    return R"({"success":"true","errorCode":0,"obj":{"rows":[)"
           R"({"title":"步数","value":")" +
           steps +
           R"(","unit":"步","type":1},)"
           R"({"title":"水份","value":"61","unit":"%","type":2},)"
           R"({"title":"心率","value":"72","unit":"bpm","type":3},)"
           R"({"title":"睡眠","value":")" +
           sleep +
           R"(","unit":"小时","type":4},)"
           R"({"title":"情绪","value":"平静","unit":"","type":5}],)"
           R"("syncTime":")" +
           syncTime + R"(","tips":[{"title":")" + tip + R"(","url":"/t"}]}})";
}
