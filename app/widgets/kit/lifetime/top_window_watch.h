#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

// Follows the top-level window a page is shown in (it may be re-parented into another) and calls
// back whenever that window is shown, hidden or changes state, so that the page can tell a real
// return (shown again, un-minimised) from the focus merely moving to another window. The page
// owns it and destroys it first, so no callback reaches a page half torn down.
class TopWindowWatch : public QObject {
public:
    TopWindowWatch(QWidget *page, std::function<void()> changed);

    QWidget *window() const { return mWindow; }
    // Hidden or minimised; false for no window.
    static bool isAway(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *mPage;
    QPointer<QWidget> mWindow;
    std::function<void()> mChanged;
};

// Brings the window of widget to the front for the user: shown, no longer minimised (a maximised
// window stays maximised), raised and activated.
void bringWindowToFront(QWidget *widget);
