// The INI reader over any file: UTF-16LE (with its byte order mark), UTF-8
// with or without one, or anything else. The first input byte picks the
// mark put before the rest. Then a value made of the input is set, saved and
// read back: every value must read back as it was set.
#include "fuzz/fuzz_support.h"
#include "platform/ini_file.h"
#include "platform/unicode.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 100000) return 0;
    static const std::string kMarks[] = {"", "\xFF\xFE", "\xEF\xBB\xBF"};
    std::string bytes = kMarks[data[0] % 3];
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

    TempDir folder;
    FUZZ_CHECK(!folder.Path().empty());
    const std::string path = folder / "fuzz.ini";
    FUZZ_CHECK(WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));

    korvi::IniFile ini;
    FUZZ_CHECK(ini.Load(path));
    for (const wchar_t* section : {L"Setting", L"user", L""})
        for (const wchar_t* key : {L"Show", L"name", L""})
            ini.Get(section, key, L"fallback");

    // A value from the input's last bytes, whatever characters they make.
    const size_t tail = std::min<size_t>(size - 1, 64);
    const std::wstring value =
        korvi::Utf8ToWide(std::string(reinterpret_cast<const char*>(data + size - tail), tail));
    ini.Set(L"fuzz", L"value", value);
    FUZZ_CHECK(ini.Get(L"fuzz", L"value") == value);
    FUZZ_CHECK(ini.Save(path));
    korvi::IniFile again;
    FUZZ_CHECK(again.Load(path));
    FUZZ_CHECK(again.Get(L"fuzz", L"value") == value);
    return 0;
}
