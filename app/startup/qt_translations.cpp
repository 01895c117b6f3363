#include "startup/qt_translations.h"

#include "utils/app_log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>
#include <QtCore/QTranslator>

namespace {

// Qt 6 moved the file dialog's type names ("Folder", "Drive", ...) to the context of the icon
// provider, and Debian's Russian catalogue still keeps them under the file dialog's: asked for
// the new context, this answers from the old one.
class MovedContextTranslator : public QTranslator {
public:
    MovedContextTranslator(const QTranslator *base, QObject *parent) : QTranslator(parent), mBase(base) {}

    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        const QString text = mBase->translate("QFileDialog", sourceText, disambiguation, n);
        return text.isEmpty() && disambiguation ? mBase->translate("QFileDialog", sourceText, nullptr, n) : text;
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator *mBase;
};

} // namespace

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
                if (qstrcmp(catalogue, "qtbase") == 0) {
                    base = true;
                    QCoreApplication::installTranslator(new MovedContextTranslator(translator, QCoreApplication::instance()));
                }
            } else {
                delete translator;
                qCWarning(lcStartup).noquote() << "Qt translation" << catalogue << "for ru not found in" << folder;
            }
        }
        return base;
    }();
    return loaded;
}
