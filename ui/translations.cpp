#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace korvi {

bool InstallTranslations(Language language) {
    // The translators live as long as the application.
    static QTranslator program, qt, engine;
    // A second call (the tests switch languages) starts from none.
    for (QTranslator* translator : {&program, &qt, &engine})
        QCoreApplication::removeTranslator(translator);
    // Qt's own dialogs (the file dialog of the label and firmware pickers)
    // and the web pages' context menus speak the same language when the
    // system has Qt's translations (qt6-translations-l10n).
    const QString suffix = language == Language::Chinese ? "_zh_CN" : "_en";
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt.load("qtbase" + suffix, folder)) QCoreApplication::installTranslator(&qt);
    if (engine.load("qtwebengine" + suffix, folder)) QCoreApplication::installTranslator(&engine);
    if (language == Language::Chinese) return true;
    if (!program.load(QStringLiteral(":/i18n/korvi_en.qm"))) return false;
    return QCoreApplication::installTranslator(&program);
}

} // namespace korvi
