/*
 * Points the XDG and HOME variables at temporary folders and checks which data paths result and
 * which folders appear on disk. The path functions create the folders they name, so the mode and
 * folder checks come after the calls that build the paths.
 */
#include "shell/paths.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvi;

namespace {
mode_t ModeOf(const std::string& path) {
    // Zeroed first, so a failed stat gives mode 0 and cannot pass for 0700.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}
} // namespace

TEST(Paths, DataFolderLivesUnderXdgDataHome) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.Path().c_str());
    const std::string folder = dir.Path() + "/korvi/";
    EXPECT_EQ(DataFolder(), folder);
    EXPECT_EQ(DataPath(""), folder);
    EXPECT_EQ(DataPath(), folder);
    EXPECT_EQ(ModeOf(folder), 0700u); // private: health data and the session
    EXPECT_EQ(DataPath("setting.ini"), folder + "setting.ini");
    EXPECT_EQ(RomFilePath(12), folder + "korvi_12");
}

TEST(Paths, FallsBackToHomeAndCreatesMissingBaseFolders) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.Path().c_str());
    struct Case {
        const char* xdg; // unset, empty and relative values are all ignored
    };
    for (const Case c : {Case{nullptr}, Case{""}, Case{"relative/share"}}) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        const std::string folder = home.Path() + "/.local/share/korvi/";
        EXPECT_EQ(DataPath("home.dat"), folder + "home.dat") << (c.xdg ? c.xdg : "(unset)");
        // EnsureFolder makes one level only, so success here means the earlier call already
        // created ".local/share". The first case proves it, as later ones reuse the same home.
        EXPECT_TRUE(EnsureFolder(folder));
    }
}

TEST(Paths, EnsureFolderMakesOneLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(EnsureFolder(dir.Path()));
    EXPECT_TRUE(EnsureFolder(dir / "a"));
    EXPECT_TRUE(EnsureFolder(dir / "a/")); // trailing slash
    EXPECT_TRUE(EnsureFolder(dir / "a"));  // exists already
    EXPECT_FALSE(EnsureFolder(dir / "x/y"));
    // The temporary stream closes at the end of the statement, leaving a plain file in the
    // folder's place.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(EnsureFolder(dir / "file"));
}
