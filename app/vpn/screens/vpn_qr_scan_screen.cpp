/*
 * Turns camera frames or a picked picture into one QR text and finishes the page's route with it.
 * Frames reach onFrame() through frameReady, where they are painted, decoded at a limited rate and
 * passed to onDetection(); a picked picture joins at the same point but is neither painted nor
 * held back. mGate lets one code through, after which the camera stops and later frames are
 * dropped. The constructor opens and starts the camera session before it asks for permission, so a
 * refusal replaces a view that is already showing. mCamera is null when no session could be
 * opened, and the code checks for that before using it.
 */
#include "vpn/screens/vpn_qr_scan_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "camera/camera_scanner.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "widgets/kit/pages/profile_page_frame.h"
#include "theme/app_palette.h"
#include "utils/app_clock.h"
#include "widgets/kit/platform/file_picker.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

namespace {
constexpr qreal kQrCameraRadius = 16;
}

VpnQrCameraView::VpnQrCameraView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vpnQrCamera"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    repaintOnThemeChange(this);
}

// QImage shares its pixels, so this assignment is cheap. update() only schedules a repaint: if two
// frames come before the next paint, just the later one is drawn.
void VpnQrCameraView::setFrame(const QImage &frame) {
    mFrame = frame;
    update();
}

void VpnQrCameraView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, kQrCameraRadius, kQrCameraRadius);
    // The clip is set before the black fill and the image, so both get the curved corners. Until
    // the first frame comes, the black box alone is drawn.
    p.setClipPath(clip);
    p.fillRect(box, QColor(Qt::black));
    if (mFrame.isNull())
        return;
    // Scaled to cover: the frame fills the box, its overflow cut off evenly.
    const QSizeF scaled = QSizeF(mFrame.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 640x480 frame in a 300x300 box is scaled to 400x300, so target starts at x = -50 and the
    // clip cuts 50 from each side.
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, mFrame);
}

