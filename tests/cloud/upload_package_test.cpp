#include "cloud/multipart_form.h"
#include "cloud/upload_package.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <zip.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

// Entry names of an archive, in order, and whether each is deflated.
std::vector<std::string> ArchiveEntries(const std::string& path, bool* allDeflated = nullptr) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) return names;
    if (allDeflated) *allDeflated = true;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        names.push_back(st.name);
        if (allDeflated && st.comp_method != ZIP_CM_DEFLATE) *allDeflated = false;
    }
    zip_close(archive);
    return names;
}

} // namespace

TEST(MultipartForm, ExactBytes) {
    MultipartForm form;
    const std::string archive(1000, 'z');
    form.AddFile(L"YoKiZ_1700000000.zip", archive.data(), archive.size());
    form.Finish();
    EXPECT_EQ(form.Size(), 1152u); // 15 + 82 + 34 + 2 + 1000 + 2 + 17
    const std::string expected =
        "--Dx0Yoki1wYL\r\n"
        "Content-Disposition: form-data; name=\"filedata\"; filename=\"YoKiZ_1700000000.zip\"\r\n"
        "Content-Type: application/stream\r\n"
        "\r\n" +
        archive + "\r\n--Dx0Yoki1wYL--\r\n";
    EXPECT_EQ(form.Data(), expected);

    MultipartForm unnamed;
    unnamed.AddFile(L"", archive.data(), archive.size()); // no name: no part
    unnamed.Finish();
    EXPECT_EQ(unnamed.Data(), "--Dx0Yoki1wYL--\r\n");
}

TEST(UploadPackage, CollectsDataFilesOfDeviceFolders) {
    TempDir dir;
    const std::string root = dir.Path() + "/";
    for (const char* f :
         {"AAA/7.dat", "AAA/7.DAT", "AAA/7.dat.bak", "AAA/7.x.dat", "AAA/.9.dat",
          "AAA/nested/3.dat", "top.dat", ".hidden/1.dat", "AAA/note.txt", "AAA/x.dat"})
        Touch(root + f);
    fs::create_directory_symlink(root + "AAA", root + "loop"); // links are not followed
    CollectedFiles files;
    CollectDataFiles(root, files);
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::pair<std::string, int>> aaa;
    for (const DataFileEntry& e : files["AAA"])
        aaa.push_back({e.fileName, e.number});
    std::sort(aaa.begin(), aaa.end());
    EXPECT_EQ(aaa, (std::vector<std::pair<std::string, int>>{
                       {"7.dat", 7}, {"7.x.dat", 7}, {"x.dat", 0}}));
    ASSERT_EQ(files["nested"].size(), 1u); // listed under the folder that holds it
    EXPECT_EQ(files["nested"][0].fullPath, root + "AAA/nested/3.dat");
}

TEST(UploadPackage, TenFilesOfTheFirstFolderInNumericOrder) {
    TempDir dir;
    const std::string root = dir.Path() + "/";
    for (int n = 15; n >= 1; --n)
        Touch(root + "A/" + std::to_string(n) + ".dat",
              std::string(100, static_cast<char>('a' + n)));
    Touch(root + "B/1.dat");
    UploadPackage package = BuildUploadZip(10, root);
    EXPECT_EQ(package.folderName, "A");
    EXPECT_EQ(package.archivePath, root + "upload.zip");
    std::vector<std::string> expected;
    for (int n = 1; n <= 10; ++n)
        expected.push_back(std::to_string(n) + ".dat");
    EXPECT_EQ(package.fileNames, expected);
    bool deflated = false;
    EXPECT_EQ(ArchiveEntries(package.archivePath, &deflated), expected);
    EXPECT_TRUE(deflated);

    TempDir empty;
    Touch(empty.Path() + "/upload.zip", "old");
    Touch(empty.Path() + "/top.dat");
    UploadPackage none = BuildUploadZip(10, empty.Path() + "/");
    EXPECT_EQ(none.folderName, "");
    EXPECT_FALSE(fs::exists(empty.Path() + "/upload.zip")); // the old archive is gone
}

TEST(UploadPackage, TheArchiveIsPrivateAndALinkInItsPlaceIsNotFollowed) {
    TempDir dir;
    const std::string root = dir.Path() + "/data/";
    Touch(root + "A/1.dat", "ring data");
    Touch(dir / "outside.zip", "someone else's file");
    fs::create_symlink(dir / "outside.zip", root + "upload.zip");
    UploadPackage package = BuildUploadZip(10, root);
    EXPECT_EQ(package.fileNames, std::vector<std::string>{"1.dat"});
    EXPECT_EQ(ReadFile(dir / "outside.zip"), "someone else's file");
    EXPECT_EQ(ArchiveEntries(package.archivePath), std::vector<std::string>{"1.dat"});
    // It holds copies of the data files: for the user alone.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(package.archivePath)));
    EXPECT_EQ(fs::status(package.archivePath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(UploadPackage, DeleteFolderTree) {
    TempDir dir;
    Touch(dir / "victim/keep.txt");
    Touch(dir / "tree/a/b/c.dat");
    fs::create_directory_symlink(dir / "victim", dir / "tree/link");
    EXPECT_TRUE(DeleteFolderTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "victim/keep.txt")); // the link went, not its target
}
