/*
 * Takes a support photo from the choice of source to bytes ready to send, and shows it while it
 * waits in the composer. The source sheet, the consent step and the picking step are coroutines
 * that suspend while a modal is open; the latter two watch the widget they were given and check it
 * again afterwards, since it may be gone by then. The thumbnail turns mouse and key input into one
 * removal signal and leaves dropping the photo to its owner. The capture page keeps the latest
 * camera frame, which it both paints and returns as its answer.
 */
#include "support/widgets/chat_attachments.h"
#include "widgets/kit/style/app_icon.h"

#include "camera/camera_scanner.h"
#include "haptics/app_haptics.h"
#include "haptics/haptic_feedback.h"
#include "support/chat_image_attachment.h"
#include "theme/app_palette.h"
#include "utils/detach.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/platform/file_picker.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

#include <cmath>

namespace {

// Hands the pattern to a detached task, so the control that triggered it carries on at once.
void attachHaptic(const char *label, QCoro::Task<> pattern) {
    detachTask(lcKit(), QString::fromLatin1(label), std::move(pattern));
}

// The sheet's content: two rows; a tap plays the picker-row pattern, then closes with the row.
class ChatImageSourceSheet : public QWidget {
public:
    ChatImageSourceSheet() {
        setObjectName(QStringLiteral("chatImageSourceSheet"));
        setAccessibleName(QStringLiteral("Прикрепить фото")); // it shows no title of its own
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 16);
        column->setSpacing(4);
        addRow(column, QStringLiteral("chatSourceGallery"), QStringLiteral("Галерея"),
               QStringLiteral("Выбрать готовое фото или скриншот"), AppIcon::Gallery, ChatImageSource::Gallery);
        addRow(column, QStringLiteral("chatSourceCamera"), QStringLiteral("Камера"),
               QStringLiteral("Снять фото для вложения"), AppIcon::Camera, ChatImageSource::Camera);
    }

private:
    void addRow(QVBoxLayout *column, const QString &name, const QString &title, const QString &subtitle, uint icon,
                ChatImageSource source) {
        auto *tile = new KitListTile(title, subtitle);
        tile->setObjectName(name);
        tile->setLeadingIcon(icon);
        connect(tile, &KitTapSurface::clicked, this, [this, source] { runGuarded(this, "ChatImageSourceSheet.pick", pick(source)); });
        column->addWidget(tile);
    }
    QCoro::Task<> pick(ChatImageSource source) {
        // The pattern below is awaited, so the sheet can be closed and destroyed while it plays;
        // the guard keeps finish from touching a dead widget.
        WidgetGuard guard(this);
        co_await AppHaptics::pickerRow();
        if (guard)
            Navigator::finish(this, int(source));
    }
};

} // namespace

QCoro::Task<std::optional<ChatImageSource>> showChatImageSourceSheet(QWidget *context) {
    attachHaptic("AppHaptics.characterWallBeyond", AppHaptics::characterWallBeyond());
    ModalContent content = [] { return new ChatImageSourceSheet; };
    RouteOptions options;
    options.name = QString::fromLatin1(kChatImageSourceSheet);
    options.showDragHandle = true;
    // The sheet answers with the enum's number as set in pick: 0 for Gallery, 1 for Camera.
    // Closing it without a row leaves the optional empty.
    const std::optional<int> picked = co_await showSheet<int>(context, std::move(content), std::move(options));
    if (!picked)
        co_return std::nullopt;
    if (*picked == int(ChatImageSource::Camera))
        co_return ChatImageSource::Camera;
    co_return ChatImageSource::Gallery;
}

