// What a screen reader is told of a layout's cells (frames whose "uiClass"
// is "Cell"): they open their pages when pressed, so they are buttons, named
// as the layout names them, with the press action a click has.
#pragma once

class QWidget;

namespace korvi {

// Installs it for the whole program; once is enough, more are harmless.
void InstallCellAccessibility();

// A cell of a layout just built: a button from now on, whatever a screen
// reader was told while it was built.
void CellIsButton(QWidget* cell);

} // namespace korvi
