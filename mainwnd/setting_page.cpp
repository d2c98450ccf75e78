#include "mainwnd/setting_page.h"

#include "mainwnd/window_text.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/profile_values.h"
#include "sync/data_archive.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>

namespace korvi {

namespace {

// The property that marks a combo showing nothing for a stored value that
// cannot be read: that value is kept until the user picks an item.
const char* const kKept = "keptValue";

// In the page's order, with the name the problem line gives each.
const struct {
    const char* combo;
    ProfileValue value;
    TextId name;
} kProfileCombos[] = {
    {"cb_user_height", ProfileValue::Height, TextId::ProfileHeightName},
    {"cb_user_weight", ProfileValue::Weight, TextId::ProfileWeightName},
    {"cb_user_year", ProfileValue::BirthYear, TextId::ProfileBirthYearName},
    {"cb_user_gender", ProfileValue::Gender, TextId::ProfileGenderName},
};

struct ComboRange {
    const char* name;
    int first;
    int last; // 0: this year
};
// The profile's editors offer exactly what the profile takes.
const ComboRange kNumberCombos[] = {
    {"cb_user_height", kLeastHeight, kMostHeight},
    {"cb_user_weight", kLeastWeight, kMostWeight},
    {"cb_user_year", kEarliestBirthYear, 0},
    {"cb_clock_hour_1", 0, 23},
    {"cb_clock_hour_2", 0, 23},
    {"cb_clock_hour_3", 0, 23},
    {"cb_clock_min_1", 0, 59},
    {"cb_clock_min_2", 0, 59},
    {"cb_clock_min_3", 0, 59},
};

QString Name(const char* base, int n) {
    return QString::fromLatin1(base) + QString::number(n);
}

// The alarm (1 to 3) an alarm editor belongs to; 0 for any other control.
int AlarmOfEditor(const QString& name) {
    static const QRegularExpression editor(
        QStringLiteral("^cb_clock_(?:hour_|min_|switch_|week[1-7]_)([1-3])$"));
    const QRegularExpressionMatch match = editor.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The language combo's entry for a setting: 0 the system's, 1 Chinese, 2 English.
int LanguageIndex(const std::wstring& setting) {
    const std::optional<Language> chosen = ParseLanguageSetting(setting);
    return !chosen ? 0 : *chosen == Language::Chinese ? 1 : 2;
}

QString WeekdayName(int day, int n) {
    return QStringLiteral("cb_clock_week%1_%2").arg(day).arg(n);
}

} // namespace

void SettingPage::Select(const QString& comboName, std::optional<int> value,
                         const QString& stored) {
    auto* combo = form_.Find<QComboBox>(comboName);
    if (!combo) return;
    const int found = value ? combo->findText(QString::number(*value)) : -1;
    // A value that cannot be read shows as none, never as some default.
    combo->setCurrentIndex(found);
    combo->setProperty(kKept, found >= 0 ? QVariant() : QVariant(stored));
}

void SettingPage::SelectGender() {
    auto* gender = form_.Find<QComboBox>("cb_user_gender");
    if (!gender) return;
    gender->clear();
    // Shown in the window's language; setting.ini keeps "男" or "女".
    gender->addItems({QCoreApplication::translate("SettingPage", "男"),
                      QCoreApplication::translate("SettingPage", "女")});
    const std::optional<bool> female = ReadFemale(settings_.profile.gender);
    gender->setCurrentIndex(!female ? -1 : *female ? 1 : 0);
    gender->setProperty(kKept, female ? QVariant() : QVariant(Wide(settings_.profile.gender)));
}

void SettingPage::FillLanguages() {
    auto* combo = form_.Find<QComboBox>("cb_language");
    if (!combo) return;
    combo->clear();
    // Each language by its own name, so that a user who cannot read the
    // current one still finds theirs.
    combo->addItems({QCoreApplication::translate("SettingPage", "跟随系统"), QStringLiteral("中文"),
                     QStringLiteral("English")});
    combo->setCurrentIndex(LanguageIndex(settings_.language));
}

namespace {

void SayAlarmSwitch(QAbstractButton* off) {
    const QString state = Wide(off->isChecked() ? TextId::AlarmSwitchOff : TextId::AlarmSwitchOn);
    off->setText(state);
    off->setAccessibleDescription(state);
}

} // namespace

void SettingPage::Fill() {
    if (filled_) return;
    filled_ = true;
    for (const ComboRange& range : kNumberCombos) {
        auto* combo = form_.Find<QComboBox>(range.name);
        if (!combo) continue;
        QStringList items;
        for (int v = range.first, last = range.last ? range.last : ThisYear(); v <= last; ++v)
            items << QString::number(v);
        combo->clear();
        combo->addItems(items);
    }
    ShowProfile();
    if (auto* keep = form_.Find<QAbstractButton>("cb_archive_keep"))
        keep->setChecked(settings_.keepArchive);
    if (auto* plugIn = form_.Find<QAbstractButton>("cb_sync_on_plug_in"))
        plugIn->setChecked(settings_.syncOnPlugIn);
    FillLanguages();
    for (int n = 1; n <= kAlarmCount; ++n) {
        // An unreadable alarm shows no time, switched off, on no day.
        const bool readable = settings_.alarms.Readable(n - 1);
        const AlarmRecord& alarm = settings_.alarms.records[n - 1];
        const QString stored = QString::fromStdString(settings_.alarms.unreadable[n - 1]);
        Select(Name("cb_clock_hour_", n), readable ? std::optional<int>(alarm.hour) : std::nullopt,
               stored);
        Select(Name("cb_clock_min_", n), readable ? std::optional<int>(alarm.minute) : std::nullopt,
               stored);
        if (auto* off = form_.Find<QAbstractButton>(Name("cb_clock_switch_", n))) {
            // Not by its colour alone: it says on or off, as text and to a
            // screen reader, however it is switched.
            QObject::connect(off, &QAbstractButton::toggled, off, [off] { SayAlarmSwitch(off); });
            off->setChecked(!(alarm.flags & kAlarmEnabled)); // selected means off
            SayAlarmSwitch(off);
        }
        for (int day = 1; day <= 7; ++day) {
            auto* box = form_.Find<QCheckBox>(WeekdayName(day, n));
            if (!box) continue;
            // The texts sit 5 pixels higher, as on every current desktop.
            const QMargins m = box->contentsMargins();
            box->setContentsMargins(m.left(), -5, m.right(), m.bottom());
            box->setChecked(alarm.flags & (1 << (day - 1)));
        }
    }
    ShowProblems();
}

void SettingPage::SelectProfileValues() {
    // Edits waiting to be sent stay on screen: they go to the service first.
    if (filled_ && settings_.profile.changed != L"1") ShowProfile();
}

void SettingPage::ShowProfile() {
    const UserProfile& p = settings_.profile;
    Select("cb_user_height", ReadHeight(p.height), Wide(p.height));
    Select("cb_user_weight", ReadWeight(p.weight), Wide(p.weight));
    Select("cb_user_year", ReadBirthYear(p.birthYear, ThisYear()), Wide(p.birthYear));
    SelectGender();
    ShowProblems();
}

void SettingPage::ShowProblems() {
    QStringList profile;
    bool holdsUpload = false;
    for (const auto& value : kProfileCombos) {
        auto* combo = form_.Find<QComboBox>(value.combo);
        if (!combo || !combo->property(kKept).isValid()) continue;
        profile << Wide(FormatText(TextId::ProfileValueUnreadable, {Text(value.name)}));
        holdsUpload = holdsUpload || UploadNeeds(value.value);
    }
    if (holdsUpload) profile << Wide(TextId::ProfileNotSent);
    QStringList alarms;
    for (int n = 1; n <= kAlarmCount; ++n)
        if (!settings_.alarms.Readable(n - 1))
            alarms << Wide(FormatText(TextId::AlarmUnreadable, {std::to_wstring(n)}));
    auto show = [this](const char* name, const QStringList& lines) {
        if (auto* label = form_.Find<QLabel>(name)) {
            label->setText(lines.join(QLatin1Char('\n')));
            label->setVisible(!lines.isEmpty());
        }
    };
    show("profileProblem", profile);
    show("alarmProblem", alarms);
}

void SettingPage::SetAlarmAgain(int n) {
    if (settings_.alarms.Readable(n - 1)) return;
    // From now on the alarm is what its editors show: a time not picked yet
    // is 0, as the record the editors read into.
    settings_.alarms.Set(n - 1, AlarmRecord());
    for (const char* base : {"cb_clock_hour_", "cb_clock_min_"}) {
        auto* combo = form_.Find<QComboBox>(Name(base, n));
        if (!combo) continue;
        if (combo->currentIndex() < 0) combo->setCurrentIndex(0);
        combo->setProperty(kKept, QVariant());
    }
    ShowProblems();
}

void SettingPage::ReadInto() {
    if (!filled_) return;
    // A combo's text, or nothing when it shows none for a kept value.
    auto picked = [this](const QString& name, auto apply) {
        auto* combo = form_.Find<QComboBox>(name);
        if (combo && !combo->property(kKept).isValid()) apply(combo->currentText());
    };
    picked("cb_user_height",
           [this](const QString& t) { settings_.profile.height = t.toStdWString(); });
    picked("cb_user_weight",
           [this](const QString& t) { settings_.profile.weight = t.toStdWString(); });
    picked("cb_user_year",
           [this](const QString& t) { settings_.profile.birthYear = t.toStdWString(); });
    if (auto* gender = form_.Find<QComboBox>("cb_user_gender");
        gender && gender->currentIndex() >= 0)
        settings_.profile.gender = gender->currentIndex() == 1 ? L"女" : L"男";
    for (int n = 1; n <= kAlarmCount; ++n) {
        // An unreadable alarm stays as stored until its editors are used.
        if (!settings_.alarms.Readable(n - 1)) continue;
        AlarmRecord& alarm = settings_.alarms.records[n - 1];
        picked(Name("cb_clock_hour_", n),
               [&alarm](const QString& t) { alarm.hour = static_cast<uint8_t>(t.toInt()); });
        picked(Name("cb_clock_min_", n),
               [&alarm](const QString& t) { alarm.minute = static_cast<uint8_t>(t.toInt()); });
        if (auto* off = form_.Find<QAbstractButton>(Name("cb_clock_switch_", n))) {
            if (off->isChecked())
                alarm.flags &= static_cast<uint8_t>(~kAlarmEnabled);
            else
                alarm.flags |= kAlarmEnabled;
        }
        for (int day = 1; day <= 7; ++day) {
            auto* box = form_.Find<QCheckBox>(WeekdayName(day, n));
            if (!box) continue;
            const uint8_t bit = static_cast<uint8_t>(1 << (day - 1));
            alarm.flags =
                static_cast<uint8_t>(box->isChecked() ? (alarm.flags | bit) : (alarm.flags & ~bit));
        }
    }
}

bool SettingPage::ReadArchiveSwitch() {
    auto* keep = form_.Find<QAbstractButton>("cb_archive_keep");
    if (!filled_ || !keep || keep->isChecked() == settings_.keepArchive) return false;
    settings_.keepArchive = keep->isChecked();
    return true;
}

bool SettingPage::ReadLanguageChoice() {
    auto* combo = form_.Find<QComboBox>("cb_language");
    if (!filled_ || !combo) return false;
    static const wchar_t* const kValues[] = {L"", L"zh", L"en"};
    const int index = combo->currentIndex();
    if (index < 0 || index > 2) return false;
    // A hand-written value that names no language reads as "follow the
    // system" and is only replaced when the user picks another entry.
    if (index == LanguageIndex(settings_.language)) return false;
    settings_.language = kValues[index];
    return true;
}

bool SettingPage::ReadPlugInSwitch() {
    auto* plugIn = form_.Find<QAbstractButton>("cb_sync_on_plug_in");
    if (!filled_ || !plugIn || plugIn->isChecked() == settings_.syncOnPlugIn) return false;
    settings_.syncOnPlugIn = plugIn->isChecked();
    return true;
}

void SettingPage::ShowArchiveSize() {
    auto* label = form_.Find<QLabel>("archiveSize");
    if (!label) return;
    // The archive holds small files, a few a day: walking it is quick.
    label->setText(QCoreApplication::translate("SettingPage", "本地存档：%1")
                       .arg(QString::fromStdString(FormatArchiveSize(ArchiveSize(DataFolder())))));
}

bool SettingPage::OnUserPick(const QString& comboName) {
    if (auto* combo = form_.Find<QComboBox>(comboName)) combo->setProperty(kKept, QVariant());
    if (const int alarm = AlarmOfEditor(comboName)) {
        SetAlarmAgain(alarm);
        return false;
    }
    for (const auto& value : kProfileCombos) {
        if (comboName == QLatin1String(value.combo)) {
            settings_.profile.changed = L"1";
            ShowProblems();
            return true;
        }
    }
    return false;
}

void SettingPage::OnClick(const QString& controlName) {
    if (!filled_) return;
    if (const int alarm = AlarmOfEditor(controlName)) SetAlarmAgain(alarm);
}

} // namespace korvi
