/*
 * Asks the X server whether a compositor runs, and creates a shadow window only if one does. The
 * shadow then watches its target through an event filter: moves, resizes, shows, hides and state
 * changes all lead to Follow, which recomputes geometry and visibility and requests a repaint.
 * Painting draws one-pixel rings whose alpha comes from OpacityAt, using the same Reach that sized
 * the window.
 */
#include "ui/window_shadow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <xcb/xcb.h>

namespace korvi {

bool CompositorAvailable() {
    // X11: a compositing manager owns the selection _NET_WM_CM_S<screen>.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false; // offscreen, or Wayland where a window cannot follow another
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_WM_CM_S0";
    // The argument 1 means "only if it exists": when no client has ever interned the name, the
    // reply holds XCB_ATOM_NONE and there is no owner to ask for. Replies are allocated by xcb and
    // freed here.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    bool owned = false;
    if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        free(owner);
    }
    free(atom);
    return owned;
}

WindowShadow::WindowShadow(QWidget* target)
    : QWidget(target, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      target_(target) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Follow calls show() whenever the target changes, so showing must not take activation from
    // the dialog.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    target->installEventFilter(this);
}

WindowShadow* WindowShadow::Create(QWidget* target) {
    if (!CompositorAvailable()) return nullptr;
    return new WindowShadow(target);
}

void WindowShadow::SetSize(int size) {
    size_ = size;
    Follow();
}

void WindowShadow::SetPosition(int x, int y) {
    offsetX_ = x;
    offsetY_ = y;
    Follow();
}

// With the defaults (darkness 150, sharpness 5, reach 5), distance 0 gives 150, distance 3 gives
// 150 * (1 - 3/6) = 75, and distance 5 is out of range and gives 0.
int WindowShadow::OpacityAt(int distance) const {
    if (distance < 0 || distance >= Reach()) return 0;
    return static_cast<int>(darkness_ * (1.0 - double(distance) / (sharpness_ + 1)));
}

void WindowShadow::Follow() {
    if (!target_) return;
    const int reach = Reach();
    // With reach 5 and offsets of 5, a 400x300 frame at (100, 100) grows to 410x310 at (95, 95),
    // then shifts to (100, 100).
    setGeometry(target_->frameGeometry()
                    .adjusted(-reach, -reach, reach, reach)
                    .translated(offsetX_, offsetY_));
    // Hidden with its dialog, and while it is minimised or maximised.
    const bool show = target_->isVisible() &&
                      !(target_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (show) {
        this->show();
        // Just behind the dialog.
        target_->raise();
    } else {
        hide();
    }
    update();
}

bool WindowShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            Follow();
            break;
        default:
            break;
        }
    }
    // The target must still handle the event itself, so nothing is consumed.
    return false;
}

void WindowShadow::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int reach = Reach();
    const QRectF inner = QRectF(rect()).adjusted(reach, reach, -reach, -reach);
    const QRegion mask = target_->mask();
    // A masked target gets rounded corners; each ring adds its distance to the radius, keeping the
    // curves concentric.
    const qreal radius = mask.isEmpty() ? 0 : 3;
    // Rings from the outside in: each a pixel wide, darker toward the edge.
    for (int d = reach - 1; d >= 0; --d) {
        QPainterPath ring;
        ring.addRoundedRect(inner.adjusted(-d - 1, -d - 1, d + 1, d + 1), radius + d + 1,
                            radius + d + 1);
        QPainterPath inside;
        inside.addRoundedRect(inner.adjusted(-d, -d, d, d), radius + d, radius + d);
        painter.fillPath(ring.subtracted(inside), QColor(0, 0, 0, OpacityAt(d)));
    }
}

} // namespace korvi
