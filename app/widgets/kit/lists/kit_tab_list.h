#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class KitHorizontalStrip;
class Pressable;

// A row of tabs that a screen draws in its own look (each a Pressable), which the keyboard and a
// screen reader use as one tab list, as they do the window's rail: Tab stops at the selected tab
// only, the arrows move the focus to the tab beside it (round at the ends; Home and End to the
// first and the last) and Enter or Space selects the focused tab (its clicked). A screen reader
// reads a tab list of the given name, each tab a page tab whose selected state it is told of.
// The row scrolls sideways when it is wider than its place and keeps the focused tab in view.
//
//   auto *tabs = new KitTabList(QStringLiteral("Статусы заказов"));
//   for (...) { tabs->addTab(tab); connect(tab, &Pressable::clicked, this, [...] { select(i); }); }
//   tabs->setSelectedIndex(0); // and again whenever the screen selects another
class KitTabList : public QWidget {
    Q_OBJECT
public:
    explicit KitTabList(const QString &name, int spacing = 4, QWidget *parent = nullptr);

    // Appends tab to the row (the list owns it).
    void addTab(Pressable *tab);
    int count() const { return int(mTabs.size()); }
    Pressable *tab(int index) const { return mTabs.value(index); }
    int selectedIndex() const { return mSelected; }
    // Marks tab index as the selected one (what Tab stops at and the screen reader reports).
    void setSelectedIndex(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTabStop(int index);

    KitHorizontalStrip *mStrip;
    QList<Pressable *> mTabs;
    int mSelected = -1;
};
