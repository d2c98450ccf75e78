#include "platform/locale_output.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <string>
#include <unistd.h>

namespace korvi {

namespace {

// A converting stream's state: the descriptor, the converter, and the bytes
// of a character a write cut in two, kept for the next write.
struct Converter {
    int fd = -1;
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    std::string pending;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // errno tells why (EPIPE for a closed pipe)
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ConvertingWrite(void* cookie, const char* data, size_t size) {
    auto* c = static_cast<Converter*>(cookie);
    c->pending.append(data, size);
    std::string out;
    char buffer[4096];
    char* in = c->pending.data();
    size_t inLeft = c->pending.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(c->cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL) break; // a character cut by the write: the rest comes next
        out += '?';                 // not UTF-8 here: one byte marked and skipped
        ++in;
        --inLeft;
    }
    c->pending.erase(0, c->pending.size() - inLeft);
    if (!WriteAll(c->fd, out.data(), out.size())) return -1;
    return static_cast<ssize_t>(size);
}

int ConvertingClose(void* cookie) {
    auto* c = static_cast<Converter*>(cookie);
    iconv_close(c->cd);
    *c = Converter{};
    return 0;
}

// The converters live as long as the process: standard output and standard
// error are converted until its very end, and never closed before it.
Converter* FreeConverter() {
    static Converter converters[4];
    for (Converter& c : converters)
        if (c.fd < 0) return &c;
    return nullptr;
}

} // namespace

std::string LocaleCharsetToConvertTo() {
    const char* name = std::getenv("LC_ALL");
    if (!name || !*name) name = std::getenv("LC_CTYPE");
    if (!name || !*name) name = std::getenv("LANG");
    if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return {};
    // Asked without changing the program's own locale.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (!locale) return {};
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    if (charset == "UTF-8" || charset == "ANSI_X3.4-1968") return {};
    return charset;
}

bool ConvertStreamTo(FILE** stream, const std::string& charset) {
    if (!stream || !*stream || charset.empty()) return false;
    Converter* converter = FreeConverter();
    if (!converter) return false;
    const iconv_t cd = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    *converter = Converter{::fileno(*stream), cd, {}};
    cookie_io_functions_t functions{};
    functions.write = ConvertingWrite;
    functions.close = ConvertingClose;
    FILE* converted = fopencookie(converter, "w", functions);
    if (!converted) {
        iconv_close(cd);
        *converter = Converter{};
        return false;
    }
    std::fflush(*stream);
    // Written at once, as the descriptor would take it: progress lines and
    // prompts end without a newline and are flushed by the printers.
    std::setvbuf(converted, nullptr, *stream == stderr ? _IONBF : _IOLBF, 0);
    *stream = converted;
    return true;
}

} // namespace korvi
