// korvi-cli's texts are UTF-8. A terminal set to another character set (a
// zh_CN.GB18030 locale) would show them as mojibake: there the standard
// streams convert what is written into the locale's character set.
#pragma once

#include <cstdio>
#include <string>

namespace korvi {

// The locale's character set when output must be converted into it: set
// (LC_ALL, LC_CTYPE, LANG), known to the system, and neither UTF-8 nor the
// plain ASCII of "C"/"POSIX" (where UTF-8 passes as it is). Empty otherwise.
std::string LocaleCharsetToConvertTo();

// Puts a stream in place of *stream that converts from UTF-8 into charset on
// its way to the same descriptor (sequences it cannot represent become "?").
// False, with *stream unchanged, when that cannot be done.
bool ConvertStreamTo(FILE** stream, const std::string& charset);

} // namespace korvi
