#include "widgets/kit/controls/screen_reader.h"

#include "widgets/kit/controls/accessible_containers.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

namespace {

const char *const kPendingProperty = "kitPendingAnnouncements";
const char *const kCountProperty = "kitAnnouncementCount";
const char *const kAnnouncerName = "kitScreenReaderAnnouncer";

// Texts announced in one pass of the event loop (two fields found empty by one press) are said
// as one utterance: each showing would cut off the one before it.
void flush(QWidget *announcer) {
    const QStringList texts = announcer->property(kPendingProperty).toStringList();
    announcer->setProperty(kPendingProperty, {});
    if (texts.isEmpty() || !QAccessible::isActive())
        return;
    announcer->setAccessibleName(texts.join(QStringLiteral(". ")));
    QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace

namespace ScreenReader {

QWidget *announcerOf(QWidget *window) {
    if (!window)
        return nullptr;
    window = window->window();
    const QString name = QString::fromLatin1(kAnnouncerName);
    if (auto *existing = window->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly))
        return existing;
    // Never shown: a visible one would take room, clicks or a place in the Tab chain.
    auto *announcer = new QWidget(window);
    announcer->setObjectName(name);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->hide();
    KitAccessibleContainers::setRole(announcer, QAccessible::Notification);
    return announcer;
}

void announce(QWidget *context, const QString &text) {
    const QString said = text.simplified();
    if (!context || said.isEmpty())
        return;
    QWidget *announcer = announcerOf(context);
    announcer->setProperty(kCountProperty, announcer->property(kCountProperty).toInt() + 1);
    if (!QAccessible::isActive())
        return;
    QStringList pending = announcer->property(kPendingProperty).toStringList();
    if (pending.contains(said))
        return;
    pending << said;
    announcer->setProperty(kPendingProperty, pending);
    if (pending.size() == 1)
        QTimer::singleShot(0, announcer, [announcer] { flush(announcer); });
}

int spokenCount(QWidget *window) {
    // Looked up, not made: counting must not add a widget to the window it counts in.
    const QWidget *announcer = window ? window->window()->findChild<QWidget *>(QString::fromLatin1(kAnnouncerName),
                                                                              Qt::FindDirectChildrenOnly)
                                      : nullptr;
    return announcer ? announcer->property(kCountProperty).toInt() : 0;
}

} // namespace ScreenReader
