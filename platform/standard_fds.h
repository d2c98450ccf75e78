// Descriptors 0, 1 and 2 held open: a program started with one of them
// closed would otherwise get it for the next file it opens (the dock's
// serial port as standard output, and its printing would go down the line).
#pragma once

namespace korvi {

// Points every closed one of 0-2 at /dev/null. Call first thing in main.
void OpenStandardDescriptors();

} // namespace korvi
