#pragma once

#include "widgets/kit/controls/pressable.h"

#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class CameraFrameSource;

// The photo of the next support message: where it comes from, the explanation before the
// picker, picking it, and the thumbnail in the composer that drops it on a sideways drag or
// its remove badge.

enum class ChatImageSource { Gallery, Camera };

// ModalAnswers names: the source sheet (answer: int, 0 gallery, 1 camera), the explanation
// dialog (bool), the gallery's file dialog (a path, see pickImage) and the camera page (a QImage).
inline constexpr const char *kChatImageSourceSheet = "support_image_source";
inline constexpr const char *kChatPickPermissionDialog = "support_pick_permission";
inline constexpr const char *kChatGalleryPicker = "support_image_picker";
inline constexpr const char *kChatCameraPage = "support_camera_capture";

// The sheet offering "Галерея" and "Камера"; none when it was closed otherwise.
QCoro::Task<std::optional<ChatImageSource>> showChatImageSourceSheet(QWidget *context);

// The explanation for the source, every time; only a "Продолжить" goes on to the system: the
// camera must be granted (else the message bar "Камера недоступна. …"); the gallery is the file
// dialog, which needs no permission on the desktop.
QCoro::Task<bool> ensurePickImagePermission(QWidget *context, ChatImageSource source);

// One photo from the source, ready to send (upright, fitted, re-encoded without metadata; see
// chatImageAttachmentFromBytes); none when the user cancelled or the file was refused (the
// picker says why).
QCoro::Task<std::optional<QByteArray>> pickChatImage(QWidget *context, ChatImageSource source);

// The pending photo as a 48 x 48 thumbnail (cropped to fill, corners 10) with a round remove
// badge overhanging its upper right corner by 6. A tap on the badge removes it; a horizontal
// drag moves it by 0.6 x the drag and turns it by 0.002 rad per pixel, and arms once the drag
// is beyond 30 % of the window's width (a medium impact while haptics are on); releasing while
// armed removes it, otherwise it jumps back. Vertical drags are left alone. The keyboard reaches
// it as "Убрать фото": Enter, Space, Delete or Backspace remove it as the badge does.
class DismissibleAttachment : public Pressable {
    Q_OBJECT
public:
    static constexpr int kThumb = 48;
    static constexpr int kBadge = 20;
    static constexpr int kOverhang = 6;
    static constexpr qreal kThresholdShare = 0.30;
    static constexpr int kDragSlop = 4;

    DismissibleAttachment(const QByteArray &bytes, QColor badgeColor, QWidget *parent = nullptr);

    qreal dragDx() const { return mDragDx; }
    bool isArmed() const { return mArmed; }
    // 30 % of the window's width.
    qreal threshold() const;
    QRect badgeRect() const;
    QRect thumbRect() const;

    // One update of a horizontal drag, then its end (what the mouse handlers call).
    void dragUpdate(qreal dx);
    void dragEnd();

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Gesture { None, Pending, Horizontal, Ignored };
    void remove();

    QImage mImage;
    QColor mBadgeColor;
    qreal mDragDx = 0;
    bool mArmed = false;
    Gesture mGesture = Gesture::None;
    QPointF mPressPos;
    QPointF mLastPos;
    bool mPressOnBadge = false;
};

// The camera page: the camera's picture with "Снять" and "Отмена"; finishes its route with the
// last frame (a QImage) or nothing.
class ChatCameraCapturePage : public QWidget {
    Q_OBJECT
public:
    explicit ChatCameraCapturePage(QWidget *parent = nullptr);
    ~ChatCameraCapturePage() override;
    QImage lastFrame() const { return mFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CameraFrameSource *mSession = nullptr;
    QImage mFrame;
};
