#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

// The topmost layer of a window, above the navigator and every route. Widgets inserted here
// cover what lies beneath only where they are; elsewhere input goes through to the window.
class RootOverlay : public QWidget {
    Q_OBJECT
public:
    // Where an item goes inside the overlay's area (the window's rectangle).
    using Placer = std::function<QRect(const QRect &area, QWidget *item)>;

    // The overlay of widget's window, created on first use. Null without a widget.
    static RootOverlay *of(QWidget *widget);
    // As of, without creating one.
    static RootOverlay *maybeOf(const QWidget *widget);

    ~RootOverlay() override;

    // Takes item, shows it above the other items and keeps it placed (default: the whole area).
    void insert(QWidget *item, Placer placer = {});
    // Takes item off the overlay and deletes it (see disposeLater).
    void remove(QWidget *item);
    // Bottom first; items still shown or hidden, not removed ones.
    QList<QWidget *> items() const;
    // Places every item again (after an item's size wish changed by other means).
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    explicit RootOverlay(QWidget *window);
    void updateMask();
    void prune();

    struct Item {
        QPointer<QWidget> widget;
        Placer placer;
    };
    std::vector<Item> mItems;
    QPointer<QWidget> mWindow;
    bool mUpdating = false;
};
