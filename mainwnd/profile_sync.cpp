#include "mainwnd/profile_sync.h"

#include "shell/paths.h"
#include "shell/text.h"

#include <cstdio>
#include <sys/stat.h>

namespace korvi {

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool SameProfile(const UserProfile& a, const UserProfile& b) {
    return a.height == b.height && a.weight == b.weight && a.birthYear == b.birthYear &&
           a.gender == b.gender;
}

} // namespace

ProfileSync::ProfileSync(Settings& settings, TaskQueue& worker,
                         std::function<int()> sessionGeneration, QObject* parent)
    : QObject(parent), settings_(settings), worker_(worker),
      generation_(std::move(sessionGeneration)), reports_(DownloadReports::For(this)) {
    reports_->downloaded = [this](int taskId, int result) {
        const char* file = taskId == TASK_USER_PROFILE   ? "user.dat"
                           : taskId == TASK_SAVE_PROFILE ? "suser.dat"
                                                         : nullptr;
        if (!file) return;
        const std::string path = DataPath(file);
        if (result == kDownloadStored && FileExists(path)) {
            QueueFileParse(worker_, taskId, reports_, path, abort_);
        } else if (taskId == TASK_SAVE_PROFILE) {
            uploading_.reset(); // not confirmed: still changed, sent again later
        }
    };
    reports_->parsed = [this](int taskId, const HomeReply& reply) { OnParsed(taskId, reply); };
}

ProfileSync::~ProfileSync() {
    abort_->Set();
}

void ProfileSync::Request() {
    if (!settings_.session.IsLoggedIn()) return;
    requestGeneration_ = generation_();
    QueueHttpDownload(worker_, TASK_USER_PROFILE, CONTENT_JSON, reports_,
                      UserProfileUrl(settings_.serverBaseUrl, settings_.session),
                      DataPath("user.dat"), abort_);
}

void ProfileSync::UploadIfChanged() {
    if (settings_.profile.changed != L"1" || !settings_.session.IsLoggedIn() || uploading_) return;
    uploading_ = settings_.profile;
    uploadGeneration_ = generation_();
    QueueHttpDownload(worker_, TASK_SAVE_PROFILE, CONTENT_JSON, reports_,
                      SaveProfileUrl(settings_.serverBaseUrl, settings_.session, settings_.profile),
                      DataPath("suser.dat"), abort_);
}

void ProfileSync::OnParsed(int taskId, const HomeReply& reply) {
    if (taskId == TASK_SAVE_PROFILE) {
        const std::optional<UserProfile> sent = std::move(uploading_);
        uploading_.reset();
        if (!reply.success || !sent || uploadGeneration_ != generation_()) return;
        // Confirmed: unchanged since it was sent, the profile is in step.
        if (SameProfile(*sent, settings_.profile)) settings_.profile.changed = L"0";
        emit uploadConfirmed();
        return;
    }
    if (taskId != TASK_USER_PROFILE) return;
    // A reply asked for by an earlier session (or before a sign-out) is
    // another account's: dropped.
    if (requestGeneration_ != generation_() || !settings_.session.IsLoggedIn()) return;
    Apply(reply);
}

void ProfileSync::Apply(const HomeReply& reply) {
    UserProfile& profile = settings_.profile;
    bool headChanged = false;
    for (const HomeItem& item : reply.items) {
        const std::wstring value = Utf8ToWide(item.value);
        switch (item.kind) {
        case kItemHeight:
            profile.height = value;
            break;
        case kItemWeight:
            profile.weight = value;
            break;
        case kItemAge:
            profile.birthYear = value;
            break;
        case kItemSex:
            profile.gender = item.value == "0" ? L"男" : L"女";
            break;
        case kItemHeadUrl:
            if (!settings_.session.headUrl.empty() && !item.value.empty() &&
                item.value != settings_.session.headUrl) {
                settings_.session.headUrl = item.value;
                headChanged = true;
            }
            break;
        case kItemUserName:
            if (!value.empty()) settings_.session.userName = value; // never signs out
            break;
        default:
            break;
        }
    }
    if (reply.errorCode == 1030) {
        profile.changed = L"1";
        UploadIfChanged();
    }
    if (headChanged) emit headImageChanged();
    emit profileApplied();
}

} // namespace korvi
