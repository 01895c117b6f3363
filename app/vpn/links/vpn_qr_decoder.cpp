/*
 * Finds QR codes in an image with ZXing and lets one text through per scan. The decoder in use
 * sits in a single static slot shared by current() and setDecoder(); while the slot is empty,
 * current() hands out decode(). The gate stays closed after its first text, so a new scan needs a
 * new gate.
 */
#include "vpn/links/vpn_qr_decoder.h"

#include "reset_registry.h"

// Results as UTF-8 text (the library's coming default).
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {

VpnQrDecoder::Decoder &vpnQrDecoderSlot() {
    static VpnQrDecoder::Decoder decoder;
    PELORA_REGISTER_RESET("VpnQrDecoder.decoder", [] { decoder = nullptr; });
    return decoder;
}

} // namespace

QStringList VpnQrDecoder::decode(const QImage &frame) {
    if (frame.isNull())
        return {};
    QImage gray = frame;
    // A 4096 by 3072 frame becomes 1024 by 768; smaller frames are not enlarged.
    if (std::max(gray.width(), gray.height()) > kMaxDecodeEdge)
        gray = gray.scaled(kMaxDecodeEdge, kMaxDecodeEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of gray, which must outlive the decoding. The row length is
    // passed along because QImage may pad its rows.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    QStringList codes;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid())
            codes << QString::fromStdString(result.text());
    }
    return codes;
}

VpnQrDecoder::Decoder VpnQrDecoder::current() {
    if (const Decoder &set = vpnQrDecoderSlot())
        return set;
    return &VpnQrDecoder::decode;
}

void VpnQrDecoder::setDecoder(Decoder decoder) { vpnQrDecoderSlot() = std::move(decoder); }

std::optional<QString> VpnQrDetectionGate::take(const QStringList &codes) {
    if (mDone)
        return std::nullopt;
    for (const QString &code : codes) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty()) {
            mDone = true;
            return trimmed;
        }
    }
    return std::nullopt;
}
