#pragma once

#include "theme/app_typography.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// A text style as a function of the palette: AppTypography's styles fit as they are
// (&AppTypography::sheetTitle), KitLabel::style builds others.
using KitTextStyle = std::function<TextStyle(const AppPalette &)>;

// A label in a text style of the theme. Its colour and font follow the theme it sits in; with a
// line height a text of several lines (wrapped, or with line breaks) is laid out as rich text
// (text() then returns markup, plainText() the text). It never takes a mouse press for itself:
// inside a pressable row the row gets it. Set the text through KitLabel::setText.
class KitLabel : public QLabel {
    Q_OBJECT
public:
    explicit KitLabel(const QString &text = {}, KitTextStyle style = body(), QWidget *parent = nullptr);

    // Face, size, weight, colour role and line height (none: the font's own).
    static KitTextStyle style(FontRole role, qreal pixelSize, int weight, KitColor color,
                              std::optional<qreal> lineHeight = std::nullopt);
    // A face of its own (not one of the roles) in any colour a theme resolves.
    static KitTextStyle style(const QFont &font, KitColorRef color, std::optional<qreal> lineHeight = std::nullopt);
    // Text 15, regular, textPrimary.
    static KitTextStyle body();

    void setText(const QString &text);
    QString plainText() const { return mText; }
    void setWordWrap(bool on);
    void setTextStyle(KitTextStyle style);
    // The style as resolved for the palette the label sees now.
    TextStyle resolvedStyle() const;
    QColor textColor() const { return palette().color(QPalette::WindowText); }

protected:
    bool event(QEvent *event) override;

private:
    void restyle();
    void applyText();

    QString mText;
    KitTextStyle mStyle;
    std::optional<qreal> mLineHeight;
};

// A glyph of the icon font in a palette colour, optionally on a round tint behind it.
class KitIcon : public QWidget {
    Q_OBJECT
public:
    // codePoint: a code point of the design's icon font (AppIcons).
    explicit KitIcon(uint codePoint = 0, int size = 24, KitColorRef color = KitColor::TextPrimary,
                     QWidget *parent = nullptr);

    void setIcon(uint codePoint);
    // One of the Material glyphs of AppIcon::Material.
    void setMaterialIcon(uint glyph);
    uint icon() const { return mGlyph; }
    bool isMaterial() const { return mMaterial; }
    void setColor(KitColorRef color);
    KitColorRef color() const { return mColor; }
    void setIconSize(int size);
    // A circle of colour at opacity behind the glyph, padding wide around it.
    void setBackdrop(KitColor color, qreal opacity, int padding);
    void clearBackdrop();
    // The glyph's colour at this opacity (1: as the role gives it).
    void setGlyphOpacity(qreal opacity);
    qreal glyphOpacity() const { return mGlyphOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints a glyph (design code point, or Material glyph when material) fitted into rect.
    static void paintGlyph(QPainter &painter, const QRectF &rect, uint glyph, bool material, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    bool mMaterial = false;
    int mSize;
    KitColorRef mColor;
    std::optional<KitColor> mBackdrop;
    qreal mBackdropOpacity = 1;
    int mPadding = 0;
    qreal mGlyphOpacity = 1;
};

// An indeterminate circular progress indicator; turns only while shown.
class KitSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 900;

    explicit KitSpinner(int size = 24, KitColorRef color = KitColor::Accent, QWidget *parent = nullptr);

    void setColor(KitColorRef color);
    // Width of the arc's stroke; 0: a tenth of the edge, at least 2.
    void setStrokeWidth(qreal width);
    bool isSpinning() const;
    QSize sizeHint() const override { return QSize(mSize, mSize); }

    // The spinner's arc at angle (degrees) inside rect, stroke wide.
    static void paintArc(QPainter &painter, const QRectF &rect, qreal angle, const QColor &color, qreal stroke);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int mSize;
    KitColorRef mColor;
    qreal mStroke = 0;
    qreal mAngle = 0;
    QVariantAnimation *mTurn;
};

// Text in a style of the theme, wrapped at word boundaries into at most maxLines lines and cut
// with an ellipsis when it needs more (one line: never wrapped). Names and other model texts
// whose length the layout cannot know. Its height follows its width; it takes no mouse presses.
class KitElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit KitElidedLabel(const QString &text = {}, KitTextStyle style = KitLabel::body(), int maxLines = 1,
                            QWidget *parent = nullptr);

    QString text() const { return mText; }
    void setText(const QString &text);
    void setTextStyle(KitTextStyle style);
    int maxLines() const { return mMaxLines; }
    void setMaxLines(int maxLines);
    // Where each line sits across the width: left (the default), centred or right.
    void setHorizontalAlignment(Qt::Alignment alignment);
    Qt::Alignment horizontalAlignment() const { return mAlignment; }
    TextStyle resolvedStyle() const;

    // The lines shown at width (the last one ends with "…" when the text was cut).
    QStringList linesAt(qreal width) const;
    QStringList shownLines() const { return linesAt(width()); }
    bool isElidedAt(qreal width) const;

    bool hasHeightForWidth() const override { return mMaxLines > 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal lineHeight(const TextStyle &style) const;
    void changed();

    QString mText;
    KitTextStyle mStyle;
    int mMaxLines;
    Qt::Alignment mAlignment = Qt::AlignLeft;
};
