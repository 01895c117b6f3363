#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// Pages side by side, one filling the view, that move only when told (a wizard's steps: no
// swiping). slideTo moves the row sideways to a page; pages out of view are hidden, so they
// take neither focus nor clicks, and are shown again while they slide through.
class KitPageStack : public QWidget {
    Q_OBJECT
public:
    explicit KitPageStack(QWidget *parent = nullptr);

    // Takes page as a child, after the others.
    void addPage(QWidget *page);
    int count() const { return int(mPages.size()); }
    QWidget *page(int index) const { return mPages.value(index); }

    // The page shown, or the one a running slide goes to.
    int currentIndex() const { return mTarget; }
    // Shows index at once (a running slide stops).
    void setCurrentIndex(int index);
    // Slides to index over durationMs along curve.
    void slideTo(int index, int durationMs, const QEasingCurve &curve);
    bool isSliding() const;
    QVariantAnimation *animation() const { return mAnimation; }
    // Where the row is now, in pages (fractional while sliding).
    qreal position() const { return mPosition; }

Q_SIGNALS:
    // A slide ended (or a jump happened) with index in view.
    void settled(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setPosition(qreal position);
    void settle();

    QList<QWidget *> mPages;
    qreal mPosition = 0;
    int mTarget = 0;
    QVariantAnimation *mAnimation;
};
