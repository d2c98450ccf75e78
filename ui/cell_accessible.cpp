#include "ui/cell_accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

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

QAccessibleInterface* CellFactory(const QString&, QObject* object) {
    // Asked for every object, the web engine's items too, some while they
    // are still being made: nothing virtual is called on one that is no
    // widget (isWidgetType reads a flag).
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property("uiClass").toString() != QLatin1String("Cell")) return nullptr;
    return new CellAccessible(widget);
}

} // namespace

void CellIsButton(QWidget* cell) {
    InstallCellAccessibility();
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
