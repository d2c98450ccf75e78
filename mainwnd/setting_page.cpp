#include "mainwnd/setting_page.h"

#include "shell/language.h"
#include "shell/paths.h"
#include "sync/data_archive.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>

namespace korvi {

namespace {

// The property that marks a combo showing its fallback for a value it has
// no item for: that value is kept until the user picks an item.
const char* const kKept = "keptValue";

const char* const kProfileCombos[] = {"cb_user_height", "cb_user_weight", "cb_user_year",
                                      "cb_user_gender"};

struct ComboRange {
    const char* name;
    int first;
    int last;
};
const ComboRange kNumberCombos[] = {
    {"cb_user_height", 0, 249}, {"cb_user_weight", 0, 249}, {"cb_user_year", 1920, 2019},
    {"cb_clock_hour_1", 0, 23}, {"cb_clock_hour_2", 0, 23}, {"cb_clock_hour_3", 0, 23},
    {"cb_clock_min_1", 0, 59},  {"cb_clock_min_2", 0, 59},  {"cb_clock_min_3", 0, 59},
};

// Fallback selections where no item matches, by alarm.
const int kHourFallback[] = {10, 8, 6};

QString Name(const char* base, int n) {
    return QString::fromLatin1(base) + QString::number(n);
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

void SettingPage::Select(const QString& comboName, const std::wstring& value, int fallback) {
    auto* combo = form_.Find<QComboBox>(comboName);
    if (!combo || combo->count() == 0) return;
    const QString text = QString::fromStdWString(value);
    const int found = combo->findText(text, Qt::MatchFixedString); // case ignored
    combo->setCurrentIndex(found >= 0 ? found : std::min(fallback, combo->count() - 1));
    combo->setProperty(kKept, found >= 0 ? QVariant() : QVariant(text));
}

void SettingPage::SelectGender() {
    auto* gender = form_.Find<QComboBox>("cb_user_gender");
    if (!gender) return;
    gender->clear();
    // Shown in the window's language; setting.ini keeps "男" or "女".
    gender->addItems({QCoreApplication::translate("SettingPage", "男"),
                      QCoreApplication::translate("SettingPage", "女")});
    gender->setCurrentIndex(settings_.profile.gender == L"女" ? 1 : 0);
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

void SettingPage::Fill() {
    if (filled_) return;
    filled_ = true;
    for (const ComboRange& range : kNumberCombos) {
        auto* combo = form_.Find<QComboBox>(range.name);
        if (!combo) continue;
        QStringList items;
        for (int v = range.first; v <= range.last; ++v)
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
    for (int n = 1; n <= 3; ++n) {
        const AlarmRecord& alarm = settings_.alarms[n - 1];
        Select(Name("cb_clock_hour_", n), std::to_wstring(alarm.hour), kHourFallback[n - 1]);
        Select(Name("cb_clock_min_", n), std::to_wstring(alarm.minute), 0);
        if (auto* off = form_.Find<QAbstractButton>(Name("cb_clock_switch_", n)))
            off->setChecked(!(alarm.flags & kAlarmEnabled)); // selected means off
        for (int day = 1; day <= 7; ++day) {
            auto* box = form_.Find<QCheckBox>(WeekdayName(day, n));
            if (!box) continue;
            // The texts sit 5 pixels higher, as on every current desktop.
            const QMargins m = box->contentsMargins();
            box->setContentsMargins(m.left(), -5, m.right(), m.bottom());
            box->setChecked(alarm.flags & (1 << (day - 1)));
        }
    }
}

void SettingPage::SelectProfileValues() {
    // Edits waiting to be sent stay on screen: they go to the service first.
    if (filled_ && settings_.profile.changed != L"1") ShowProfile();
}

void SettingPage::ShowProfile() {
    Select("cb_user_height", settings_.profile.height, 170);
    Select("cb_user_weight", settings_.profile.weight, 70);
    Select("cb_user_year", settings_.profile.birthYear, 61);
    SelectGender();
}

void SettingPage::ReadInto() {
    if (!filled_) return;
    // A combo's text, or nothing when it shows a fallback for a kept value.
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
    for (int n = 1; n <= 3; ++n) {
        AlarmRecord& alarm = settings_.alarms[n - 1];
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
    for (const char* profile : kProfileCombos) {
        if (comboName == QLatin1String(profile)) {
            settings_.profile.changed = L"1";
            return true;
        }
    }
    return false;
}

} // namespace korvi
