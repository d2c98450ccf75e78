#include "cloud/async_http.h"
#include "cloud/upload.h"
#include "cloudsim_fixture.h"
#include "recording_target.h"
#include "shell/messages.h"
#include "shell/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zip.h>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path, const std::string& content = "data") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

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

TEST(PostForm, ExactBytes) {
    CPostForm form;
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

    CPostForm unnamed;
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

TEST(UploadPackage, DeleteFolderTree) {
    TempDir dir;
    Touch(dir / "victim/keep.txt");
    Touch(dir / "tree/a/b/c.dat");
    fs::create_directory_symlink(dir / "victim", dir / "tree/link");
    EXPECT_TRUE(DeleteFolderTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "victim/keep.txt")); // the link went, not its target
}

class AnalysisUploadTest : public testing::Test {
protected:
    void Start(std::vector<std::string> options = {}) {
        sim_ = std::make_unique<CloudSim>(std::move(options));
        upload_.serverBaseUrl = sim_->Url();
        upload_.session = {L"tester", kTestToken, "mobile", "10086", ""};
        upload_.target = &target_;
        upload_.dataFolder = data_.Path() + "/";
        upload_.client = &client_;
        upload_.timeoutMs = 30000;
        upload_.requestHome = [this] { ++homeRequests_; };
    }
    std::vector<std::wstring> Texts(unsigned id) {
        std::vector<std::wstring> texts;
        for (const RecordedMessage& m : messages_)
            if (m.id == id) texts.push_back(MessageText(m));
        return texts;
    }
    UploadOutcome Run() {
        UploadOutcome outcome = RunAnalysisUpload(upload_);
        messages_ = target_.Take();
        return outcome;
    }

    TempDir data_;
    std::unique_ptr<CloudSim> sim_;
    AsyncWinHttp client_;
    RecordingTarget target_;
    AnalysisUpload upload_;
    std::vector<RecordedMessage> messages_;
    int homeRequests_ = 0;
};

TEST_F(AnalysisUploadTest, UploadsDeletesConfirmedFilesAndAsksForTheHome) {
    Start({"--upload-extra", "../outside.dat", "--upload-extra", "12.dat", "--upload-extra",
           "sub/1.dat"});
    for (int n = 1; n <= 12; ++n)
        Touch(data_ / ("A1B2C3D4E5F6/" + std::to_string(n) + ".dat"), "file " + std::to_string(n));
    Touch(data_ / "outside.dat");
    Touch(data_ / "B/1.dat");

    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    EXPECT_EQ(Texts(WM_SYNC_STATUS_TEXT),
              (std::vector<std::wstring>{kTextAnalysing, kTextAnalysisOk}));
    EXPECT_EQ(Texts(WM_LOG_TEXT), std::vector<std::wstring>{kTextAnalysisOk});
    for (int n = 1; n <= 10; ++n)
        EXPECT_FALSE(fs::exists(data_ / ("A1B2C3D4E5F6/" + std::to_string(n) + ".dat"))) << n;
    // Not in the archive, or not a bare name: never deleted.
    EXPECT_TRUE(fs::exists(data_ / "A1B2C3D4E5F6/11.dat"));
    EXPECT_TRUE(fs::exists(data_ / "A1B2C3D4E5F6/12.dat"));
    EXPECT_TRUE(fs::exists(data_ / "outside.dat"));
    EXPECT_TRUE(fs::exists(data_ / "B/1.dat"));
    EXPECT_EQ(sim_->Received("3.dat"), "file 3");
    EXPECT_EQ(homeRequests_, 1);

    std::vector<std::wstring> logs = Texts(WM_LOG_STRING);
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0].find(L"PostRequest url:" + Utf8ToWide(sim_->Url()) +
                           L"/upload2?appType=1&authToken=&socialType=mobile&socialId=10086"
                           L"&deviceType=A1B2C3D4E5F6---data size:"),
              0u);
    for (const std::wstring& line : logs)
        EXPECT_EQ(line.find(Utf8ToWide(kTestToken)), std::wstring::npos);
    EXPECT_EQ(logs[1].rfind(L"Response:{\"success\":\"true\"", 0), 0u);
    EXPECT_NE(
        std::find(logs.begin(), logs.end(), L"clean  " + Utf8ToWide(data_ / "A1B2C3D4E5F6/1.dat")),
        logs.end());
    EXPECT_NE(sim_->Requests().find("&deviceType=A1B2C3D4E5F6 200"), std::string::npos);
}

TEST_F(AnalysisUploadTest, FailuresKeepTheFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool tokenInvalid;
    };
    const Case cases[] = {
        {"service refuses", {"--upload-fails"}, false},
        {"token refused", {"--invalid-token"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.options);
        Touch(data_ / "DEV/1.dat");
        EXPECT_EQ(Run(), UploadOutcome::Failed);
        EXPECT_EQ(Texts(WM_SYNC_STATUS_TEXT),
                  (std::vector<std::wstring>{kTextAnalysing, kTextAnalysisFailed}));
        EXPECT_EQ(Texts(WM_TOKEN_INVALID).size(), c.tokenInvalid ? 1u : 0u);
        EXPECT_TRUE(fs::exists(data_ / "DEV/1.dat"));
        EXPECT_EQ(homeRequests_, 0);
    }

    // An unreachable service fails the same way.
    Start();
    upload_.serverBaseUrl = "http://127.0.0.1:1";
    EXPECT_EQ(Run(), UploadOutcome::Failed);
    EXPECT_EQ(Texts(WM_SYNC_STATUS_TEXT).back(), kTextAnalysisFailed);
}

TEST_F(AnalysisUploadTest, NothingToSendOrCancelled) {
    Start();
    EXPECT_EQ(Run(), UploadOutcome::NoData);
    EXPECT_EQ(Texts(WM_SYNC_STATUS_TEXT), std::vector<std::wstring>{kTextNoDataToAnalyse});
    EXPECT_EQ(Texts(WM_LOG_TEXT), std::vector<std::wstring>{kTextNoDataToAnalyse});

    Touch(data_ / "DEV/1.dat");
    std::atomic<bool> cancel{true};
    upload_.cancel = &cancel;
    EXPECT_EQ(Run(), UploadOutcome::Cancelled);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(sim_->Requests(), "");
}

TEST_F(AnalysisUploadTest, NoHomeRequestWhenNotLoggedIn) {
    Start();
    upload_.session.userName.clear(); // a token alone is not a login
    Touch(data_ / "DEV/1.dat");
    EXPECT_EQ(Run(), UploadOutcome::Analysed);
    EXPECT_EQ(homeRequests_, 0);
}
