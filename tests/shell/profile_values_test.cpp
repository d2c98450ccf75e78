/*
 * Checks how the profile's texts become the numbers and the flag that are sent. The Read functions
 * each turn one text into a value or nothing; UnreadableProfileValues lists the ones that failed,
 * and SendableProfile builds the upload or withholds it. The current year is passed in as 2026, so
 * the results don't change with the clock.
 */
#include "shell/profile_values.h"

#include "platform/unicode.h"

#include <gtest/gtest.h>

using namespace korvi;

namespace {

struct ValueCase {
    const wchar_t* text;
    std::optional<int> value; // none: unreadable
};

} // namespace

TEST(ProfileValues, EachValueIsTakenOnlyInItsRange) {
    // Both bounds, 50 and 250, are themselves taken. The text must be plain digits from start to
    // end: leading zeros pass, while a sign, a space, a fraction, full-width digits or a second
    // line make the whole text unreadable. 9999999999 is more than a 32-bit int holds and gives
    // nothing, not a wrapped number.
    const ValueCase heights[] = {
        {L"170", 170},
        {L"50", 50},
        {L"250", 250},
        {L"0170", 170},
        {L"49", std::nullopt},
        {L"251", std::nullopt},
        {L"abc", std::nullopt},
        {L"", std::nullopt},
        {L"-5", std::nullopt},
        {L"+170", std::nullopt},
        {L" 170", std::nullopt},
        {L"170.5", std::nullopt},
        {L"１７０", std::nullopt},
        {L"9999999999", std::nullopt},
        {L"170\r\n[Setting]", std::nullopt},
    };
    for (const ValueCase& c : heights)
        EXPECT_EQ(ReadHeight(c.text), c.value) << "height \"" << WideToUtf8(c.text) << "\"";
    const ValueCase weights[] = {
        {L"70", 70},
        {L"10", 10},
        {L"300", 300},
        {L"9", std::nullopt},
        {L"301", std::nullopt},
        {L"-5", std::nullopt},
        {L"", std::nullopt},
        {L"70kg", std::nullopt},
    };
    for (const ValueCase& c : weights)
        EXPECT_EQ(ReadWeight(c.text), c.value) << "weight \"" << WideToUtf8(c.text) << "\"";
    // The upper bound is the year passed in, so 2026 is taken and 2027 is not. 44 is not read as
    // an age here, unlike in BirthYearFrom.
    const ValueCase years[] = {
        {L"1982", 1982},         {L"1900", 1900},         {L"2026", 2026},
        {L"3000", std::nullopt}, {L"2027", std::nullopt}, {L"1899", std::nullopt},
        {L"44", std::nullopt},   {L"abc", std::nullopt},
    };
    for (const ValueCase& c : years)
        EXPECT_EQ(ReadBirthYear(c.text, 2026), c.value) << "year \"" << WideToUtf8(c.text) << "\"";
    // False is a real answer here, meaning 男; an unreadable gender is an empty optional, so a
    // caller must test for a value before using the flag.
    EXPECT_EQ(ReadFemale(L"男"), false);
    EXPECT_EQ(ReadFemale(L"女"), true);
    for (const wchar_t* gender : {L"", L"x", L"0", L"1", L"男 ", L"male"})
        EXPECT_EQ(ReadFemale(gender), std::nullopt) << WideToUtf8(gender);
}

// Only checked values are sent; without a height, weight or gender nothing
// is, since the service would take the missing one for empty.
TEST(ProfileValues, AProfileIsSentOnlyWhenItsValuesCanBeRead) {
    const struct {
        const wchar_t *height, *weight, *year, *gender;
        std::vector<ProfileValue> unreadable;
        bool sent;
    } cases[] = {
        {L"180", L"65", L"1990", L"女", {}, true},
        {L"abc", L"65", L"1990", L"女", {ProfileValue::Height}, false},
        {L"180", L"-5", L"1990", L"女", {ProfileValue::Weight}, false},
        {L"180", L"65", L"3000", L"女", {ProfileValue::BirthYear}, true},
        {L"180", L"65", L"1990", L"x", {ProfileValue::Gender}, false},
        {L"abc",
         L"-5",
         L"3000",
         L"",
         {ProfileValue::Height, ProfileValue::Weight, ProfileValue::BirthYear,
          ProfileValue::Gender},
         false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        UserProfile p;
        p.height = cases[i].height;
        p.weight = cases[i].weight;
        p.birthYear = cases[i].year;
        p.gender = cases[i].gender;
        // The lists are compared in order: height, weight, birth year, gender.
        EXPECT_EQ(UnreadableProfileValues(p, 2026), cases[i].unreadable);
        const std::optional<ProfileUpload> upload = SendableProfile(p, 2026);
        // A mismatch ends the test here, so the upload is read below only when there is one. Both
        // cases that are sent share 180, 65 and 女, hence the fixed values.
        ASSERT_EQ(upload.has_value(), cases[i].sent);
        if (!upload) continue;
        EXPECT_EQ(upload->height, 180);
        EXPECT_EQ(upload->weight, 65);
        EXPECT_TRUE(upload->female);
        // An unreadable birth year is left out: the service keeps its own.
        EXPECT_EQ(upload->birthYear, ReadBirthYear(cases[i].year, 2026));
    }
}
