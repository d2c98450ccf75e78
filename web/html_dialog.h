// The web page dialog: one modeless window above the main window that shows
// the pages the home cells link to and the addresses pages ask to open.
// Closing only hides it, with a blank page, so it never shows an old page.
#pragma once

#include "ui/dialog_frame.h"

namespace korvi {

class CWkeWebkitUI;

class CHtmlDialog : public UiDialog {
    Q_OBJECT
public:
    // owner: the window its web view reports to (the main window).
    CHtmlDialog(QWidget* parent, MessageTarget* owner);
    void LoadUrl(const QString& address);
    CWkeWebkitUI* View() const { return view_; }

protected:
    void Notify(const Notification& n) override;
    void reject() override;

private:
    CWkeWebkitUI* view_ = nullptr;
};

} // namespace korvi