VpnQrScanScreen::VpnQrScanScreen(QWidget *parent)
    : QWidget(parent), mStack(new QStackedWidget), mView(new VpnQrCameraView),
      mPermission(new KitLabel(QString::fromUtf8(kPermissionText),
                               KitLabel::style(FontRole::Text, 14, 500, KitColor::TextSecondary))),
      mNoCamera(new KitLabel(QString::fromUtf8(kNoCameraText),
                             KitLabel::style(FontRole::Text, 14, 500, KitColor::TextSecondary, 1.4))),
      mPickImage(new KitButton(QStringLiteral("Выбрать изображение"), KitButton::Variant::Outlined)) {
    setObjectName(QStringLiteral("VpnQrScanScreen"));
    setAutoFillBackground(true);
    mPermission->setObjectName(QStringLiteral("vpnQrPermission"));
    mPermission->setAlignment(Qt::AlignCenter);
    mPermission->setWordWrap(true);
    mPickImage->setObjectName(QStringLiteral("vpnQrPickImage"));
    mPickImage->setButtonSize(KitButton::Size::Small);
    mPickImage->setIconGlyph(AppIcon::Gallery);
    mNoCamera->setObjectName(QStringLiteral("vpnQrNoCamera"));
    mNoCamera->setAlignment(Qt::AlignCenter);
    mNoCamera->setWordWrap(true);
    // The first widget added to a QStackedWidget becomes the current one, so the camera view shows
    // until showInsteadOfCamera() replaces it.
    mStack->addWidget(mView);
    mStack->addWidget(mPermission);
    mStack->addWidget(mNoCamera);

    auto *hint = mHint = new KitLabel(QStringLiteral("Наведите камеру на QR из письма, панели провайдера или Happ."),
                              KitLabel::style(FontRole::Text, 12, 400, KitColor::TextSecondary, 1.4));
    hint->setObjectName(QStringLiteral("vpnQrHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    body->addWidget(mStack, 1);
    body->addWidget(mPickImage, 0, Qt::AlignHCenter);
    body->addWidget(hint);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(profilePageHeader(this, QStringLiteral("Сканировать QR"), QStringLiteral("Подписка или ссылка узла")));
    column->addLayout(body, 1);

    connect(mPickImage, &QAbstractButton::clicked, this, [this] { runGuarded(this, QStringLiteral("VpnQrScanScreen.pickImage"), pickImage()); });

    // A throw from openSession() must not stop the page from opening, because a picture can still
    // be picked. mCamera then stays null and the no-camera text takes the view's place.
    try {
        mCamera = CameraScanner::instance().openSession(this);
    } catch (const std::exception &e) {
        qCWarning(lcKit) << "QR scanner without a camera layer:" << e.what();
    }
    if (mCamera) {
        // Connected before start(), so that a frame sent right at the start is not missed.
        connect(mCamera, &CameraFrameSource::frameReady, this, [this](const QImage &frame) { onFrame(frame, true); });
        mCamera->start();
    } else {
        showInsteadOfCamera(mNoCamera);
    }
    runGuarded(this, QStringLiteral("VpnQrScanScreen.permission"), askPermission());
}

// Covers a page closed without a code. mCamera is a QPointer, so it reads as null if the source
// was destroyed first.
VpnQrScanScreen::~VpnQrScanScreen() {
    if (mCamera)
        mCamera->stop();
}

QCoro::Task<> VpnQrScanScreen::askPermission() {
    if (!mCamera)
        co_return;
    WidgetGuard guard(this);
    const CameraPermission answer = co_await mCamera->requestPermission();
    // The page can be closed while the question is open, so the guard is checked before a member
    // is touched. An answer other than denied or unsupported leaves the camera view as it is.
    guard.check();
    if (answer == CameraPermission::denied) {
        mPermissionRefused = true;
        showInsteadOfCamera(mPermission);
    } else if (answer == CameraPermission::unsupported) {
        // No camera on this machine: a black box would say nothing; a picture still works.
        showInsteadOfCamera(mNoCamera);
    }
}

// message must be one of the widgets already added to mStack. The change goes one way: no method
// here brings the camera view or the hint back.
void VpnQrScanScreen::showInsteadOfCamera(QWidget *message) {
    mStack->setCurrentWidget(message);
    mHint->hide();
}

QCoro::Task<> VpnQrScanScreen::pickImage() {
    WidgetGuard guard(this);
    ImagePickerOptions options;
    options.name = QString::fromUtf8(kImagePicker);
    // The leading :: is needed: without it the name would mean this member function and not the
    // free one that opens the picker.
    const std::optional<PickedImage> picked = co_await ::pickImage(this, std::move(options));
    guard.check();
    // With no picture chosen nothing happens, and the page stays open for the camera or another
    // try.
    if (picked)
        onFrame(picked->image, false);
}

void VpnQrScanScreen::onFrame(const QImage &frame, bool fromCamera) {
    // Frames still arriving after a code was taken are dropped here, before they cost a repaint or
    // a decode.
    if (mGate.done())
        return;
    if (fromCamera) {
        mView->setFrame(frame);
        const qint64 now = AppClock::nowMs();
        // The view is updated before this test, so the preview stays smooth while decoding is held
        // back. After a decode at 1000 ms, a frame at 1100 is only shown and one at 1150 is
        // decoded again. An empty mLastDecodeMs lets the first frame through.
        if (mLastDecodeMs && now - *mLastDecodeMs < kDecodeIntervalMs)
            return;
        mLastDecodeMs = now;
    }
    onDetection(VpnQrDecoder::current()(frame));
}

void VpnQrScanScreen::onDetection(const QStringList &codes) {
    if (const std::optional<QString> code = mGate.take(codes)) {
        if (mCamera)
            mCamera->stop();
        // The camera is stopped first, so it does not go on working while the route closes with
        // the code as its result.
        Navigator::finish(this, *code);
    }
}

#include "moc_vpn_qr_scan_screen.cpp"