QCoro::Task<bool> ensurePickImagePermission(QWidget *context, ChatImageSource source) {
    // A coroutine parameter that is a raw pointer does not notice the widget's destruction; the
    // QPointer turns null instead and is tested after each wait.
    QPointer<QWidget> guarded(context);
    const bool camera = source == ChatImageSource::Camera;
    ConfirmDialogOptions dialog;
    dialog.name = QString::fromLatin1(kChatPickPermissionDialog);
    dialog.title = camera ? QStringLiteral("Доступ к камере") : QStringLiteral("Доступ к фото");
    dialog.text = camera ? QStringLiteral("Нужен доступ к камере, чтобы снять скриншот или фото проблемы и отправить его в чат "
                                          "поддержки. Фото не уходит в галерею без вашей отправки.")
                         : QStringLiteral("Нужен доступ к фотографиям, чтобы выбрать скриншот или снимок экрана и прикрепить к "
                                          "сообщению в поддержку. Мы не просматриваем ваши файлы без выбора.");
    dialog.confirmLabel = QStringLiteral("Продолжить");
    dialog.cancelLabel = QStringLiteral("Не сейчас");
    const bool agreed = co_await showConfirmDialog(context, std::move(dialog));
    // Without consent, or with the page gone while the dialog was open, the system is not asked at
    // all.
    if (!agreed || !guarded)
        co_return false;
    if (!camera)
        co_return true; // the desktop's file dialog reads what the user picks: nothing to ask
    // This session serves only to ask for the permission; the capture page opens another one for
    // the picture.
    QPointer<CameraFrameSource> session = CameraScanner::instance().openSession(guarded);
    // Starts as denied so that a request that throws ends like a refusal: it is logged, the
    // session is released and the message bar is shown.
    CameraPermission answer = CameraPermission::denied;
    try {
        answer = co_await session->requestPermission();
    } catch (const std::exception &e) {
        qCWarning(lcKit).noquote() << "camera permission request failed:" << e.what();
    }
    // Released before the answer is examined, so the granted and the refused path both leave no
    // session behind. The pointer is tested because the session may have been destroyed during the
    // request.
    if (session)
        session->deleteLater();
    if (answer == CameraPermission::granted)
        co_return true;
    // The widget may have been destroyed or taken off the screen while the system's question was
    // open, and then there is nowhere to show the message.
    if (guarded && isMounted(guarded))
        MessageBar::show(guarded, QStringLiteral("Камера недоступна. Разрешите доступ в настройках устройства."));
    co_return false;
}

QCoro::Task<std::optional<QByteArray>> pickChatImage(QWidget *context, ChatImageSource source) {
    QPointer<QWidget> guarded(context);
    if (source == ChatImageSource::Gallery) {
        ImagePickerOptions options;
        options.name = QString::fromLatin1(kChatGalleryPicker);
        // Bounds both edges by the same maximum, so a portrait and a landscape photo are limited
        // alike.
        options.maxSize = QSize(kChatImageMaxEdge, kChatImageMaxEdge);
        const std::optional<PickedImage> picked = co_await pickImage(context, std::move(options));
        if (!picked || !guarded)
            co_return std::nullopt;
        QFile file(picked->path);
        QByteArray bytes;
        // A file that cannot be opened leaves bytes empty, and the conversion below is handed the
        // empty array.
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // Read again from the file: its format decides PNG or JPEG, and the tags its turn.
        QString why;
        // The sent bytes are those the conversion made, not the file's own; on refusal it explains
        // itself through why, which goes to the log while the user sees a general message.
        std::optional<ChatImageAttachment> made = chatImageAttachmentFromBytes(bytes, &why);
        if (!made) {
            qCWarning(lcKit).noquote() << "chat photo refused:" << why;
            if (guarded && isMounted(guarded))
                MessageBar::show(guarded, QStringLiteral("Не удалось прочитать фото. Выберите другое изображение."));
            co_return std::nullopt;
        }
        co_return made->bytes;
    }
    ModalContent content = [] { return new ChatCameraCapturePage; };
    RouteOptions options;
    options.name = QString::fromLatin1(kChatCameraPage);
    options.maxWidth = 720;
    const std::optional<QImage> frame = co_await showDialog<QImage>(context, std::move(content), std::move(options));
    // Empty when the page was cancelled. A null image is ruled out as well, so the conversion gets
    // real pixels.
    if (!frame || frame->isNull() || !guarded)
        co_return std::nullopt;
    // The frame is already decoded, so it takes the image route instead of the byte route used for
    // gallery files.
    std::optional<ChatImageAttachment> made = chatImageAttachmentFromImage(*frame);
    if (!made)
        co_return std::nullopt;
    co_return made->bytes;
}

// ---- DismissibleAttachment ------------------------------------------------------------------

