// The dialog that asks where to save a file the program writes (a label
// record, an export): Qt's own, so it looks and answers the same on every
// desktop and in the tests.
#pragma once

#include <QString>

class QWidget;

namespace korvi {

// The path the user chose, or empty when the dialog was cancelled. filter
// names the kind ("CSV files"); suffix is its extension without the dot,
// added when the name typed has none.
QString AskWhereToSave(QWidget* parent, const QString& title, const QString& startPath,
                       const QString& filter, const QString& suffix);

} // namespace korvi
