#include "support/chat_image_attachment.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

namespace {

QImage chatImageFitted(QImage image) {
    const QSize box(kChatImageMaxEdge, kChatImageMaxEdge);
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

std::optional<ChatImageAttachment> chatImageAttachmentFromImage(const QImage &source, bool asPng) {
    if (source.isNull())
        return std::nullopt;
    const QImage fitted = chatImageFitted(source);
    // Drawn onto a fresh image: the decoded one carries the original's text chunks, comments
    // and colour profile, which the writers would copy into the new file. JPEG has no alpha:
    // transparent pixels go onto white rather than black.
    QImage image(fitted.size(), asPng ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(asPng ? Qt::transparent : Qt::white);
    {
        QPainter painter(&image);
        if (asPng)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, fitted);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, asPng ? "png" : "jpeg");
    if (!asPng)
        writer.setQuality(kChatImageJpegQuality);
    if (!writer.write(image))
        return std::nullopt;
    return ChatImageAttachment{bytes, image.size(), asPng};
}

std::optional<ChatImageAttachment> chatImageAttachmentFromBytes(const QByteArray &fileBytes, QString *error) {
    QBuffer buffer;
    buffer.setData(fileBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    // A large photo (tens of megapixels) is decoded straight to the size it is sent at: decoded
    // whole, it would pass the reader's allocation limit and be refused.
    const QSize stored = reader.size();
    const QSize box(kChatImageMaxEdge, kChatImageMaxEdge);
    if (stored.isValid() && (stored.width() > box.width() || stored.height() > box.height()))
        reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return std::nullopt;
    }
    return chatImageAttachmentFromImage(image, format == "png");
}
