// Files of another user, which a normal user cannot make: scripts/test,
// started as root, makes them afresh in the folder KORVI_TEST_OTHER_OWNER
// names (scripts/lib/unprivileged.sh):
//   data-file.dat          root's, 0600: a data file after `sudo korvi-cli sync`
//   data-home/korvi/       root's, 0700, with a setting.ini: a data folder of root's
//   data-home-open/korvi/  root's, 0755, with a setting.ini and a session.ini
//                          anyone may read: one this user may read, not write
//   dialout-0660, dialout-0620
//                          root:dialout: dock ports of a group this user is not in
// The folder itself is the tests' user's: a test may move data-file.dat into
// a folder it makes below it (the same file system) and back.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct OtherOwnerFile {
    std::string path;
    std::string skip;    // why the test cannot run here: it is skipped
    std::string problem; // the files were promised, but this one is not as it should be
};

inline OtherOwnerFile FindOtherOwnerFile(const std::string& name) {
    OtherOwnerFile file;
    if (::geteuid() == 0) {
        file.skip = "runs as a normal user: root may use every file";
        return file;
    }
    const char* folder = std::getenv("KORVI_TEST_OTHER_OWNER");
    if (!folder || !*folder) {
        file.skip = "needs files of another user, which scripts/test makes when started as root "
                    "(KORVI_TEST_OTHER_OWNER names their folder)";
        return file;
    }
    file.path = std::string(folder) + "/" + name;
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) {
        file.problem = file.path + " is missing";
    } else if (st.st_uid == ::geteuid()) {
        file.problem = file.path + " is this user's own";
    } else {
        // A port of a group this user is in would open.
        std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)) + 1);
        groups.resize(
            static_cast<size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
        groups.push_back(::getegid());
        for (gid_t g : groups)
            if (S_ISREG(st.st_mode) && (st.st_mode & 070) && g == st.st_gid)
                file.problem = file.path + ": this user is in its group";
    }
    return file;
}
