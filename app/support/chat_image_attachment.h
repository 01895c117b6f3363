#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <optional>

// The photo that goes with a support message, as it leaves the device: turned upright by its
// orientation tag, scaled down to fit kChatImageMaxEdge x kChatImageMaxEdge (proportions kept,
// never scaled up) and encoded anew, so that no metadata of the original (EXIF: place, device,
// time) goes along. A PNG stays PNG (screenshots keep their sharp text); everything else
// becomes JPEG at quality kChatImageJpegQuality.
inline constexpr int kChatImageMaxEdge = 1280;
inline constexpr int kChatImageJpegQuality = 78;

struct ChatImageAttachment {
    QByteArray bytes;
    QSize size;   // of the encoded image
    bool png = false;
};

// The attachment made from an image file's bytes; none (with why in error) for bytes that no
// installed decoder reads.
std::optional<ChatImageAttachment> chatImageAttachmentFromBytes(const QByteArray &fileBytes, QString *error = nullptr);
// The attachment made from an image already decoded and upright (a camera frame): JPEG unless
// asPng.
std::optional<ChatImageAttachment> chatImageAttachmentFromImage(const QImage &image, bool asPng = false);
