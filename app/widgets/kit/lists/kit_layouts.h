#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

// Empties a layout whose widgets it owns: rows rebuilt in place (lazy list rows, chip rows).
inline void deleteLayoutWidgets(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The keyboard's place kept while a page builds the widgets of container anew (deleted, the
// focused one leaves the focus nowhere): made before the old widgets go, it notes the name of
// the focused widget inside container; once the new widgets show, the focus goes to the one of
// that name, else to container's first Tab stop. Nothing when the focus was not inside.
class RebuildFocus {
public:
    explicit RebuildFocus(QWidget *container);
    ~RebuildFocus();
    RebuildFocus(const RebuildFocus &) = delete;
    RebuildFocus &operator=(const RebuildFocus &) = delete;

private:
    QPointer<QWidget> mContainer;
    QString mName;
    bool mInside = false;
};

// A page's vertical scroll over content: no frame, no horizontal bar, the page's own background
// showing through. Content may be set later with setWidget.
inline QScrollArea *kitVerticalScroll(QWidget *content = nullptr, const QString &objectName = {}) {
    auto *scroll = new QScrollArea;
    if (!objectName.isEmpty())
        scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    if (content) {
        scroll->setWidget(content);
        content->setAutoFillBackground(false); // after setWidget, which turns it on
    }
    return scroll;
}

// Puts next where current stands in layout, or at index at (-1: the end) when there is none yet.
// The old widget goes only after the current event: a handler of it may be running.
inline void swapLayoutWidget(QBoxLayout *layout, QWidget *current, QWidget *next, int at) {
    if (current) {
        // The focus held inside the old widget goes to its counterpart in the new one (the widget
        // of the same name, the same one of several) before the old one hides: hidden, it would
        // hand the focus on through the window's chain (a card built anew by its own button).
        QWidget *focused = QApplication::focusWidget();
        QWidget *counterpart = nullptr;
        if (focused == current) {
            counterpart = next;
        } else if (focused && current->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
            const qsizetype index = current->findChildren<QWidget *>(focused->objectName()).indexOf(focused);
            const QList<QWidget *> like = next->findChildren<QWidget *>(focused->objectName());
            counterpart = index >= 0 && index < like.size() ? like.at(index) : nullptr;
        }
        delete layout->replaceWidget(current, next); // the layout item of the old widget
        if (counterpart && counterpart->focusPolicy() != Qt::NoFocus && (counterpart == next || counterpart->isVisibleTo(next))) {
            next->show();
            counterpart->setFocus(Qt::OtherFocusReason);
        }
        current->hide();
        current->deleteLater();
    } else {
        layout->insertWidget(at, next);
    }
}
