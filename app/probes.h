// Diagnostics of the desktop program, switched on by environment variables
// for benchmarks and screenshots; the program's behaviour is otherwise the
// same.
#pragma once

namespace korvi {

class MainWindow;

// KORVI_STARTUP_PROBE=1: prints "painted" at the first paint, then the
// resident memory of the program and of the processes it started, whether
// the web engine runs, and quits.
// KORVI_SCREENSHOTS=DIR: visits every page, saves each as a PNG in DIR, a
// message dialog and the login dialog, then quits.
void InstallProbes(MainWindow& window);

} // namespace korvi
