/*
 * Turns a widget into PNG bytes and passes the stored file to the share sheet. shareWidgetAsPng
 * goes strictly in order: check that the table is mounted and visible, renderPng, store, open the
 * sheet. Empty bytes or an empty path end the coroutine before the sheet opens.
 */
#include "choosing/widgets/comparison_share.h"

#include "choosing/comparison_log.h"
#include "choosing/comparison_share_image.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/platform/share_sheet.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <cmath>

QByteArray ComparisonShare::renderPng(QWidget *widget, qreal pixelRatio) {
    // A cross-cast, since SharedPicture is no QWidget; a null widget gives a null picture, and the
    // empty size then returns early.
    auto *picture = dynamic_cast<SharedPicture *>(widget);
    const QSize size = !widget ? QSize() : picture ? picture->pictureSize() : widget->size();
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    const QSize pixels(int(std::lround(size.width() * pixelRatio)), int(std::lround(size.height() * pixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before painting so that drawing stays in logical units: 400 x 200 at ratio 3 fills 1200
    // x 600 pixels, not just the top left ninth.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised pixels, which would show wherever nothing is painted.
    image.fill(Qt::transparent);
    if (picture) {
        QPainter painter(&image);
        picture->paintPicture(painter);
    } else {
        widget->render(&image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        qCWarning(lcComparison).noquote() << "comparison image: PNG encoding failed -" << writer.errorString();
        return {};
    }
    return bytes;
}

QCoro::Task<> ComparisonShare::shareWidgetAsPng(QWidget *table) {
    if (!table || !isMounted(table) || !table->isVisible())
        co_return;
    const QByteArray png = renderPng(table, ComparisonShareImage::kPixelRatio);
    if (png.isEmpty())
        co_return;
    const QString path = ComparisonShareImage::store(png);
    if (path.isEmpty()) {
        MessageBar::show(table, QStringLiteral("Не удалось подготовить изображение"), MessageBarOptions{.error = true});
        co_return;
    }
    ShareOptions options;
    options.name = QString::fromLatin1(kSheetName);
    options.subject = QStringLiteral("Поделиться сравнением");
    options.text = caption();
    options.filePath = path;
    co_await showShareSheet(table, std::move(options));
}
