#pragma once

#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <optional>

// QR codes in a camera frame or a picture, decoded with ZXing-C++.
class VpnQrDecoder {
public:
    // Frames larger than this (on their longer side) are scaled down first: codes on a phone or a
    // letter held to the camera stay readable, and a frame decodes in a few milliseconds.
    static constexpr int kMaxDecodeEdge = 1024;

    // The raw text of every QR code found, in the order the decoder reports them; empty for a
    // frame without one (or a null image).
    static QStringList decode(const QImage &frame);

    // What the scanner page decodes with; tests put their own to hand it detections directly.
    using Decoder = std::function<QStringList(const QImage &)>;
    static Decoder current();
    static void setDecoder(Decoder decoder);
};

// The scanner's rule: of one detection's codes, the first whose trimmed text is not empty, taken
// once; every later detection is ignored.
class VpnQrDetectionGate {
public:
    std::optional<QString> take(const QStringList &codes);
    bool done() const { return mDone; }

private:
    bool mDone = false;
};
