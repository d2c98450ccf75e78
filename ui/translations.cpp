#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korvi {

bool InstallTranslations(Language language) {
    // The translators live as long as the application.
    static QTranslator program, qt;
    // A second call (the tests switch languages) starts from none.
    QCoreApplication::removeTranslator(&program);
    QCoreApplication::removeTranslator(&qt);
    // Qt's own dialogs (the file dialog of the label and firmware pickers)
    // speak the same language when the system has Qt's translations.
    const QString qtName = language == Language::Chinese ? "qtbase_zh_CN" : "qtbase_en";
    if (qt.load(qtName, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);
    if (language == Language::Chinese) return true;
    if (!program.load(QStringLiteral(":/i18n/korvi_en.qm"))) return false;
    return QCoreApplication::installTranslator(&program);
}

} // namespace korvi
