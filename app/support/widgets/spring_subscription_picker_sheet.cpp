/*
 * Lists providers on a draggable panel and finishes the route with the chosen id. The event filter
 * turns mouse moves on the header into dragBy calls, and endDrag decides between closing and
 * springing back. mDragOffset is the shared state: both the drag and the snap animation write it,
 * and placePanel turns it into geometry, so a new press has to stop the animation first. While the
 * panel is pulled down, a self-renewing timer plays the ratchet haptic, and it must be stopped on
 * release and on destruction.
 */
#include "support/widgets/spring_subscription_picker_sheet.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <algorithm>

namespace {

constexpr qreal kPickerTopShare = 0.10;
constexpr qreal kPickerHeightShare = 0.90;
constexpr qreal kPickerRadius = 24;

// The panel: rounded top corners and a soft shadow, painted from the palette.
class SupportPickerPanel : public QWidget {
public:
    SupportPickerPanel() {
        setObjectName(QStringLiteral("supportPickerPanel"));
        repaintOnThemeChange(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = AppPalette::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The box reaches 24 px below the widget, so its lower edge is clipped away and only the
        // top corners look rounded.
        const QRectF box = QRectF(rect()).adjusted(0, 0, 0, kPickerRadius);
        p.fillPath(roundedRectPath(box, kPickerRadius, kPickerRadius, 0, 0), pal.surface);
        const QRectF handle(width() / 2.0 - 18, 8, 36, 4);
        paintRoundedRect(p, handle, 2, withOpacity(pal.textSecondary, 0.35));
    }
};

} // namespace

SpringSubscriptionPickerSheet::SpringSubscriptionPickerSheet(QStringList providerIds, Label displayName,
                                                             Label subscriptionLabel, QWidget *parent)
    : QWidget(parent), mPanel(new SupportPickerPanel), mSnap(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("supportPickerSheet"));
    // The sheet has no layout of its own: the panel is a plain child that placePanel positions.
    mPanel->setParent(this);
    auto *column = new QVBoxLayout(mPanel);
    column->setContentsMargins(8, 18, 8, 0);
    column->setSpacing(4);

    // The grip: handle and header, where a drag moves the panel.
    mGrip = new QWidget;
    mGrip->setObjectName(QStringLiteral("supportPickerGrip"));
    auto *header = new QHBoxLayout(mGrip);
    header->setContentsMargins(0, 0, 8, 4);
    auto *close = new KitIconButton(AppIcon::Close);
    close->setObjectName(QStringLiteral("supportPickerClose"));
    close->setToolTip(QStringLiteral("Закрыть"));
    header->addWidget(close);
    auto *title = new KitLabel(QStringLiteral("Выберите провайдера"), &AppTypography::sheetTitle);
    title->setObjectName(QStringLiteral("supportPickerTitle"));
    header->addWidget(title, 1);
    column->addWidget(mGrip);
    mGrip->installEventFilter(this);
    // Mouse events go first to the child under the pointer, so the title needs the filter as well
    // as the grip around it. The close button is left out, so pressing it clicks instead of
    // dragging.
    title->installEventFilter(this);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 16);
    rows->setSpacing(0);
    for (const QString &id : providerIds) {
        // Either function may be empty: the row then shows the raw id, or no subscription label.
        // Trimming makes a label of spaces count as none.
        const QString label = subscriptionLabel ? subscriptionLabel(id).trimmed() : QString();
        auto *row = new KitListTile(displayName ? displayName(id) : id, label);
        row->setObjectName(QStringLiteral("supportPickerRow"));
        row->setProperty("providerId", id);
        row->setTrailingChevron();
        // The id is captured by value because the loop's reference points into the constructor's
        // parameter, which is gone when a row is clicked.
        connect(row, &KitListTile::clicked, this, [this, id] { pick(id); });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget switches background filling on for its widget, so this has to come
    // after it; otherwise the list would cover the panel's surface.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(close, &QAbstractButton::clicked, this, [this] {
        runGuarded(this, QStringLiteral("SupportPicker.close"), AppHaptics::uiDismissTap());
        Navigator::finish(this);
    });

    mSnap->setDuration(kSnapBackMs);
    // OutElastic overshoots, so mDragOffset briefly goes below 0 and the panel rises past its
    // resting place before settling. The clamp in dragBy does not apply here.
    mSnap->setEasingCurve(QEasingCurve::OutElastic);
    connect(mSnap, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mDragOffset = v.toReal();
        placePanel();
    });
    // Stopping the animation midway does not emit finished, so a press that catches a springing
    // panel keeps the offset it had.
    connect(mSnap, &QVariantAnimation::finished, this, [this] {
        mDragOffset = 0;
        placePanel();
    });
}

