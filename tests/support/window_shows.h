#pragma once

#include <QtCore/QEvent>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// While alive, notes every widget shown as a window of its own ("Class objectName", each once),
// tool tips and popups aside. A widget shown before it has a parent opens such a window: a
// flash on the desktop, and the App's window loses the keyboard.
class WindowShows : public QObject {
public:
    WindowShows() { qApp->installEventFilter(this); }
    ~WindowShows() override { qApp->removeEventFilter(this); }

    QStringList shown() const { return mShown; }
    std::string text() const { return mShown.join(QStringLiteral(", ")).toStdString(); }

    // Windows expected to be shown (the test's own host window).
    void allow(const QWidget *window) { mAllowed << window; }

    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
            if (w->isWindow() && !mAllowed.contains(w) && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup &&
                !mShown.contains(name))
                mShown << name;
        }
        return false;
    }

private:
    QStringList mShown;
    QList<const QWidget *> mAllowed;
};
