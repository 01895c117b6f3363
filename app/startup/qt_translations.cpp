#include "startup/qt_translations.h"

#include "utils/app_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>

bool installQtTranslations() {
    static const bool loaded = [] {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        bool base = false;
        for (const char *catalogue : {"qtbase", "qtmultimedia", "qtwebengine"}) {
            // Owned by the application: the texts are needed until it ends.
            auto *translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(russian, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
                base = base || qstrcmp(catalogue, "qtbase") == 0;
            } else {
                delete translator;
                qCWarning(lcStartup).noquote() << "Qt translation" << catalogue << "for ru not found in" << folder;
            }
        }
        return base;
    }();
    return loaded;
}