DismissibleAttachment::DismissibleAttachment(const QByteArray &bytes, QColor badgeColor, QWidget *parent)
    : Pressable(parent), mImage(QImage::fromData(bytes)), mBadgeColor(badgeColor) {
    setObjectName(QStringLiteral("chatAttachment"));
    // 48 + 6 + 4 gives a square of 58 pixels: the thumbnail, the badge's overhang and a small
    // margin for the badge's shadow.
    setFixedSize(kThumb + kOverhang + 4, kThumb + kOverhang + 4);
    // The mouse works through the badge and the drag below, not a tap anywhere on it.
    unsetCursor();
    setAccessibleName(QStringLiteral("Убрать фото"));
    KitFocusRing::setRadius(this, 10);
    // Left mouse presses are handled here without reaching Pressable, so this connection serves
    // activation from the keyboard.
    connect(this, &Pressable::clicked, this, &DismissibleAttachment::remove);
}

void DismissibleAttachment::keyPressEvent(QKeyEvent *event) {
    // Only the bare keys remove the photo; with Shift or Ctrl held they go on to Pressable like
    // any other key.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        remove();
        return;
    }
    Pressable::keyPressEvent(event);
}

qreal DismissibleAttachment::threshold() const {
    const QWidget *w = window();
    return (w ? w->width() : width()) * kThresholdShare;
}

// Moved down by the overhang, which leaves room for the badge above the top edge; x stays 0
// because the badge overhangs on the right only.
QRect DismissibleAttachment::thumbRect() const { return {0, kOverhang, kThumb, kThumb}; }

QRect DismissibleAttachment::badgeRect() const {
    // The left edge is 48 + 6 - 20 = 34, so the badge spans 34 to 54 across and 0 to 20 down,
    // while the thumbnail ends at 48 and begins at 6.
    return {kThumb + kOverhang - kBadge, 0, kBadge, kBadge};
}

void DismissibleAttachment::dragUpdate(qreal dx) {
    // Takes steps, not totals: mDragDx is the running sum, and turning back reduces it.
    mDragDx += dx;
    update();
    const qreal limit = threshold();
    // The pulse belongs to the crossing, so mArmed keeps it from repeating on each further step.
    // In a window 1000 pixels wide the limit is 300: a drag of 301 to either side arms, and one
    // back at 300 disarms.
    if (std::abs(mDragDx) > limit && !mArmed) {
        mArmed = true;
        if (AppHaptics::enabled()) {
            try {
                HapticFeedback::instance().play(HapticPulse::MediumImpact);
            } catch (const std::exception &e) {
                // Haptics are an extra here: a failed pulse is logged and the drag goes on armed.
                qCWarning(lcKit).noquote() << "attachment haptic failed:" << e.what();
            }
        }
    } else if (std::abs(mDragDx) <= limit && mArmed) {
        mArmed = false;
    }
}

void DismissibleAttachment::dragEnd() {
    // When armed, the offset is left as it is, so the thumbnail does not jump back before its
    // owner drops it.
    if (mArmed) {
        remove();
        return;
    }
    mDragDx = 0;
    update();
}

void DismissibleAttachment::remove() {
    attachHaptic("AppHaptics.uiDismissTap", AppHaptics::uiDismissTap());
    // Nothing is hidden or deleted here; the owner reacts to the signal. It comes last, so no
    // member is touched after the owner's slots have run.
    Q_EMIT removeRequested();
}

void DismissibleAttachment::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mPressPos = mLastPos = event->position();
    // Remembered from the press, because a tap must both begin and end on the badge to count.
    mPressOnBadge = badgeRect().contains(event->position().toPoint());
    mGesture = Gesture::Pending;
}

void DismissibleAttachment::mouseMoveEvent(QMouseEvent *event) {
    if (mGesture == Gesture::Pending) {
        const QPointF d = event->position() - mPressPos;
        if (std::max(std::abs(d.x()), std::abs(d.y())) < kDragSlop)
            return;
        // The direction is settled once per press, as soon as one axis reaches 4 pixels. A move of
        // (5, 3) becomes a horizontal drag, (3, 5) is ignored until the release, and a tie counts
        // as horizontal.
        mGesture = std::abs(d.x()) >= std::abs(d.y()) ? Gesture::Horizontal : Gesture::Ignored;
    }
    if (mGesture != Gesture::Horizontal)
        return;
    // mLastPos still holds the press position on the first step, so the pixels spent on reaching
    // the slop are part of the drag and not lost.
    const qreal dx = event->position().x() - mLastPos.x();
    mLastPos = event->position();
    dragUpdate(dx);
}

