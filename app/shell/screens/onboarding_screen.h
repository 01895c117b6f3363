#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitButton;
class OnboardingPageIndicators;
class OnboardingPager;
class QVariantAnimation;

// The five-page introduction a new installation sees once, before the main shell. Skipping or
// starting from the last page records that it was seen, selects the catalogue tab, applies a
// catalogue link that arrived meanwhile and makes the main shell the only route.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    struct PageData {
        uint icon = 0;
        QString title;
        QString body;
    };
    static const QList<PageData> &pages();

    explicit OnboardingScreen(QWidget *parent = nullptr);

    int currentPage() const { return mCurrentPage; }
    OnboardingPager *pager() const { return mPager; }
    OnboardingPageIndicators *indicators() const { return mIndicators; }
    KitButton *primaryButton() const { return mPrimary; }
    KitButton *skipButton() const { return mSkip; }
    // A finish is running (both buttons are disabled meanwhile).
    bool isFinishing() const { return mFinishing; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // What a screen reader says of a slide: its place among them, its title and its text.
    static QString slideText(int page);
    void onPrimary();
    void onPageSettled(int page);
    QCoro::Task<> finish();
    void setFinishing(bool finishing);

    int mCurrentPage = 0;
    bool mFinishing = false;
    bool mFirstSlideSaid = false;
    OnboardingPager *mPager;
    OnboardingPageIndicators *mIndicators;
    KitButton *mPrimary;
    KitButton *mSkip;
};

// A horizontally swipeable row of pages, one per viewport. Dragging follows the pointer;
// releasing settles on a page. pageSettled tells which page came to rest.
class OnboardingPager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    explicit OnboardingPager(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    int pageCount() const { return int(mPages.size()); }
    // The page at rest (the last one settled).
    int page() const { return mPage; }
    // Where the row is now, in pages (fractional while dragged or animated).
    qreal position() const { return mPosition; }
    bool isAnimating() const;
    // Animates to index over kAnimationMs on the ease-in-out curve.
    void animateToPage(int index);

Q_SIGNALS:
    void pageSettled(int page);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setPosition(qreal position);
    void settle(int index);

    QList<QWidget *> mPages;
    qreal mPosition = 0;
    int mPage = 0;
    int mTarget = 0;
    bool mPressed = false;
    bool mDragging = false;
    QPointF mPressPos;
    qreal mPressPosition = 0;
    QVariantAnimation *mAnimation;
};

// The row of page indicators: the current page's bar wide and in the accent colour.
class OnboardingPageIndicators : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    explicit OnboardingPageIndicators(int count, QWidget *parent = nullptr);

    void setCurrent(int index);
    int current() const { return mCurrent; }
    // How far indicator i is towards the current look (0 inactive, 1 current).
    qreal activeness(int i) const { return mActive.value(i); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int mCurrent = 0;
    QList<qreal> mActive;
    QList<QVariantAnimation *> mAnimations;
};
