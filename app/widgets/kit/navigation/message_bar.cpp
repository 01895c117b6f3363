/*
 * Shows a message at the bottom of a window, as a widget in that window's root overlay.
 * MessageBar::show dismisses the current bar, settles the colours and inserts a new bar with
 * placeBar as its placement function. A bar ends through dismiss, whether the cause is its timer,
 * its close button, its action or the next message. The mDismissed flag makes that end happen once
 * and hides an ending bar from current.
 */
#include "widgets/kit/navigation/message_bar.h"

#include "theme/app_palette.h"
#include "widgets/kit/controls/accessible_containers.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/navigation/root_overlay.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

const char *const kKeepClearProperty = "messageBarKeepsClear";

// Computes the bar's rectangle in overlay coordinates: centred, 16 px above the bottom edge, then
// lifted over widgets marked by keepClear. For an 800 by 600 area at the origin and a bar 48 px
// high, the width is 560, left is 120 and top is 599 + 1 - 16 - 48 = 536; the + 1 is there because
// QRect::bottom() is the last row inside.
QRect placeBar(const QRect &area, QWidget *bar) {
    const int w = std::max(0, std::min(area.width() - 2 * kMargin, kMaxWidth));
    const int h = bar->hasHeightForWidth() ? bar->heightForWidth(w) : bar->sizeHint().height();
    QRect placed(area.left() + (area.width() - w) / 2, area.bottom() + 1 - kMargin - h, w, h);
    // Above whatever shown widget of the window asked to be left clear.
    QWidget *overlay = bar->parentWidget();
    if (!overlay)
        return placed;
    QList<QRect> clear;
    // The marked widgets may sit anywhere in the window's tree, so their positions go through
    // global coordinates into the overlay's. Hidden ones are ignored, so they do not push the bar
    // up.
    for (const QWidget *w : overlay->window()->findChildren<QWidget *>())
        if (w->property(kKeepClearProperty).toBool() && w->isVisible())
            clear << QRect(overlay->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    // Each move lifts the bar, so this ends: at the latest when every one of them is below it.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect &at : std::as_const(clear)) {
            if (at.intersects(placed) && placed.top() > area.top()) {
                // A marked widget with its top at 540 moves the bar's bottom to 540 - 8 = 532. The
                // max stops the bar at the top of the area; once there, the condition above fails
                // and the loop can end even if the two still overlap.
                placed.moveBottom(std::max(area.top() + h - 1, at.top() - kMargin / 2));
                moved = true;
            }
        }
    }
    return placed;
}

} // namespace

MessageBar *MessageBar::show(QWidget *context, const QString &text, MessageBarOptions options) {
    RootOverlay *overlay = RootOverlay::of(context);
    if (!overlay) {
        qCWarning(lcKit) << "message bar without a window:" << text;
        return nullptr;
    }
    // Has to come before the insert; afterwards current could return the new bar and this would
    // dismiss it.
    hideCurrent(context);
    // Every message that is not an error has the same look in a theme, the page's own surface
    // and text (the inverse colours made a white bar on the dark theme).
    if (!options.error) {
        const AppPalette &pal = AppPalette::of(context);
        // Colours given by the caller are kept. Filling the gaps here means that a plain bar does
        // not fall through to the palette defaults in the constructor and backgroundColour.
        if (!options.background.isValid())
            options.background = pal.surface;
        if (!options.foreground.isValid())
            options.foreground = pal.textPrimary;
    }
    auto *bar = new MessageBar(text, std::move(options));
    overlay->insert(bar, placeBar);
    return bar;
}

void MessageBar::keepClear(QWidget *widget) { widget->setProperty(kKeepClearProperty, true); }

MessageBar *MessageBar::current(const QWidget *widget) {
    RootOverlay *overlay = RootOverlay::maybeOf(widget);
    if (!overlay)
        return nullptr;
    const QList<QWidget *> items = overlay->items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        // A bar that is being dismissed is still in the overlay while its dismissed signal runs,
        // so the flag is checked as well as the type.
        if (auto *bar = qobject_cast<MessageBar *>(*it); bar && !bar->mDismissed)
            return bar;
    }
    return nullptr;
}

