// Diagnostics of the desktop program, switched on by environment variables
// for benchmarks and screenshots; the program's behaviour is otherwise the
// same.
#pragma once

namespace korvi {

class MainWindow;

// KORVI_STARTUP_PROBE=1: prints "painted" at the first paint, then the
// resident memory of the program and of the processes it started (and
// their proportional shares, which count shared pages once), whether
// the web engine runs and how many helper processes it has, and quits.
// KORVI_STARTUP_PROBE=web: the same, then shows the health page and prints
// the same figures again ("web-" before each) once it has loaded.
// KORVI_STARTUP_PROBE=web-away: as web, then goes back to the home page and
// prints them a third time ("away-") three minutes later.
// KORVI_STARTUP_PROBE=web-stay: as web, then leaves the page on screen until
// the window is closed.
// KORVI_IDLE_PROBE=SECONDS: prints "painted", lets the program settle, then
// prints the CPU time and the context switches of the program, and the CPU
// time of its children, over SECONDS of doing nothing, and quits.
// KORVI_SCREENSHOTS=DIR: visits every page, saves each as a PNG in DIR, a
// message dialog and the login dialog, then quits.
void InstallProbes(MainWindow& window);

} // namespace korvi
