/*
 * Paints an avatar into the largest centred square of the widget, clipped to a circle or rounded
 * square. An image wins; without one the background is filled and either initials or a person
 * glyph go on top. Initials and colour are derived from the name on each paint, so the setters
 * only store their value and request a repaint, plus a new layout when the size changes.
 */
#include "widgets/kit/images/kit_avatar.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>

namespace {

// Mid-tone colours that carry white initials in both themes.
constexpr std::array<QRgb, 8> kAvatarColours = {
    0xFF6366F1, 0xFF0EA5E9, 0xFFF59E0B, 0xFFEC4899, 0xFF8B5CF6, 0xFF14B8A6, 0xFFF97316, 0xFF3B82F6,
};

// The first letter or digit of word as a whole code point, upper-cased.
QString kitFirstLetter(QStringView word) {
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t ucs = word[i].unicode();
        qsizetype len = 1;
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            ucs = QChar::surrogateToUcs4(word[i], word[i + 1]);
            len = 2;
        }
        if (QChar::isLetterOrNumber(ucs))
            return word.mid(i, len).toString().toUpper();
        // The loop adds one more itself, so a surrogate pair advances by two and its low half is
        // never examined alone.
        i += len - 1;
    }
    return {};
}

} // namespace

KitAvatar::KitAvatar(const QString &name, int size, QWidget *parent) : QWidget(parent), mName(name), mSize(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void KitAvatar::setName(const QString &name) {
    mName = name;
    update();
}

void KitAvatar::setImage(const QPixmap &image) {
    mImage = image;
    update();
}

// The radius is kept for either shape but used only by the rounded one.
void KitAvatar::setShape(Shape shape, qreal radius) {
    mShape = shape;
    mRadius = radius;
    update();
}

void KitAvatar::setAvatarSize(int size) {
    mSize = size;
    updateGeometry();
    update();
}

void KitAvatar::setBackground(std::optional<QColor> colour) {
    mBackground = std::move(colour);
    update();
}

QString KitAvatar::initialsFor(const QString &name) {
    QString out;
    int taken = 0;
    for (const QString &word : name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString letter = kitFirstLetter(word);
        // A word without a letter or digit does not use up one of the two places: "Anna - Maria
        // Lee" gives "AM".
        if (letter.isEmpty())
            continue;
        out += letter;
        if (++taken == 2)
            break;
    }
    return out;
}

QColor KitAvatar::colorFor(const QString &name) {
    // FNV-1a over the UTF-16 units: stable across runs, unlike qHash.
    quint32 hash = 2166136261u;
    // Trimmed and lower-cased first, so " Anna" and "anna" share a colour. Inner spaces still
    // count, unlike in initialsFor. The unsigned product wraps at 32 bits, which the hash relies
    // on.
    for (QChar c : name.trimmed().toLower()) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return QColor::fromRgba(kAvatarColours[hash % kAvatarColours.size()]);
}

// An explicit background comes first, then the neutral border colour when the name yields no
// initials, then the colour of the name.
QColor KitAvatar::backgroundColor() const {
    if (mBackground)
        return *mBackground;
    if (initials().isEmpty())
        return AppPalette::of(this).border;
    return colorFor(mName);
}

void KitAvatar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const qreal side = std::min(width(), height());
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QPainterPath shape;
    if (mShape == Shape::Circle)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, mRadius, mRadius);
    p.setClipPath(shape);
    // The background is not filled under an image, so its transparent parts show what lies behind
    // the widget.
    if (hasImage()) {
        // Cover the shape, centred.
        const QSizeF img = mImage.deviceIndependentSize();
        // The larger ratio fills both directions: a 200 x 100 image in a 40 px box takes max(0.2,
        // 0.4) = 0.4 and is drawn 80 x 40, with 20 px clipped off at either side.
        const qreal scale = std::max(box.width() / img.width(), box.height() / img.height());
        const QSizeF drawn = img * scale;
        p.drawPixmap(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                            drawn.height()),
                     mImage, QRectF(mImage.rect()));
        return;
    }
    p.fillPath(shape, backgroundColor());
    const QString letters = initials();
    if (letters.isEmpty()) {
        const qreal glyph = side * 0.6;
        KitIcon::paintGlyph(p, QRectF(box.center().x() - glyph / 2, box.center().y() - glyph / 2, glyph, glyph),
                            AppIcon::Material::Person, true, AppPalette::of(this).textTertiary);
        return;
    }
    p.setFont(AppTypography::font(FontRole::Text, side * 0.4, 600));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, letters);
}

#include "moc_kit_avatar.cpp"