void DismissibleAttachment::mouseReleaseEvent(QMouseEvent *event) {
    const Gesture gesture = mGesture;
    mGesture = Gesture::None;
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    if (gesture == Gesture::Horizontal) {
        dragEnd();
        return;
    }
    // Still Pending means that the pointer never left the slop, so this is a tap and not a drag.
    if (gesture == Gesture::Pending && mPressOnBadge && badgeRect().contains(event->position().toPoint()))
        remove();
}

void DismissibleAttachment::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Shifted by 0.6 of the drag and turned about the thumbnail's centre (clockwise to the right).
    const QPointF centre = QRectF(thumbRect()).center();
    p.translate(mDragDx * 0.6, 0);
    p.translate(centre);
    // The factor gives radians and QPainter wants degrees: a drag of 100 pixels shifts by 60 and
    // turns by 0.2 rad, about 11.5 degrees.
    p.rotate(mDragDx * 0.002 * 180.0 / M_PI);
    p.translate(-centre);

    QPainterPath clip;
    clip.addRoundedRect(QRectF(thumbRect()), 10, 10);
    // Confines the rounded clip to the picture. The shift and the turn were set before the save,
    // so they outlive the restore and the badge moves along with the thumbnail.
    p.save();
    p.setClipPath(clip);
    if (!mImage.isNull()) {
        // Fills the square and lets the clip cut the excess: a 400 x 200 image becomes 96 x 48,
        // centred, with 24 pixels lost on the left and on the right.
        const QSize filled = mImage.size().scaled(thumbRect().size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(centre.x() - filled.width() / 2.0, centre.y() - filled.height() / 2.0, filled.width(),
                            filled.height());
        p.drawImage(target, mImage);
    } else {
        // Bytes that did not decode give a null image; a muted square stands in, and the badge
        // still works.
        p.fillPath(clip, AppPalette::of(this).surfaceMuted);
    }
    p.restore();

    const QRectF badge(badgeRect());
    paintSoftShadow(p, badge, kBadge / 2.0, QColor(0, 0, 0, 50), QPointF(0, 1), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(mBadgeColor);
    p.drawEllipse(badge);
    AppIcons::paint(p, badge.adjusted(3, 3, -3, -3), AppIcon::Close, Qt::white);
}

// ---- ChatCameraCapturePage ------------------------------------------------------------------

ChatCameraCapturePage::ChatCameraCapturePage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatCameraPage"));
    setMinimumSize(320, 300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new KitButton(QStringLiteral("Отмена"), KitButton::Variant::Outlined);
    cancel->setObjectName(QStringLiteral("chatCameraCancel"));
    auto *shoot = new KitButton(QStringLiteral("Снять"), KitButton::Variant::Filled);
    shoot->setObjectName(QStringLiteral("chatCameraShoot"));
    // There is nothing to shoot until the first frame arrives.
    shoot->setEnabled(false);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(shoot, 1);
    column->addLayout(buttons);
    // Finishing without a value leaves the dialog's optional empty, which pickChatImage returns as
    // none.
    connect(cancel, &QAbstractButton::clicked, this, [this] { Navigator::finish(this); });
    connect(shoot, &QAbstractButton::clicked, this, [this] {
        if (!mFrame.isNull())
            Navigator::finish(this, QImage(mFrame));
    });
    mSession = CameraScanner::instance().openSession(this);
    // Connected before start, so that the first frame cannot be missed. Each frame replaces the
    // previous one, and the shot is whichever was last.
    connect(mSession, &CameraFrameSource::frameReady, this, [this, shoot](const QImage &frame) {
        mFrame = frame;
        shoot->setEnabled(true);
        update();
    });
    mSession->start();
}

ChatCameraCapturePage::~ChatCameraCapturePage() {
    if (mSession)
        mSession->stop();
}

void ChatCameraCapturePage::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (mFrame.isNull())
        return;
    // The extra space at the bottom keeps the picture clear of the buttons. On a page of 632 x 480
    // the area is 600 x 384, and a 640 x 480 frame is fitted to 512 x 384.
    const QRect area = rect().adjusted(16, 16, -16, -80);
    const QSize fitted = mFrame.size().scaled(area.size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted), mFrame);
}

#include "moc_chat_attachments.cpp"
