#include "shell/birth_year.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace korvi;

namespace {

struct ServiceValue {
    const char* value;
    std::optional<int> year; // in 2026
};

const ServiceValue kServiceValues[] = {
    {"1990", 1990},        // a year
    {"1900", 1900},        // the earliest year
    {"2026", 2026},        // born this year
    {"30", 1996},          // an age
    {"0", 2026},           // the youngest age
    {"130", 1896},         // the oldest age
    {"131", std::nullopt}, // too old for an age, too early for a year
    {"1899", std::nullopt},
    {"2027", std::nullopt}, // a year to come
    {"-1", std::nullopt},
    {"", std::nullopt},
    {"30 ", std::nullopt},
    {"3O", std::nullopt},
    {"19.5", std::nullopt},
    {"99999999999999999999", std::nullopt}, // no number a long holds
};

} // namespace

TEST(BirthYear, TheServicesValueIsAYearOrAnAgeOrNothing) {
    for (const ServiceValue& c : kServiceValues)
        EXPECT_EQ(BirthYearFrom(c.value, 2026), c.year) << "value \"" << c.value << "\"";
}

TEST(BirthYear, OnlyAYearOfTheRangeIsSent) {
    const struct {
        const wchar_t* text;
        std::optional<int> sent;
    } cases[] = {
        {L"1982", 1982},          {L"1900", 1900},
        {L"2026", 2026},          {L"01990", 1990},
        {L"30", std::nullopt},    {L"1899", std::nullopt},
        {L"2027", std::nullopt},  {L"", std::nullopt},
        {L"+1990", std::nullopt}, {L"１９９０", std::nullopt},
        {L"1990x", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SendableBirthYear(cases[i].text, 2026), cases[i].sent) << "case " << i;
}

TEST(BirthYear, ThisYearIsTheLocalCalendarsYear) {
    const int year = ThisYear();
    EXPECT_GE(year, 2024);
    EXPECT_EQ(BirthYearFrom("0", year), year);
}
