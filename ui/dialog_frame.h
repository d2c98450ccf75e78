// The frame every korvi dialog shares: no system border, dragged by the
// title area of its layout (not over buttons, options or text), rounded
// corners, maximised to the work area, and a modal loop whose result is the
// value the dialog closed with (0 when it was closed any other way).
#pragma once

#include "ui/ui_window.h"

#include <QDialog>
#include <QRect>

namespace korvi {

// True where a press on window starts a drag: inside the layout's "caption"
// area ("left,top,right,bottom" insets) and not over a button, an option or
// a text control.
bool IsCaptionPoint(const QWidget* window, const UiForm& form, const QPoint& point);

// Copies the look of the main window (its "background" control carries
// "skinColour", "skinImage" and "listTransparency") into a dialog: the title
// bar "background" takes the colour and the image's top, and with a list
// background the dialog's "VL_ListBK" takes the list's translucency.
void DialogSkin(UiForm& dialog, const QWidget* mainWindow, bool withListBackground);

class WindowShadow;

// Dialog results.
enum DialogResult { kClosedOtherwise = 0, kClosedByCloseButton = 1, kClosedByCancelButton = 2 };

class UiDialog : public QDialog {
    Q_OBJECT
public:
    explicit UiDialog(QWidget* owner);

    // Builds the layout; false when the resource cannot be read.
    bool LoadLayout(const QString& resource, UiLoader::Builder builder = {});
    // The frame's look, once the layout is built: the main window's skin and
    // the drop shadow (where a compositor blends it). The title drawn in the
    // frame becomes the window's title too: task bars, window switchers and
    // screen readers name the dialog by it.
    void ApplyFrame(bool withListBackground);
    // The title in the frame and of the window.
    void SetCaption(const QString& text);
    WindowShadow* Shadow() const { return shadow_; }

    // Centres on the owner and runs modally; the owner is disabled meanwhile.
    int RunModal();
    void CenterOnOwner();

    // True where a press starts a drag: inside the layout's "caption" area
    // and not over a button, an option or a text control.
    bool IsCaptionPoint(const QPoint& point) const;

    // Tab goes through the layout's controls in layout order and then to
    // last (a web page, which keeps Tab among its links until its last one).
    void PutLastInTabOrder(QWidget* last);

    UiForm& Form() { return form_; }

protected:
    // Called for every notification of the layout's controls.
    virtual void Notify(const Notification& n);

    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UiForm form_;
    WindowShadow* shadow_ = nullptr;
};

} // namespace korvi
