#pragma once

#include "vpn/links/vpn_qr_decoder.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include "camera/camera_scanner.h"
class KitButton;
class KitLabel;
class QStackedWidget;

// The camera view of the scanner: the latest frame, scaled to cover, in a frame with curved
// corners.
class VpnQrCameraView : public QWidget {
    Q_OBJECT
public:
    explicit VpnQrCameraView(QWidget *parent = nullptr);
    void setFrame(const QImage &frame);
    const QImage &frame() const { return mFrame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage mFrame;
};

// The QR page ("Сканировать QR"): returns the first non-empty code it sees, once, as a QString;
// nothing when closed by its back button. It asks for the camera when it opens (a refusal puts
// "Нужен доступ к камере для сканирования QR" in the camera's place) and shows the camera from
// the start; without a camera it says so in the camera's place. A picture chosen with
// "Выбрать изображение" is decoded as a frame too, for machines without a camera. The hint to
// point the camera shows only while the camera does.
//
// Objects tests find: "vpnQrCamera", "vpnQrPermission", "vpnQrNoCamera", "vpnQrHint",
// "vpnQrPickImage".
class VpnQrScanScreen : public QWidget {
    Q_OBJECT
public:
    // Camera frames are decoded at most this often (AppClock): decoding runs on the UI thread.
    static constexpr qint64 kDecodeIntervalMs = 150;
    static constexpr const char *kPermissionText = "Нужен доступ к камере для сканирования QR";
    static constexpr const char *kNoCameraText =
        "Камера не найдена. Выберите изображение с QR-кодом кнопкой «Выбрать изображение».";
    static constexpr const char *kImagePicker = "vpn_qr_image";

    explicit VpnQrScanScreen(QWidget *parent = nullptr);
    ~VpnQrScanScreen() override;

    // One detection: the codes found in one frame, in order.
    void onDetection(const QStringList &codes);
    // A frame from the camera or a picture: decoded (camera frames at most every
    // kDecodeIntervalMs), then handed to onDetection.
    void onFrame(const QImage &frame, bool fromCamera = true);

    bool done() const { return mGate.done(); }
    bool permissionRefused() const { return mPermissionRefused; }
    CameraFrameSource *camera() const { return mCamera; }

private:
    QCoro::Task<> askPermission();
    QCoro::Task<> pickImage();
    // The camera's place shows why there is no camera; the hint to point it goes with it.
    void showInsteadOfCamera(QWidget *message);

    VpnQrDetectionGate mGate;
    QPointer<CameraFrameSource> mCamera;
    QStackedWidget *mStack;
    VpnQrCameraView *mView;
    KitLabel *mPermission;
    KitLabel *mNoCamera;
    KitLabel *mHint = nullptr;
    KitButton *mPickImage;
    std::optional<qint64> mLastDecodeMs; // AppClock
    bool mPermissionRefused = false;
};