void MessageBar::hideCurrent(const QWidget *widget) {
    if (MessageBar *bar = current(widget))
        bar->dismiss();
}

MessageBar::MessageBar(const QString &text, MessageBarOptions options) : mOptions(std::move(options)) {
    setObjectName(QStringLiteral("messageBar"));
    // Orca reads a notification as it is shown, with the texts inside it.
    KitAccessibleContainers::setRole(this, QAccessible::Notification);
    const QPalette pal = palette();
    const QColor foreground = mOptions.foreground.isValid() ? mOptions.foreground
                              : mOptions.error              ? QColor(Qt::white)
                                                            : pal.color(QPalette::Window);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(8);

    mLabel = new QLabel(text);
    mLabel->setObjectName(QStringLiteral("messageBarText"));
    mLabel->setWordWrap(true);
    QPalette labelPalette = mLabel->palette();
    labelPalette.setColor(QPalette::WindowText, foreground);
    mLabel->setPalette(labelPalette);
    if (mOptions.font)
        mLabel->setFont(*mOptions.font);
    mLabel->setMinimumHeight(28);
    row->addWidget(mLabel, 1);

    if (!mOptions.actionLabel.isEmpty()) {
        const QColor actionColour = mOptions.error ? QColor(Qt::white) : pal.color(QPalette::Highlight);
        mAction = flatTextButton(mOptions.actionLabel, QStringLiteral("messageBarAction"), actionColour);
        connect(mAction, &QPushButton::clicked, this, &MessageBar::triggerAction);
        row->addWidget(mAction, 0, Qt::AlignVCenter);
    }
    if (mOptions.persistent) {
        // The desktop has no swipe to put a persistent bar away.
        auto *close = flatTextButton(QStringLiteral("✕"), QStringLiteral("messageBarClose"), foreground);
        connect(close, &QPushButton::clicked, this, &MessageBar::dismiss);
        row->addWidget(close, 0, Qt::AlignVCenter);
    } else {
        // A negative duration counts as 0. A persistent bar leaves mTimer default-constructed, and
        // dismiss passes it to cancel all the same.
        mTimer = AppClock::singleShot(std::max(0, mOptions.durationMs), this, [this] { dismiss(); });
    }
}

QString MessageBar::text() const { return mLabel->text(); }

QString MessageBar::actionLabel() const { return mOptions.actionLabel; }

void MessageBar::dismiss() {
    if (mDismissed)
        return;
    // Set before the signal, so a slot that calls dismiss or shows another message does not end
    // this bar a second time.
    mDismissed = true;
    AppClock::cancel(mTimer);
    emit dismissed();
    if (auto *overlay = qobject_cast<RootOverlay *>(parentWidget()))
        overlay->remove(this);
    else
        deleteLater();
}

void MessageBar::triggerAction() {
    // A second click on a bar that is already ending must not run the action again.
    if (mDismissed)
        return;
    // Copied out because dismiss gives the bar up for removal, so mOptions may not be relied on
    // afterwards. The action then runs from the local copy, with this bar no longer counted as
    // current.
    auto action = mOptions.onAction;
    dismiss();
    if (action)
        action();
}

QColor MessageBar::backgroundColour() const {
    if (mOptions.background.isValid())
        return mOptions.background;
    if (mOptions.error)
        return QColor::fromRgba(kDestructiveRed);
    return palette().color(QPalette::WindowText);
}

void MessageBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintRoundedRect(p, rect(), 10, backgroundColour());
    if (!mOptions.error) {
        // A surface-coloured bar over a surface-coloured page needs its edge.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppPalette::of(this).border, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px line inside the widget: on a bar 560 px wide the
        // path runs from 0.5 to 559.5 and the stroke covers 0 to 560.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
}

#include "moc_message_bar.cpp"
