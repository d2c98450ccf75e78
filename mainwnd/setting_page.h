// The Setting page's editors: the profile (height, weight, birth year,
// gender) and the ring's three alarms (hour, minute, on/off, weekdays). They
// are filled from the settings the first time the page is shown and read
// back into them when it is left (and before a sync started from it). The
// local archive's switch and the sync-on-plug-in switch are saved as soon as
// they are clicked; the archive's size is shown each time the page is.
#pragma once

#include "shell/settings.h"
#include "ui/ui_window.h"

#include <optional>

class QComboBox;

namespace korvi {

class SettingPage {
public:
    SettingPage(UiForm& form, Settings& settings) : form_(form), settings_(settings) {}

    // Fills the editors once; later calls change nothing.
    void Fill();
    bool Filled() const { return filled_; }
    // Selects the profile editors' values again (after a profile reply),
    // unless they hold edits not yet sent.
    void SelectProfileValues();
    // The editors' values into the settings. A stored value that cannot be
    // read (a height of "abc", an alarm "25.77.30.999") shows as none, with
    // a line that says so, and is kept as it is until the user sets it: it
    // is never replaced by a default the user did not choose.
    void ReadInto();
    // A pick the user made in a combo. True when it changes the profile
    // (which is then marked changed).
    bool OnUserPick(const QString& comboName);
    // A click on a control of the window: an alarm's switch or weekday sets
    // that alarm again.
    void OnClick(const QString& controlName);
    // The archive switch's state into the settings; true when it changed.
    bool ReadArchiveSwitch();
    // The sync-on-plug-in switch's state into the settings; true when it changed.
    bool ReadPlugInSwitch();
    // The language picked in the language combo into the settings ("", "zh"
    // or "en"); true when it changed. It counts from the next start.
    bool ReadLanguageChoice();
    // "本地存档：12.3 MB", the size of the archive in the data folder.
    void ShowArchiveSize();

private:
    // Selects the value's item; none, keeping the stored text, for none.
    void Select(const QString& comboName, std::optional<int> value, const QString& stored);
    void SelectGender();
    // The four profile editors select the profile's values.
    void ShowProfile();
    // The lines under the profile and the alarms that name what cannot be read.
    void ShowProblems();
    // The user set an unreadable alarm (1 to 3): it is what its editors show.
    void SetAlarmAgain(int n);
    void FillLanguages();

    UiForm& form_;
    Settings& settings_;
    bool filled_ = false;
};

} // namespace korvi
