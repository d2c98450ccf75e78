#include "mainwnd/profile_sync.h"

#include "shell/birth_year.h"
#include "shell/log_file.h"
#include "shell/profile_values.h"
#include "shell/text.h"

namespace korvi {

namespace {

bool SameProfile(const UserProfile& a, const UserProfile& b) {
    return a.height == b.height && a.weight == b.weight && a.birthYear == b.birthYear &&
           a.gender == b.gender;
}

// One value of the service's profile into profile; false when the item
// holds none (another kind, or an age that means no birth year).
bool TakeValue(UserProfile& profile, const HomeItem& item, int thisYear) {
    switch (item.kind) {
    case kItemHeight:
        profile.height = Utf8ToWide(item.value);
        return true;
    case kItemWeight:
        profile.weight = Utf8ToWide(item.value);
        return true;
    case kItemAge:
        // The service sends an age or a year; anything else keeps the year.
        if (const std::optional<int> year = BirthYearFrom(item.value, thisYear)) {
            profile.birthYear = std::to_wstring(*year);
            return true;
        }
        return false;
    case kItemSex:
        profile.gender = item.value == "0" ? L"男" : L"女";
        return true;
    default:
        return false;
    }
}

} // namespace

ProfileSync::ProfileSync(Settings& settings, TaskQueue& worker,
                         std::function<int()> sessionGeneration, QObject* parent)
    : QObject(parent), settings_(settings), generation_(std::move(sessionGeneration)),
      replies_(this, worker, abort_) {}

ProfileSync::~ProfileSync() {
    abort_->Set();
}

const UserProfile* ProfileSync::ServiceCopy() const {
    return serviceCopy_ && serviceCopyGeneration_ == generation_() ? &*serviceCopy_ : nullptr;
}

void ProfileSync::KnowServiceCopy(const UserProfile& profile) {
    serviceCopy_ = profile;
    serviceCopyGeneration_ = generation_();
}

void ProfileSync::Request() {
    if (!settings_.session.IsLoggedIn()) return;
    replies_.Fetch(TASK_USER_PROFILE, UserProfileUrl(settings_.serverBaseUrl, settings_.session),
                   "user",
                   [this, generation = generation_()](const HomeReply* reply, const std::string&) {
                       // A reply asked for by an earlier session (or before a
                       // sign-out) is another account's: dropped.
                       if (reply && generation == generation_() && settings_.session.IsLoggedIn())
                           Apply(*reply);
                   });
}

void ProfileSync::UploadIfChanged() {
    if (settings_.profile.changed != L"1" || !settings_.session.IsLoggedIn()) return;
    const int generation = generation_();
    if (uploading_ && uploadGeneration_ == generation) return;
    // A value that cannot be read is never sent as it stands, nor in a
    // profile without it: the edits wait (marked changed) until the Setting
    // page has it again.
    const std::optional<ProfileUpload> values = SendableProfile(settings_.profile, ThisYear());
    if (!values) {
        LogFile::GetInstance().LogA("%s", "profile not sent: a value of it cannot be read");
        return;
    }
    uploading_ = settings_.profile;
    uploadGeneration_ = generation;
    const int upload = ++uploads_;
    replies_.Fetch(TASK_SAVE_PROFILE,
                   SaveProfileUrl(settings_.serverBaseUrl, settings_.session, *values), "suser",
                   [this, upload, generation](const HomeReply* reply, const std::string&) {
                       OnUploadEnded(upload, generation, reply);
                   });
}

void ProfileSync::OnUploadEnded(int upload, int generation, const HomeReply* reply) {
    if (upload != uploads_) return; // a later upload is on its way
    // Whatever the outcome, this upload is over: the next may go.
    const UserProfile sent = *uploading_;
    uploading_.reset();
    if (!reply || !reply->success || generation != generation_()) return;
    const UserProfile* known = ServiceCopy();
    const bool news = !known || !SameProfile(sent, *known);
    KnowServiceCopy(sent);
    // Confirmed: unchanged since it was sent, the profile is in step.
    if (SameProfile(sent, settings_.profile)) settings_.profile.changed = L"0";
    // A summary computed with the old profile is asked for again; a profile
    // the service had already changes nothing there.
    if (news) emit uploadConfirmed();
}

void ProfileSync::SendForService() {
    if (!sendForService_.Allow(OncePer::Clock::now())) {
        LogFile::GetInstance().LogA("%s", "profile asked for again within a minute: not sent");
        return;
    }
    settings_.profile.changed = L"1";
    UploadIfChanged();
}

void ProfileSync::TakeLoginValues(const LoginInfo& info) {
    UserProfile& profile = settings_.profile;
    const std::optional<int> year = BirthYearFrom(info.showAge, ThisYear());
    if (!info.weight.empty()) profile.weight = Utf8ToWide(info.weight);
    if (!info.height.empty()) profile.height = Utf8ToWide(info.height);
    if (year) profile.birthYear = std::to_wstring(*year);
    if (!info.sex.empty()) profile.gender = info.sex == "0" ? L"男" : L"女";
    if (!info.weight.empty() && !info.height.empty() && year && !info.sex.empty())
        KnowServiceCopy(profile);
}

void ProfileSync::Apply(const HomeReply& reply) {
    UserProfile& profile = settings_.profile;
    // Local edits waiting to be sent are not replaced: they go first.
    const bool takeValues = profile.changed != L"1";
    const int thisYear = ThisYear();
    int taken = 0;
    bool headChanged = false;
    for (const HomeItem& item : reply.items) {
        if (item.kind == kItemHeadUrl) {
            if (!settings_.session.headUrl.empty() && !item.value.empty() &&
                item.value != settings_.session.headUrl) {
                settings_.session.headUrl = item.value;
                headChanged = true;
            }
        } else if (item.kind == kItemUserName) {
            const std::wstring name = Utf8ToWide(item.value);
            if (!name.empty()) settings_.session.userName = name; // never signs out
        } else if (takeValues && TakeValue(profile, item, thisYear)) {
            ++taken;
        }
    }
    if (taken == 4) KnowServiceCopy(profile);
    if (headChanged) emit headImageChanged();
    emit profileApplied();
    // After the editors have followed the reply: from here on they hold edits.
    if (reply.errorCode == 1030) SendForService();
}

} // namespace korvi
