#include "shell/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// An XDG base folder, without a trailing "/". A relative value is invalid
// by the XDG rules and ignored.
std::string XdgHome(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    if (xdg && xdg[0] == '/') return xdg;
    return HomeFolder() + fallback;
}

std::string DataHome() {
    return XdgHome("XDG_DATA_HOME", "/.local/share");
}

// Creates every missing folder along path, as XDG asks of a program that
// finds its base folder absent (a new account may have no ~/.local/share).
void EnsureFolderTree(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        EnsureFolder(path.substr(0, slash));
    EnsureFolder(path);
}

} // namespace

std::string DataFolder() {
    return DataHome() + "/korvi/";
}

bool EnsureFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return ::mkdir(path.c_str(), 0700) == 0;
}

std::string DataPath(const std::string& name) {
    const std::string folder = DataFolder();
    if (!EnsureFolder(folder)) {
        EnsureFolderTree(DataHome());
        EnsureFolder(folder);
    }
    return folder + name;
}

std::string StatePath(const std::string& name) {
    const std::string folder = XdgHome("XDG_STATE_HOME", "/.local/state") + "/korvi";
    EnsureFolderTree(folder);
    return folder + "/" + name;
}

std::string RomFilePath(int version) {
    return DataPath("korvi_" + std::to_string(version));
}

} // namespace korvi
