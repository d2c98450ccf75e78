#include "platform/file_owner.h"

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvi {

namespace {

std::string NameOf(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return std::to_string(uid);
}

} // namespace

ForeignOwner ForeignOwnerOf(const std::string& path) {
    std::string at = path;
    while (at.size() > 1 && at.back() == '/')
        at.pop_back();
    // "/" and the system's folders are no user's to take: never named.
    while (!at.empty() && at != "/") {
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (st.st_uid == ::geteuid()) return {};
            return {at, NameOf(st.st_uid)};
        }
        // In a folder closed to this user: that folder tells. A missing
        // path is nobody's.
        if (errno != EACCES) return {};
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos || slash == 0) return {};
        at = at.substr(0, slash);
    }
    return {};
}

std::string ThisUserName() {
    return NameOf(::geteuid());
}

} // namespace korvi
