#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QPainter;
class QWidget;

// A widget whose picture is not its whole rect: the comparison table fills the page's height,
// its picture is the table at its own height.
class SharedPicture {
public:
    virtual ~SharedPicture() = default;
    virtual QSize pictureSize() const = 0;
    // Paints the picture at the painter's origin, background included.
    virtual void paintPicture(QPainter &painter) = 0;
};

// Shares the comparison table as a picture.
class ComparisonShare {
public:
    // The ModalAnswers name of the share sheet it opens.
    static constexpr const char *kSheetName = "comparison_share";
    // The sheet's text beside the picture.
    static QString caption() { return QStringLiteral("ThePelora · сравнение"); }

    // Renders table at three times its size, stores the PNG in the private share folder
    // (ComparisonShareImage) and opens the share sheet with it; completes when the sheet is done.
    // Nothing at all when table is gone or not shown. A picture that cannot be made or stored is
    // logged and told in a message bar.
    static QCoro::Task<> shareWidgetAsPng(QWidget *table);

    // The PNG bytes of widget (its picture when it is a SharedPicture) rendered at pixelRatio;
    // empty when it has no size.
    static QByteArray renderPng(QWidget *widget, qreal pixelRatio);
};
