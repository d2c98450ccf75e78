#include "ui/ui_window.h"

#include "ui/cell_accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace korvi {

namespace {

// Turns events of the controls it watches into notifications: focus changes
// of every control, and clicks on frames marked as cells.
class EventNotifier : public QObject {
public:
    EventNotifier(QObject* parent, const UiForm* form, std::map<QEvent::Type, QString> names)
        : QObject(parent), form_(form), names_(std::move(names)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto it = names_.find(event->type()); it != names_.end())
            form_->Emit({it->second, watched->objectName(), watched});
        return false;
    }

private:
    const UiForm* form_;
    std::map<QEvent::Type, QString> names_;
};

// Space and Enter on a cell that has the keyboard focus are a click, as on a
// button.
class CellKeys : public QObject {
public:
    CellKeys(QObject* parent, const UiForm* form) : QObject(parent), form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        form_->Emit({QStringLiteral("click"), watched->objectName(), watched});
        return true;
    }

private:
    const UiForm* form_;
};

} // namespace

namespace {

// The layouts use Qt's own widgets and the builder's: no Qt Designer plugin is
// needed, and loading them all would pull in their libraries (Qt WebEngine's,
// Qt Quick's) with the first form. QUiLoader loads them from the library
// paths as it is made, so these are empty meanwhile.
class NoDesignerPlugins {
public:
    NoDesignerPlugins() : paths_(QCoreApplication::libraryPaths()) {
        QCoreApplication::setLibraryPaths({});
    }
    ~NoDesignerPlugins() { QCoreApplication::setLibraryPaths(paths_); }
    NoDesignerPlugins(const NoDesignerPlugins&) = delete;
    NoDesignerPlugins& operator=(const NoDesignerPlugins&) = delete;

private:
    QStringList paths_;
};

} // namespace

namespace {

// A push button that stays in the Tab chain when it is one of a group of
// exclusive options (the page tabs). Qt keeps only the focused option of such
// a group a Tab stop, as with radio buttons, and leaves the others to the
// arrow keys; every page tab is reached with Tab as well.
class TabStopButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QPushButton::focusInEvent(event);
        if (!autoExclusive() || !parentWidget()) return;
        for (QAbstractButton* option :
             parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (option->autoExclusive())
                option->setFocusPolicy(Qt::FocusPolicy(option->focusPolicy() | Qt::TabFocus));
    }
};

} // namespace

UiLoader::UiLoader(Builder builder, QObject* parent)
    : QUiLoader((NoDesignerPlugins(), parent)), builder_(std::move(builder)) {}

QWidget* UiLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
    if (builder_) {
        if (QWidget* own = builder_(className, parent)) {
            own->setObjectName(name);
            return own;
        }
    }
    if (className == QLatin1String("QPushButton")) {
        auto* button = new TabStopButton(parent);
        button->setObjectName(name);
        return button;
    }
    return QUiLoader::createWidget(className, parent, name);
}

UiForm::~UiForm() {
    notify_ = nullptr;
    delete root_.data();
}

bool UiForm::Load(const QString& resource, QWidget* host, NotifyFn notify,
                  UiLoader::Builder builder) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return false;
    UiLoader loader(std::move(builder));
    InstallCellAccessibility(); // before a screen reader first asks about a cell
    QWidget* root = loader.load(&file, host);
    if (!root) return false;
    root_ = root;
    notify_ = std::move(notify);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root);
    host->resize(root->size());
    host->setMinimumSize(root->minimumSize());
    host->setMaximumSize(root->maximumSize());
    auto* focus = new EventNotifier(root, this,
                                    {{QEvent::FocusIn, QStringLiteral("setfocus")},
                                     {QEvent::FocusOut, QStringLiteral("killfocus")}});
    auto* cells =
        new EventNotifier(root, this, {{QEvent::MouseButtonRelease, QStringLiteral("click")}});
    auto* cellKeys = new CellKeys(root, this);
    for (QWidget* control : root->findChildren<QWidget*>()) {
        Wire(control);
        if (control->property("uiClass").toString() == QLatin1String("Cell")) {
            control->installEventFilter(cells);
            // Cells open their pages from the keyboard too.
            control->installEventFilter(cellKeys);
            control->setFocusPolicy(Qt::TabFocus);
            CellIsButton(control);
        }
        if (!control->objectName().isEmpty() && control->focusPolicy() != Qt::NoFocus)
            control->installEventFilter(focus);
    }
    Emit({QStringLiteral("windowinit"), root->objectName(), root});
    return true;
}

void UiForm::Wire(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->isCheckable() && button->autoExclusive()) {
            // Options of a group: the one that becomes selected reports.
            QObject::connect(button, &QAbstractButton::toggled, root_, [this, button](bool on) {
                if (on) Emit({QStringLiteral("selectchanged"), button->objectName(), button});
            });
        } else {
            QObject::connect(button, &QAbstractButton::clicked, root_, [this, button] {
                Emit({QStringLiteral("click"), button->objectName(), button});
            });
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // Only a pick the user made in the focused control counts.
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), root_, [this, combo](int) {
            if (combo->hasFocus() || combo->view()->hasFocus())
                Emit({QStringLiteral("itemselect"), combo->objectName(), combo});
        });
    }
}

QString UiForm::LayoutAttribute(const char* name) const {
    return root_ ? root_->property(name).toString() : QString();
}

} // namespace korvi
