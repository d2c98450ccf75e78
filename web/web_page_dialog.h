// The web page dialog: one modeless window above the main window that shows
// the pages the home cells link to and the addresses pages ask to open.
// Closing only hides it, with a blank page, so it never shows an old page.
#pragma once

#include "ui/dialog_frame.h"

namespace korvi {

class WebView;

class WebPageDialog : public UiDialog {
    Q_OBJECT
public:
    explicit WebPageDialog(QWidget* parent);
    void LoadUrl(const QString& address);
    // Hides it with a blank page, as closing does.
    void Clear();
    // Its page's events go to whoever sets the view's callbacks.
    WebView* View() const { return view_; }

protected:
    void Notify(const Notification& n) override;
    void reject() override;

private:
    WebView* view_ = nullptr;
};

} // namespace korvi
