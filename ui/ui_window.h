// The small toolkit every korvi window is built on: layouts loaded from the
// Qt Designer files compiled into the program, controls found by name, and
// Qt signals turned into named notifications.
#pragma once

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUiLoader>
#include <QWidget>

#include <functional>
#include <memory>

namespace korvi {

// A notification from a control, named as the windows' code expects them:
// "click", "selectchanged", "itemselect", "setfocus", "killfocus",
// "windowinit".
struct Notification {
    QString type;
    QString sender; // the control's name
    QObject* control = nullptr;
};

// Builds layouts; the hook supplies controls the loader does not know
// (the "wkeWebkit" web view) and returns null for every other class. Every
// push button, page tabs included, is a Tab stop of its own.
class UiLoader : public QUiLoader {
public:
    using Builder = std::function<QWidget*(const QString& className, QWidget* parent)>;
    explicit UiLoader(Builder builder = {}, QObject* parent = nullptr);
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;

private:
    Builder builder_;
};

// The parts shared by every window and dialog: the layout, the controls
// and the notification pump. Windows hold one.
class UiForm {
public:
    using NotifyFn = std::function<void(const Notification&)>;
    UiForm() = default;
    // Deletes the controls while the window that owns the form is still
    // whole, and reports nothing from then on.
    ~UiForm();
    UiForm(const UiForm&) = delete;
    UiForm& operator=(const UiForm&) = delete;
    void Emit(const Notification& n) const {
        if (notify_) notify_(n);
    }

    // Loads the layout (a resource path such as ":/layouts/Main_dlg.ui") into
    // host, which takes the layout's size limits. False when it cannot be read.
    bool Load(const QString& resource, QWidget* host, NotifyFn notify,
              UiLoader::Builder builder = {});

    // The control of that name; the last one in layout order when several
    // share it. Null when there is none: callers skip missing controls.
    template <class T = QWidget> T* Find(const QString& name) const {
        if (!root_) return nullptr;
        const QList<T*> all = root_->findChildren<T*>(name);
        if (!all.isEmpty()) return all.last();
        // The layout's root is a control of its own ("background").
        return root_->objectName() == name ? qobject_cast<T*>(root_.data()) : nullptr;
    }
    QWidget* Root() const { return root_; }
    // A string property of the layout's root ("caption", "roundcorner").
    QString LayoutAttribute(const char* name) const;

private:
    void Wire(QWidget* control);
    QPointer<QWidget> root_;
    NotifyFn notify_;
};

} // namespace korvi
