// The journal of the ring's data against the stand-in service: content,
// not names, decides what is sent; what an earlier run left (a stale line,
// a batch cut off, an archive, a copy) is finished, never sent twice.
#include "cloud/cloudsim_fixture.h"
#include "platform/file_lock.h"
#include "platform/sha256.h"
#include "platform/sqlite_db.h"
#include "recording_sync_observer.h"
#include "schema_version.h"
#include "shell/data_lock.h"
#include "sync/analysis_upload.h"
#include "sync/data_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace korvi;
namespace fs = std::filesystem;

namespace {

int64_t ModifiedNs(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The id of a process that has ended.
int GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class JournalUploadTest : public testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<CloudSim>(options_);
        request_.serverBaseUrl = sim_->Url();
        request_.session = {L"tester", kTestToken, "mobile", "10086", ""};
        request_.dataFolder = Folder();
        request_.timeoutMs = 30000;
    }
    std::string Folder() const { return data_.Path() + "/"; }
    AnalysisUploadResult Run() {
        observer_ = std::make_unique<RecordingSyncObserver>();
        const std::atomic<bool> cancel{false};
        return UploadForAnalysis(request_, cancel, nullptr, *observer_);
    }
    // How many times the service received an upload of that name.
    size_t Uploads() {
        size_t n = 0;
        for (size_t at = 0; (at = sim_->Requests().find("/upload2", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }
    bool Logged(const std::string& prefix) {
        for (const std::string& line : observer_->Only("log: "))
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    std::vector<std::string> options_;
    TempDir data_;
    std::unique_ptr<CloudSim> sim_;
    AnalysisUploadRequest request_;
    std::unique_ptr<RecordingSyncObserver> observer_;
};

} // namespace

// confirmed.list of an earlier version: a line whose file is still there as
// listed is confirmed (put away, not sent); a line whose file went (the
// program was killed after the delete) names nothing, and the ring's next
// file of that number is sent.
TEST_F(JournalUploadTest, TheListOfAnEarlierVersionIsTakenOverByContent) {
    Touch(data_ / "DEV/6.dat", "confirmed, still here");
    Touch(data_ / "DEV/5.dat", "the ring's next file 5");
    std::ofstream(data_ / "confirmed.list") << "9\t1000\tDEV\t5.dat\n"
                                            << fs::file_size(data_ / "DEV/6.dat") << "\t"
                                            << ModifiedNs(data_ / "DEV/6.dat") << "\tDEV\t6.dat\n";

    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    EXPECT_EQ(sim_->Received("5.dat"), "the ring's next file 5");
    EXPECT_EQ(sim_->Received("6.dat"), ""); // went before
    EXPECT_EQ(Uploads(), 1u);
    EXPECT_FALSE(fs::exists(data_ / "DEV/5.dat"));
    EXPECT_FALSE(fs::exists(data_ / "DEV/6.dat"));
    EXPECT_FALSE(fs::exists(data_ / "confirmed.list"));
}

// A confirmed file's name that holds other bytes now (its file went, a
// later one of the ring took the name) is neither deleted nor taken for
// sent: the later file goes to the service, in the same run.
TEST_F(JournalUploadTest, OnlyTheFileOfTheConfirmedContentIsPutAway) {
    Touch(data_ / "DEV/5.dat", "old bytes 1");
    {
        DataJournal journal;
        ASSERT_TRUE(journal.Open(Folder())) << journal.Error();
        JournalFile row;
        row.device = "DEV";
        row.sha256 = Sha256OfFile(Folder() + "DEV/5.dat");
        row.name = "5.dat";
        row.size = 11;
        NoteIdentity(Folder() + "DEV/5.dat", row);
        ASSERT_TRUE(journal.AddStored(row));
        ASSERT_TRUE(journal.SetState(row.id, FileState::Confirmed));
    }
    fs::remove(data_ / "DEV/5.dat");
    Touch(data_ / "DEV/5.dat", "new bytes 2"); // the same size
    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    EXPECT_EQ(sim_->Received("5.dat"), "new bytes 2");
    EXPECT_FALSE(fs::exists(data_ / "DEV/5.dat"));
    EXPECT_EQ(Run().outcome, UploadOutcome::NoData);
    EXPECT_EQ(Uploads(), 1u);
}

// The same bytes again (a ring that did not hear the acknowledgement, a
// copy put back by hand) are the file already sent: removed, not sent.
TEST_F(JournalUploadTest, AFileAlreadySentIsNotSentAgainUnderAnyName) {
    Touch(data_ / "DEV/1.dat", "ring data 1");
    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    for (const char* name : {"DEV/1.dat", "DEV/1-2.dat", "DEV/7.dat"}) {
        SCOPED_TRACE(name);
        Touch(data_ / name, "ring data 1");
        EXPECT_EQ(Run().outcome, UploadOutcome::NoData);
        EXPECT_FALSE(fs::exists(data_ / name));
        EXPECT_TRUE(Logged("clean (a copy of 1.dat)  "))
            << testing::PrintToString(observer_->Reports());
    }
    EXPECT_EQ(Uploads(), 1u);
}

// A batch recorded by a program that is gone may have reached the service:
// it goes again, once, and a later run sends nothing more.
TEST_F(JournalUploadTest, ABatchOfAProgramThatIsGoneIsSentAgainOnce) {
    Touch(data_ / "DEV/1.dat", "ring data 1");
    Touch(data_ / "DEV/2.dat", "ring data 2");
    {
        DataJournal journal;
        ASSERT_TRUE(journal.Open(Folder())) << journal.Error();
        for (const char* name : {"1.dat", "2.dat"}) {
            JournalFile row;
            row.device = "DEV";
            row.sha256 = Sha256OfFile(Folder() + "DEV/" + name);
            row.name = name;
            row.size = 11;
            ASSERT_TRUE(journal.AddStored(row));
        }
        SqliteStatement batch =
            journal.Db().Prepare("INSERT INTO batches (device, owner_pid, owner_start, started_at) "
                                 "VALUES ('DEV', ?1, 1, 0)");
        batch.Bind(1, static_cast<int64_t>(GoneProcess()));
        ASSERT_TRUE(batch.Run());
        ASSERT_TRUE(journal.Db().Execute("UPDATE files SET state = 1, batch = 1"));
    }
    const AnalysisUploadResult again = Run();
    EXPECT_EQ(again.outcome, UploadOutcome::Analysed);
    EXPECT_EQ(again.cutOff, 2);
    EXPECT_TRUE(Logged("sent again (its upload was cut off)  " + Folder() + "DEV/1.dat"));
    EXPECT_EQ(sim_->Received("2.dat"), "ring data 2");
    EXPECT_EQ(Run().outcome, UploadOutcome::NoData);
    EXPECT_EQ(Uploads(), 1u);
}

// A batch of this very program whose answer could not be taken in (the
// journal was not writable then) is not left for ever to a program that
// runs for weeks: the next upload of the same program sends it again once.
TEST_F(JournalUploadTest, ABatchThisProgramLeftIsSentAgainByItsNextUpload) {
    Touch(data_ / "DEV/1.dat", "ring data 1");
    {
        DataJournal journal;
        ASSERT_TRUE(journal.Open(Folder())) << journal.Error();
        JournalFile row;
        row.device = "DEV";
        row.sha256 = Sha256OfFile(Folder() + "DEV/1.dat");
        row.name = "1.dat";
        row.size = 11;
        ASSERT_TRUE(journal.AddStored(row));
        ASSERT_GT(journal.BeginBatch("DEV", {row.id}), 0); // this process's
    }
    const AnalysisUploadResult again = Run();
    EXPECT_EQ(again.outcome, UploadOutcome::Analysed);
    EXPECT_EQ(again.cutOff, 1);
    EXPECT_EQ(sim_->Received("1.dat"), "ring data 1");
    EXPECT_EQ(Run().outcome, UploadOutcome::NoData);
    EXPECT_EQ(Uploads(), 1u);
}

// Each upload's archive is made fresh under a name of its own and gone
// once read; the one an older version left, and those of programs that are
// gone, are removed and never sent.
TEST_F(JournalUploadTest, NoArchiveIsLeftAndNoOldOneIsSent) {
    Touch(data_ / "upload.zip", "an old archive");
    const std::string stale = "upload-" + std::to_string(GoneProcess()) + "-1.zip";
    Touch(data_ / stale, "a killed run's archive");
    Touch(data_ / "DEV/1.dat", "ring data 1");
    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    EXPECT_EQ(sim_->Received("1.dat"), "ring data 1");
    for (const auto& entry : fs::directory_iterator(data_.Path()))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
}

// A journal that is no database is kept aside for a look; the files on
// disk are taken in again and sent. One of a newer korvi is left alone and
// said.
TEST_F(JournalUploadTest, AJournalThatCannotBeReadIsSaid) {
    Touch(data_ / "journal.db", "not a database at all, but long enough to be looked at.....");
    Touch(data_ / "DEV/1.dat", "ring data 1");
    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    bool aside = false;
    for (const auto& entry : fs::directory_iterator(data_.Path()))
        aside = aside || entry.path().filename().string().rfind("journal.db.broken-", 0) == 0;
    EXPECT_TRUE(aside);

    { StampSchemaVersion(data_ / "journal.db", 99); }
    Touch(data_ / "DEV/2.dat", "ring data 2");
    const AnalysisUploadResult newer = Run();
    EXPECT_EQ(newer.outcome, UploadOutcome::NotSent);
    EXPECT_NE(newer.notSentProblem.find("newer korvi"), std::string::npos) << newer.notSentProblem;
    EXPECT_TRUE(fs::exists(data_ / "DEV/2.dat"));
}

class SlowServiceTest : public JournalUploadTest {
protected:
    SlowServiceTest() { options_ = {"--upload-delay", "3000"}; }
};

// While the service takes its time, the data folder is free: another
// program's step gets the lock at once.
TEST_F(SlowServiceTest, TheLockIsFreeWhileTheServiceIsAsked) {
    Touch(data_ / "DEV/1.dat", "ring data 1");
    observer_ = std::make_unique<RecordingSyncObserver>();
    std::atomic<bool> cancel{false};
    AnalysisUploadResult result;
    std::thread upload([&] { result = UploadForAnalysis(request_, cancel, nullptr, *observer_); });
    // The request is on its way once it is logged.
    bool posted = false;
    for (int i = 0; i < 3000 && !posted; ++i) {
        for (const std::string& line : observer_->Only("log: "))
            posted = posted || line.rfind("PostRequest url:", 0) == 0;
        if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(posted);
    FileLock lock;
    EXPECT_EQ(LockDataFolder(lock, Folder(), {}, nullptr, 0), FileLock::Result::Locked);
    lock.Unlock();
    upload.join();
    EXPECT_EQ(result.outcome, UploadOutcome::Analysed);
}

// A data folder this user may no longer write (its mode changed, a
// read-only mount): the run fails with the reason, and neither the new file
// nor an archive an older version left is sent.
TEST_F(JournalUploadTest, AFolderThatCannotBeWrittenFailsAndSendsNothingOld) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes every folder";
    Touch(data_ / "DEV/1.dat", "ring data 1");
    EXPECT_EQ(Run().outcome, UploadOutcome::Analysed);
    Touch(data_ / "DEV/2.dat", "ring data 2");
    Touch(data_ / "upload.zip", "an old archive");
    ASSERT_EQ(::chmod(data_.Path().c_str(), 0500), 0);
    const AnalysisUploadResult result = Run();
    ::chmod(data_.Path().c_str(), 0700);
    EXPECT_EQ(result.outcome, UploadOutcome::NotSent);
    EXPECT_NE(result.notSentProblem.find(Folder()), std::string::npos) << result.notSentProblem;
    EXPECT_EQ(Uploads(), 1u);
    EXPECT_EQ(sim_->Received("2.dat"), "");
}
