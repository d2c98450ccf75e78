// korvi's own options, looked at before anything else starts: --help and
// --version print and end the program instead of opening the window. Every
// other argument is left to Qt (-platform and the like).
#pragma once

#include <optional>

namespace korvi {

// The exit status when an option of korvi's asked only for a text (printed
// on standard output); nothing when the window is to open.
std::optional<int> RunTextOption(int argc, char** argv);

} // namespace korvi
