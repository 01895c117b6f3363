/*
 * Reads and writes go through appClipboard, which registers the reset that empties the clipboard
 * and warns when there is none; text() is then empty and writes do nothing.
 */
#include "widgets/kit/platform/app_clipboard.h"

#include "reset_registry.h"
#include "widgets/kit/kit_log.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace {

QClipboard *appClipboard() {
    PELORA_REGISTER_RESET("AppClipboard", [] { AppClipboard::clear(); });
    QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        qCWarning(lcKit) << "clipboard: no application clipboard";
    return clipboard;
}

} // namespace

void AppClipboard::setText(const QString &text) {
    if (QClipboard *clipboard = appClipboard())
        clipboard->setText(text);
}

QString AppClipboard::text() {
    QClipboard *clipboard = appClipboard();
    return clipboard ? clipboard->text() : QString();
}

void AppClipboard::setMimeData(QMimeData *data) {
    // data is taken on both paths: the clipboard owns it once set, and without a clipboard it is
    // deleted here, or it would leak.
    if (QClipboard *clipboard = appClipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

void AppClipboard::clear() {
    if (qGuiApp)
        QGuiApplication::clipboard()->clear();
}
