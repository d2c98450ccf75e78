// The soft shadow of a dialog: a separate click-through window just behind
// it, darkest at the dialog's edge and fading out over a few pixels, that
// follows the dialog as it moves, resizes, hides and shows. Made only where
// a compositor can blend translucent windows.
#pragma once

#include <QPointer>
#include <QWidget>

namespace korvi {

// True when translucent top-level windows are blended (a compositing X11
// window manager).
bool CompositorAvailable();

class WindowShadow : public QWidget {
    Q_OBJECT
public:
    // Follows target; owned by it.
    explicit WindowShadow(QWidget* target);
    // Creates the shadow for target when the desktop allows it; null otherwise.
    static WindowShadow* Create(QWidget* target);

    void SetSize(int size);
    void SetPosition(int x, int y);
    // Opacity (0-255) at distance d outside the dialog's edge.
    int OpacityAt(int distance) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int Reach() const { return std::max(size_, sharpness_); }
    void Follow();

    QPointer<QWidget> target_;
    int darkness_ = 150;
    int sharpness_ = 5;
    int size_ = 0;
    int offsetX_ = 5;
    int offsetY_ = 5;
};

} // namespace korvi
