/*
 * Blocks in a modal file chooser and returns the picked path; the file itself is left for the
 * caller to write.
 */
#include "ui/save_file_dialog.h"

#include <QFileDialog>

namespace korvi {

QString AskWhereToSave(QWidget* parent, const QString& title, const QString& startPath,
                       const QString& filter, const QString& suffix) {
    // "CSV files" with suffix "csv" becomes the name filter "CSV files (*.csv)".
    QFileDialog chooser(parent, title, startPath,
                        filter + QStringLiteral(" (*.") + suffix + QStringLiteral(")"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setDefaultSuffix(suffix);
    // AnyFile lets the user type the name of a file that does not exist yet.
    chooser.setFileMode(QFileDialog::AnyFile);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
    return chooser.selectedFiles().first();
}

} // namespace korvi
