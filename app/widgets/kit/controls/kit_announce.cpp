/*
 * Passes a text to assistive technology through a tiny child widget of the context's window. say()
 * finds or creates that Announcer, stores the text in it and shows it again; the accessible
 * interface made by announcerFactory() then gives the stored text as the widget's name. The widget
 * is owned by its window and keeps the last text, which lastSaid() reads back.
 */
#include "widgets/kit/controls/kit_announce.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace {

// One a window: a pixel in its corner, under every other widget, taking no mouse and no focus.
class Announcer : public QWidget {
public:
    explicit Announcer(QWidget *window) : QWidget(window) {
        setObjectName(QStringLiteral("kitAnnouncer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
        lower();
    }
    QString text;
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer *w) : QAccessibleWidget(w, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<Announcer *>(widget())->text : QString();
    }
};

QAccessibleInterface *announcerFactory(const QString &className, QObject *object) {
    Q_UNUSED(className);
    // Announcer declares no Q_OBJECT, so qobject_cast cannot tell it apart. A null result leaves
    // other objects to the remaining factories.
    if (auto *w = dynamic_cast<Announcer *>(object))
        return new AnnouncerAccessible(w);
    return nullptr;
}

Announcer *announcerOf(const QWidget *window) {
    for (QObject *child : window->children())
        if (auto *a = dynamic_cast<Announcer *>(child))
            return a;
    return nullptr;
}

} // namespace

void KitAnnounce::say(QWidget *context, const QString &text) {
    // The static initializer runs once, so the factory is installed a single time however often
    // say() is called.
    static const bool installed = [] {
        QAccessible::installFactory(announcerFactory);
        return true;
    }();
    Q_UNUSED(installed);
    QWidget *window = context ? context->window() : nullptr;
    if (!window || text.isEmpty())
        return;
    Announcer *announcer = announcerOf(window);
    if (!announcer)
        announcer = new Announcer(window);
    // Stored before show(), so a reader reacting to the notification finds the new name.
    announcer->text = text;
    // Shown anew, so the same text said twice is heard twice.
    announcer->hide();
    if (window->isVisible())
        announcer->show();
}

QString KitAnnounce::lastSaid(const QWidget *context) {
    const QWidget *window = context ? context->window() : nullptr;
    const Announcer *announcer = window ? announcerOf(window) : nullptr;
    return announcer ? announcer->text : QString();
}
