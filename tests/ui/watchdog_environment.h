// QtTest's watchdog thread reads the environment at the start of every test
// function, while the test itself may set a variable (a data folder's
// XDG_DATA_HOME, a time zone, the session bus). Setting a name that is
// already there only swaps one pointer; adding a new name moves the whole
// table under that reader. So the names these tests set are put in place,
// with values that mean the same as their absence, before any thread starts.
#pragma once

#include <cstdlib>
#include <unistd.h>

namespace window_test {

inline const bool kWatchdogSafeEnvironment = [] {
    ::setenv("XDG_DATA_HOME", "", 0); // not absolute: ignored, as if unset
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 0); // no bus
    if (::access("/etc/localtime", R_OK) == 0) ::setenv("TZ", ":/etc/localtime", 0);
    return true;
}();

} // namespace window_test
