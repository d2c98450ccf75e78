#include "tools/ringsim/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ringsim {

// Our own end of the program's side stays open, so the line keeps its
// settings and the master never sees a hang-up between the program's
// sessions. That also keeps the terminal alive after the program's last
// close, and with it the exclusive mode (TIOCEXCL) the program set: a real
// port drops it at its last close. A killed program never clears it, so the
// opens and closes of the path are watched and the mode is cleared when the
// last program has let go; root would never notice, its open ignores the mode.
bool Terminal::Open() {
    Close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        std::perror("ringsim: pseudo-terminal");
        return false;
    }
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        std::perror("ringsim: terminal");
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    // Watched after our own open, which is never counted.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, path_.c_str(),
                                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        std::perror("ringsim: watching the terminal");
        return false;
    }
    opened_ = 0;
    return true;
}

void Terminal::Close() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (watch_ >= 0) ::close(watch_);
    master_ = slave_ = watch_ = -1;
}

void Terminal::TakeOpensAndCloses() {
    alignas(inotify_event) char events[4096];
    bool lastClosed = false;
    for (;;) {
        const ssize_t n = ::read(watch_, events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_OPEN) ++opened_;
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                opened_ = opened_ > 0 ? opened_ - 1 : 0;
                lastClosed = lastClosed || opened_ == 0;
            }
            // A lost event leaves the count unknown: count nobody.
            if (event->mask & IN_Q_OVERFLOW) {
                opened_ = 0;
                lastClosed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (lastClosed && opened_ == 0) ::ioctl(slave_, TIOCNXCL);
}

void Terminal::Announce() const {
    std::printf("%s\n", path_.c_str());
    std::fflush(stdout);
}

} // namespace ringsim
