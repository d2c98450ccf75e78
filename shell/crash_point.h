// Named instants where the fault tests end the program as a kill would:
// KORVI_CRASH_AT=<name> makes the process SIGKILL itself when it gets
// there. Unset (as for every user), a crash point costs one look at a
// cached value.
#pragma once

namespace korvi {

void CrashPoint(const char* name);

} // namespace korvi
