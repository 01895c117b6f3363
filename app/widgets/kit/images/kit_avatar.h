#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <optional>

// A round (or rounded-square) avatar: an image when one is set, otherwise the initials of the
// name in white on a colour chosen from the name (the same name always gets the same colour),
// and a person glyph when there is no name.
class KitAvatar : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Circle, Rounded };

    explicit KitAvatar(const QString &name = {}, int size = 40, QWidget *parent = nullptr);

    QString name() const { return mName; }
    void setName(const QString &name);
    // The image slot: shown instead of the initials while set (a null pixmap clears it).
    void setImage(const QPixmap &image);
    bool hasImage() const { return !mImage.isNull(); }
    void setShape(Shape shape, qreal radius = 8);
    void setAvatarSize(int size);
    // A fixed background instead of the name's colour (providers carry their own).
    void setBackground(std::optional<QColor> colour);

    QString initials() const { return initialsFor(mName); }
    // No name to take initials from: the person glyph is drawn.
    bool showsPlaceholder() const { return !hasImage() && initials().isEmpty(); }
    QColor backgroundColor() const;

    // The first letter of each of the first two words, upper-cased: "Иван Петров" -> "ИП",
    // "vpn" -> "V"; empty when the name has no letters or digits.
    static QString initialsFor(const QString &name);
    // A colour from a fixed set, the same for the same name in every run.
    static QColor colorFor(const QString &name);

    QSize sizeHint() const override { return QSize(mSize, mSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mName;
    QPixmap mImage;
    int mSize;
    Shape mShape = Shape::Circle;
    qreal mRadius = 8;
    std::optional<QColor> mBackground;
};
