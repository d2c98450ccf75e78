// The Setting page's editors: the profile (height, weight, birth year,
// gender) and the ring's three alarms (hour, minute, on/off, weekdays). They
// are filled from the settings the first time the page is shown and read
// back into them when it is left (and before a sync started from it). The
// local archive's switch and the sync-on-plug-in switch are saved as soon as
// they are clicked; the archive's size is shown each time the page is.
#pragma once

#include "shell/settings.h"
#include "ui/ui_window.h"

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
    // The editors' values into the settings. A value an editor cannot show
    // (a height of 250, an hour of 30) is kept as it is unless the user
    // picked another item: it is never replaced by the editor's fallback.
    void ReadInto();
    // A pick the user made in a combo. True when it changes the profile
    // (which is then marked changed).
    bool OnUserPick(const QString& comboName);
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
    void Select(const QString& comboName, const std::wstring& value, int fallback);
    void SelectGender();
    // The four profile editors select the profile's values.
    void ShowProfile();
    void FillLanguages();

    UiForm& form_;
    Settings& settings_;
    bool filled_ = false;
};

} // namespace korvi
