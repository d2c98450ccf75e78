/*
 * Settings are held as the lines of the file, so comments, blank lines and unknown keys survive a
 * change. Load decodes UTF-16 or UTF-8 bytes and splits them, Get and Set parse the lines again at
 * each call to find a section and key, and Save writes UTF-16 with CRLF through
 * WriteFileAtomically. Values pass through EncodeValue in Set and DecodeValue in Get.
 * UpdateIniFile wraps load, change and save in a file lock, so programs that go through it take
 * turns; ReadIniValue reads without that lock.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

std::wstring Trim(const std::wstring& s) {
    size_t a = s.find_first_not_of(L" \t\r");
    if (a == std::wstring::npos) return {};
    size_t b = s.find_last_not_of(L" \t\r");
    return s.substr(a, b - a + 1);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

// "[name]" gives name; anything else is not a section line.
bool SectionName(const std::wstring& line, std::wstring& name) {
    std::wstring t = Trim(line);
    if (t.size() < 2 || t.front() != L'[') return false;
    size_t close = t.find(L']');
    if (close == std::wstring::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

bool KeyOf(const std::wstring& line, std::wstring& key, std::wstring& value) {
    std::wstring t = Trim(line);
    if (t.empty() || t[0] == L';') return false;
    // The first = splits, so "a = b=c" gives key "a" and value "b=c". A line without = is no key
    // and is passed over.
    size_t eq = t.find(L'=');
    if (eq == std::wstring::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

bool IsControl(wchar_t c) {
    return c < 0x20 || c == 0x7F;
}

// A value is stored as it is unless it could not be read back so: control
// characters (a line break would start a new key), blanks at either end
// (trimmed on reading), or enclosing double quotes. Those values are stored
// between double quotes with backslash escapes.
bool NeedsQuoting(const std::wstring& value) {
    if (value.empty()) return false;
    if (IsBlank(value.front()) || IsBlank(value.back())) return true;
    // Without added quotes, DecodeValue would take the value's own quotes for the wrapping and
    // strip them.
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') return true;
    for (wchar_t c : value)
        if (IsControl(c)) return true;
    return false;
}

std::wstring EncodeValue(const std::wstring& value) {
    if (!NeedsQuoting(value)) return value;
    std::wstring out = L"\"";
    // A quote inside is left as it is, since DecodeValue looks for the wrapping at the two ends
    // alone. A backslash is doubled here though not in an unquoted value: C:\new is stored
    // unchanged, but with a blank after it becomes "C:\\new ".
    for (wchar_t c : value) {
        switch (c) {
        case L'\\':
            out += L"\\\\";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            if (IsControl(c)) {
                wchar_t code[8];
                std::swprintf(code, 8, L"\\u%04X", static_cast<unsigned>(c));
                out += code;
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

// The stored form back to the value; unquoted values are taken as they are.
std::wstring DecodeValue(const std::wstring& stored) {
    if (stored.size() < 2 || stored.front() != L'"' || stored.back() != L'"') return stored;
    std::wstring out;
    const size_t end = stored.size() - 1;
    for (size_t i = 1; i < end; ++i) {
        wchar_t c = stored[i];
        if (c != L'\\' || i + 1 >= end) {
            out += c;
            continue;
        }
        wchar_t next = stored[i + 1];
        if (next == L'\\') {
            out += L'\\';
        } else if (next == L'r') {
            out += L'\r';
        } else if (next == L'n') {
            out += L'\n';
        } else if (next == L't') {
            out += L'\t';
        } else if (next == L'u' && i + 5 < end &&
                   stored.substr(i + 2, 4).find_first_not_of(L"0123456789abcdefABCDEF") ==
                       std::wstring::npos) {
            // The four digits stand at i + 2 to i + 5. Skipping 4 here, 1 below and 1 in the loop
            // header passes the six characters of the escape.
            out += static_cast<wchar_t>(std::wcstoul(stored.substr(i + 2, 4).c_str(), nullptr, 16));
            i += 4;
        } else {
            out += c; // not an escape: kept as written
            continue;
        }
        ++i;
    }
    return out;
}

std::wstring DecodeFile(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            wchar_t unit = static_cast<unsigned char>(bytes[i]) |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
            // Join surrogate pairs into one character.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                wchar_t low = static_cast<unsigned char>(bytes[i + 2]) |
                              static_cast<unsigned char>(bytes[i + 3]) << 8;
                if (low >= 0xDC00 && low < 0xE000) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. This needs a
                    // wchar_t of 32 bits, as on Linux. A half without its partner is kept below as
                    // a single unit.
                    text +=
                        static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            text += unit;
        }
        return text;
    }
    size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return Utf8ToWide(bytes.substr(skip));
}

std::string EncodeUtf16(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    auto put = [&bytes](unsigned unit) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    };
    for (wchar_t c : text) {
        unsigned code = static_cast<unsigned>(c);
        // The reverse of the join in DecodeFile: 0x1F600 - 0x10000 = 0xF600, whose upper bits 0x3D
        // give D83D and lower ten bits 0x200 give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

} // namespace

std::string IniReadProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        // No file, or no folder for it (which the data folder's own checks
        // tell of): nothing to read, the defaults hold.
        return errno == ENOENT || errno == ENOTDIR ? std::string() : std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a file";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) return std::strerror(errno);
    char byte;
    // One byte is read because some errors show at the first read and not at open; an empty file
    // gives 0, which is no problem.
    if (::read(fd.Get(), &byte, 1) < 0) return std::strerror(errno);
    return {};
}

bool IniFile::Load(const std::string& path) {
    // Cleared first, so that a failed load leaves no lines and Get answers with the fallback.
    lines_.clear();
    // Read with plain calls: a folder (or any other thing) where the file
    // should be is a file that cannot be read, never an exception.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    std::wstring text = DecodeFile(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        // With no line break left, end is npos and substr runs to the end of the text. A final
        // line break adds no empty line: "a\nb\n" gives two lines.
        std::wstring line = text.substr(start, end == std::wstring::npos ? end : end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines_.push_back(line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return true;
}

std::wstring IniFile::Get(const std::wstring& section, const std::wstring& key,
                          const std::wstring& fallback) const {
    bool inSection = false;
    std::wstring name, k, v;
    for (const std::wstring& line : lines_) {
        // The section test comes first, so a line such as "[a]=1" is a heading and not a key. The
        // first match in file order wins, also across several sections of the same name.
        if (SectionName(line, name))
            inSection = SameText(name, section);
        else if (inSection && KeyOf(line, k, v) && SameText(k, key))
            return DecodeValue(v);
    }
    return fallback;
}

void IniFile::Set(const std::wstring& section, const std::wstring& key,
                  const std::wstring& plainValue) {
    // The value alone is encoded. section and key are written as given, so they must read back
    // unchanged: no = in a key, no ] in a section, no line breaks or outer blanks.
    const std::wstring value = EncodeValue(plainValue);
    bool inSection = false;
    size_t insertAt = std::wstring::npos; // after the section's last key line
    std::wstring name, k, v;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (SectionName(lines_[i], name)) {
            // The search ends with the first section of that name. A key added there stands before
            // one in a later section of the same name, and Get takes the first.
            if (inSection) break;
            inSection = SameText(name, section);
            if (inSection) insertAt = i + 1;
        } else if (inSection) {
            if (KeyOf(lines_[i], k, v) && SameText(k, key)) {
                lines_[i] = k + L"=" + value;
                return;
            }
            // Blank lines do not move the place, so for "[A]", "x=1", "", "[B]" a new key goes to
            // index 2, above the empty line that parts the sections. A comment line does move it.
            if (!Trim(lines_[i]).empty()) insertAt = i + 1;
        }
    }
    if (insertAt != std::wstring::npos) {
        lines_.insert(lines_.begin() + static_cast<long>(insertAt), key + L"=" + value);
        return;
    }
    lines_.push_back(L"[" + section + L"]");
    lines_.push_back(key + L"=" + value);
}

bool IniFile::Save(const std::string& path) const {
    std::wstring text;
    for (const std::wstring& line : lines_)
        text += line + L"\r\n";
    return WriteFileAtomically(path, EncodeUtf16(text), 0600);
}

std::wstring ReadIniValue(const std::string& file, const std::wstring& section,
                          const std::wstring& key, const std::wstring& fallback) {
    IniFile ini;
    ini.Load(file);
    return ini.Get(section, key, fallback);
}

std::string IniLockPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // "/cfg/a.ini" gives "/cfg/.a.ini.lock". The lock needs a file of its own, because Save
    // renames a new file over path, and a lock on the old one would not keep out those who open
    // the new.
    return path.substr(0, nameAt) + "." + path.substr(nameAt) + ".lock";
}

bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change,
                   int waitMs) {
    FileLock lock;
    // Reading comes after the lock is held, so the change is made to what the last holder saved.
    // The lock is let go when the function returns, after Save.
    if (lock.Lock(IniLockPath(path), waitMs) != FileLock::Result::Locked) return false;
    IniFile ini;
    ini.Load(path);
    change(ini);
    return ini.Save(path);
}

bool WriteIniValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                   const std::string& file) {
    return UpdateIniFile(file, [&](IniFile& ini) { ini.Set(section, key, value); });
}

bool WriteIniValue(const std::wstring& section, const std::wstring& key, const std::string& value,
                   const std::string& file) {
    return WriteIniValue(section, key, AnsiToWide(value), file);
}

} // namespace korvi
