/*
 * ProbeFolder answers in one of three ways. A folder that exists is tried with a real file, a
 * missing one is judged by its nearest existing ancestor, and another stat failure is handed back
 * at once. blocker names the path the answer rests on, also when that path passed.
 */
#include "platform/folder_probe.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    // "/a/" becomes "/a", whose Parent is "/"; with the slash left on, Parent would give "/a"
    // again. size() > 1 spares the root.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

FolderProbe ProbeFolder(const std::string& folderPath) {
    FolderProbe probe;
    const std::string folder = WithoutTrailingSlashes(folderPath);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        probe.exists = true;
        probe.blocker = folder;
        if (!S_ISDIR(st.st_mode)) {
            probe.error = ENOTDIR;
            return probe;
        }
        std::string name = folder + "/.korvi-write-test-XXXXXX";
        UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd.IsOpen()) {
            probe.error = errno;
            return probe;
        }
        ::unlink(name.c_str());
        probe.writable = true;
        return probe;
    }
    if (errno != ENOENT) {
        probe.error = errno;
        probe.blocker = folder;
        return probe;
    }
    // Missing: korvi makes it, and any missing parents, from the nearest
    // folder that exists.
    std::string parent = Parent(folder);
    // With "/data/a/b" wanted and "/data" alone there, the loop passes "/data/a" and stops at
    // "/data". An error other than ENOENT stops it too and is reported below.
    while (::stat(parent.c_str(), &st) != 0 && errno == ENOENT && parent != "/")
        parent = Parent(parent);
    probe.blocker = parent;
    if (::stat(parent.c_str(), &st) != 0)
        probe.error = errno;
    else if (!S_ISDIR(st.st_mode))
        probe.error = ENOTDIR;
    else if (::access(parent.c_str(), W_OK | X_OK) != 0)
        probe.error = errno;
    else
        probe.creatable = true;
    return probe;
}

} // namespace korvi