// The pending ratchet callback captures this, so it must not outlive the sheet.
SpringSubscriptionPickerSheet::~SpringSubscriptionPickerSheet() { stopRatchet(); }

QSize SpringSubscriptionPickerSheet::sizeHint() const {
    // The route host gives a sheet its content's height: ask for all of the navigator.
    const QWidget *host = parentWidget();
    return QSize(400, host ? std::max(host->height(), 1) : 720);
}

void SpringSubscriptionPickerSheet::resizeEvent(QResizeEvent *) { placePanel(); }

void SpringSubscriptionPickerSheet::placePanel() {
    // In a sheet 800 high the panel rests at 80 and is 720 tall, reaching the bottom edge. A drag
    // of 100 puts its top at 180 and pushes its last 100 px out of view; the height does not
    // change.
    const int top = int(height() * kPickerTopShare + mDragOffset);
    mPanel->setGeometry(0, top, width(), int(height() * kPickerHeightShare));
}

void SpringSubscriptionPickerSheet::mousePressEvent(QMouseEvent *event) {
    // A tap on the space above the panel closes the sheet, as the dimming would.
    if (event->button() == Qt::LeftButton && event->position().y() < mPanel->y()) {
        Navigator::finish(this);
        return;
    }
    QWidget::mousePressEvent(event);
}

bool SpringSubscriptionPickerSheet::eventFilter(QObject *watched, QEvent *event) {
    Q_UNUSED(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        mDragging = true;
        // Global coordinates are needed because the watched widget moves with the panel: its local
        // y would hardly change during a drag.
        mLastY = e->globalPosition().y();
        mSnap->stop();
        // Returning true consumes the event, so it reaches neither the label nor the sheet's own
        // mousePressEvent.
        return true;
    }
    case QEvent::MouseMove: {
        if (!mDragging)
            break;
        auto *e = static_cast<QMouseEvent *>(event);
        const qreal y = e->globalPosition().y();
        dragBy(y - mLastY);
        mLastY = y;
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!mDragging)
            break;
        mDragging = false;
        endDrag();
        return true;
    default:
        break;
    }
    return false;
}

void SpringSubscriptionPickerSheet::dragBy(qreal dy) {
    // Movement beyond a limit is dropped, not stored: at 310, a move of +30 stops at 320, and a
    // following -30 gives 290 at once.
    mDragOffset = std::clamp(mDragOffset + dy, 0.0, kMaxDrag);
    placePanel();
    // The gap between the two thresholds keeps the ratchet from flickering: it starts at 25, goes
    // on at 15, stops at 12, and a return to 15 leaves it off.
    if (mDragOffset > kRatchetStartDrag && !mRatchet)
        armRatchet();
    else if (mDragOffset <= kRatchetStopDrag)
        stopRatchet();
}

void SpringSubscriptionPickerSheet::armRatchet() {
    mRatchet = AppClock::singleShot(kRatchetStepMs, this, [this] {
        // The fired handle is cleared before the next shot is armed, so mRatchet is non-null only
        // while a tick is pending. The ticks go on even if the pointer rests, until stopRatchet.
        mRatchet.reset();
        AppHaptics::sheetRatchetDragStep();
        armRatchet();
    });
}

void SpringSubscriptionPickerSheet::stopRatchet() {
    if (mRatchet)
        AppClock::cancel(mRatchet);
    // A null handle is what lets dragBy arm the ratchet again later.
    mRatchet.reset();
}

void SpringSubscriptionPickerSheet::endDrag() {
    stopRatchet();
    // The limit is exclusive: a release at exactly 120 springs back.
    if (mDragOffset > kDismissDrag) {
        runGuarded(this, QStringLiteral("SupportPicker.flick"), AppHaptics::sheetRatchetFlickDismiss());
        Navigator::finish(this);
        return;
    }
    runGuarded(this, QStringLiteral("SupportPicker.snap"), AppHaptics::uiSecondaryTap());
    snapBack();
}

void SpringSubscriptionPickerSheet::snapBack() {
    mSnap->stop();
    // A tap on the header without movement leaves the offset at 0 and needs no animation. A
    // negative offset, caught during an overshoot, still springs back.
    if (mDragOffset == 0)
        return;
    mSnap->setStartValue(mDragOffset);
    mSnap->setEndValue(0.0);
    mSnap->start();
}

// This is the exit that carries a value; the others finish without one, so the caller can tell a
// pick from a dismissal.
void SpringSubscriptionPickerSheet::pick(const QString &providerId) { Navigator::finish(this, QString(providerId)); }

#include "moc_spring_subscription_picker_sheet.cpp"
