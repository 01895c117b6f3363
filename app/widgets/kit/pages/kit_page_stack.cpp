/*
 * Lays the pages in a row from one fractional position: page i sits (i - position) widths from the
 * left edge. Jumps, animation ticks and resizes go through setPosition, while mTarget holds the
 * page the row is bound for. A jump or a finished slide ends in settle, which snaps to that target
 * and emits settled.
 */
#include "widgets/kit/pages/kit_page_stack.h"

#include <QtCore/QVariantAnimation>

#include <algorithm>
#include <cmath>

KitPageStack::KitPageStack(QWidget *parent) : QWidget(parent), mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("kitPageStack"));
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPosition(v.toReal()); });
    connect(mAnimation, &QVariantAnimation::finished, this, &KitPageStack::settle);
}

void KitPageStack::addPage(QWidget *page) {
    page->setParent(this);
    mPages.append(page);
    setPosition(mPosition);
}

bool KitPageStack::isSliding() const { return mAnimation->state() == QAbstractAnimation::Running; }

void KitPageStack::setCurrentIndex(int index) {
    mAnimation->stop();
    mTarget = std::clamp(index, 0, std::max(0, count() - 1));
    settle();
}

void KitPageStack::slideTo(int index, int durationMs, const QEasingCurve &curve) {
    index = std::clamp(index, 0, std::max(0, count() - 1));
    mTarget = index;
    mAnimation->stop();
    // Already there, or no time to slide in: land at once, so the caller still gets settled.
    if (std::abs(mPosition - index) < 1e-9 || durationMs <= 0) {
        settle();
        return;
    }
    mAnimation->setDuration(durationMs);
    mAnimation->setEasingCurve(curve);
    // Starts from where the row is now, so a slide cut short by another does not jump back first.
    mAnimation->setStartValue(mPosition);
    mAnimation->setEndValue(qreal(index));
    mAnimation->start();
}

void KitPageStack::settle() {
    setPosition(mTarget);
    Q_EMIT settled(mTarget);
}

void KitPageStack::setPosition(qreal position) {
    mPosition = position;
    const int w = width();
    for (int i = 0; i < mPages.size(); ++i) {
        QWidget *page = mPages[i];
        // In view, or crossing it while sliding.
        const bool inView = std::abs(i - position) < 1.0 - 1e-9;
        // At position 0.25 and width 400, page 0 sits at -100 and page 1 at 300, both shown; at
        // position 1 page 0 is a full width away and hidden.
        page->setGeometry(int(std::lround((i - position) * w)), 0, w, height());
        page->setVisible(inView);
    }
}

void KitPageStack::resizeEvent(QResizeEvent *) { setPosition(mPosition); }

#include "moc_kit_page_stack.cpp"
