#include "ui/cell_accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <unordered_set>

namespace korvi {

namespace {

class CellAccessible : public QAccessibleWidget {
public:
    explicit CellAccessible(QWidget* cell) : QAccessibleWidget(cell, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Pressed as the keyboard presses it: the form hears Space on a cell
        // as its click.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
    }
};

// The cells known as such. The factory is asked for every object, the web
// engine's items too, whose library has no type information: nothing is
// called on an object before it is known to be one of these.
std::unordered_set<const QObject*>& Cells() {
    static std::unordered_set<const QObject*> cells;
    return cells;
}

QAccessibleInterface* CellFactory(const QString&, QObject* object) {
    if (!object || !Cells().count(object)) return nullptr;
    return new CellAccessible(static_cast<QWidget*>(object));
}

} // namespace

void CellIsButton(QWidget* cell) {
    InstallCellAccessibility();
    if (Cells().insert(cell).second)
        QObject::connect(cell, &QObject::destroyed, [cell] { Cells().erase(cell); });
    // What was asked of it while it was built, before it was known as a
    // cell, is forgotten.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(cell);
    if (known && !dynamic_cast<CellAccessible*>(known)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
        QAccessible::queryAccessibleInterface(cell);
    }
}

void InstallCellAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(CellFactory);
        return true;
    }();
    (void)installed;
}

} // namespace korvi
