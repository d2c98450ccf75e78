// Texts from outside korvi-cli (the ring's name, the service's texts, file
// paths, the system's reasons) as it prints them: always valid UTF-8, and
// never a control character a terminal would obey (a title change, a
// cleared screen). The progress bar's own \r and ESC [K are written apart.
#pragma once

#include <string>

namespace korvi {

// For people (plain lines, a terminal, standard error): invalid sequences
// become U+FFFD; control characters other than line breaks and tabs are
// shown escaped ("\x1B", "\u009B").
std::string ForPeople(const std::string& text);

// For --json: invalid sequences and the C1 controls become U+FFFD; the JSON
// writer escapes the C0 controls itself.
std::string ForJson(const std::string& text);

} // namespace korvi
