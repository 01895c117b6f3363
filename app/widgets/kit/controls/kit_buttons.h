#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>

#include <optional>

class QVariantAnimation;

// The application's button. The variant gives its colours, the size its height, corners and
// label; everything is painted from the palette of the theme it sits in.
//   Filled       accent fill, onAccent label (disabled: accentSoft fill, accent label at 50 %)
//   Tonal        accentSoft fill, accentStrong label
//   Outlined     1 px border outline, textPrimary label
//   Text         no fill, accentStrong label
//   Destructive  red fill (kDestructiveRed), white label
// Loading shows a spinner in place of the label, keeps the button's width and ignores clicks.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Variant { Filled, Tonal, Outlined, Text, Destructive };
    // Regular: 48 high, corners 12, label 15 (Text: 40 high, label 14). Large: 54, 14, 16.
    // Small: 36, 10, 14.
    enum class Size { Regular, Large, Small };

    struct Colors {
        QColor fill;    // invalid: none
        QColor outline; // invalid: none
        QColor label;
    };

    explicit KitButton(const QString &text = {}, Variant variant = Variant::Filled, QWidget *parent = nullptr);

    Variant variant() const { return mVariant; }
    void setVariant(Variant variant);
    Size buttonSize() const { return mSize; }
    void setButtonSize(Size size);
    // A leading glyph of the design's icon font; 0 for none.
    void setIconGlyph(uint codePoint);
    uint iconGlyph() const { return mIcon; }
    // Edge of the leading glyph (18 unless told).
    void setIconSize(int size);
    int iconSize() const { return mIconSize; }
    // Overrides of the variant's label colour (enabled state), label font and corner radius.
    void setLabelColor(std::optional<KitColor> color);
    void setLabelFont(std::optional<QFont> font);
    void setCornerRadius(std::optional<qreal> radius);
    // A fill of its own in place of the variant's (a brand colour): enabled that fill under a white
    // label (onAccent when the fill is the accent); disabled the fill at 40 % under the label at
    // 80 %, so the button keeps its colour.
    void setFillColor(std::optional<KitColorRef> fill);

    bool isLoading() const { return mLoading; }
    void setLoading(bool loading);

    // What the button paints with now (its variant, state and theme).
    Colors colors() const;
    QFont labelFont() const;
    qreal cornerRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int presetHeight() const;
    int horizontalPadding() const;
    void syncSpinner();

    Variant mVariant;
    Size mSize = Size::Regular;
    uint mIcon = 0;
    int mIconSize;
    std::optional<KitColor> mLabelColor;
    std::optional<QFont> mLabelFont;
    std::optional<qreal> mRadius;
    std::optional<KitColorRef> mFill;
    bool mLoading = false;
    qreal mSpinAngle = 0;
    QVariantAnimation *mSpin;
};

// An on/off switch: accent track when on; the thumb slides over kSlideMs.
class KitSwitch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 150;

    explicit KitSwitch(QWidget *parent = nullptr);

    // 0 off .. 1 on; between while sliding.
    qreal thumbPosition() const { return mPosition; }
    // The on state's thumb and track (the track at trackOpacity); by default a white thumb on an
    // accent track. The off state keeps its look; the two blend while sliding.
    void setOnColors(KitColorRef thumb, KitColorRef track, qreal trackOpacity = 1);
    // The track and thumb colours for the current position and theme.
    QColor trackColor() const;
    QColor thumbColor() const;

    QSize sizeHint() const override { return QSize(44, 26); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    qreal mPosition = 0;
    KitColorRef mOnThumb = Qt::white;
    KitColorRef mOnTrack = KitColor::Accent;
    qreal mOnTrackOpacity = 1;
    QVariantAnimation *mSlide;
};

// A check box with its label: an 18 px box with corners 4 and a 2 px border outline; checked:
// accent fill and a white tick.
class KitCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitCheckBox(const QString &text = {}, QWidget *parent = nullptr);

    QColor boxColor() const; // the box's fill now (transparent when unchecked)

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// A row of mutually exclusive segments, each with a label and a typed value:
//   auto *mode = new KitSegmentedControl;
//   mode->addSegment(u"Светлая"_s, ThemeMode::Light);
//   mode->addSegment(u"Тёмная"_s, ThemeMode::Dark);
//   mode->setCurrentValue(ThemeMode::Dark);
//   std::optional<ThemeMode> chosen = mode->currentValue<ThemeMode>();
// The selected segment sits on a raised surface that slides over kSlideMs.
class KitSegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 200;

    explicit KitSegmentedControl(QWidget *parent = nullptr);

    // A segment whose value is its index.
    int addSegment(const QString &label);
    template <typename T>
    int addSegment(const QString &label, const T &value) {
        return addVariantSegment(label, QVariant::fromValue(value));
    }
    int addVariantSegment(const QString &label, const QVariant &value);

    int count() const { return int(mSegments.size()); }
    QString label(int index) const;
    int currentIndex() const { return mCurrent; }
    void setCurrentIndex(int index);

    // The selected segment's value; none without a selection or when it holds another type.
    template <typename T>
    std::optional<T> currentValue() const {
        if (mCurrent < 0)
            return std::nullopt;
        const QVariant &v = mSegments[mCurrent].value;
        if (v.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return v.value<T>();
    }
    // Selects the first segment holding value; false (selection unchanged) when none does.
    template <typename T>
    bool setCurrentValue(const T &value) {
        return selectVariant(QVariant::fromValue(value));
    }

    // Where segment index lies.
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The selection changed, by the user or by a setter.
    void currentIndexChanged(int index);
    // The user picked a segment (also when it was already selected).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Segment {
        QString label;
        QVariant value;
    };
    bool selectVariant(const QVariant &value);
    int indexAt(const QPoint &pos) const;
    void userSelect(int index);

    QList<Segment> mSegments;
    int mCurrent = -1;
    int mPressed = -1;
    qreal mIndicator = 0; // in segments
    QVariantAnimation *mSlide;
};

// A round, label-less button showing one glyph (app bar actions, a field's show-password toggle).
class KitIconButton : public QAbstractButton {
    Q_OBJECT
public:
    // codePoint: a glyph of the design's icon font; see setMaterialIcon for the kit's own.
    explicit KitIconButton(uint codePoint = 0, KitColorRef color = KitColor::TextPrimary, QWidget *parent = nullptr);

    void setIconGlyph(uint codePoint);
    void setMaterialIcon(uint glyph);
    uint iconGlyph() const { return mGlyph; }
    bool isMaterial() const { return mMaterial; }
    void setColor(KitColorRef color);
    // Edge of the button (40) and of its glyph (22).
    void setMetrics(int edge, int glyph);
    // A raised look: the button filled and outlined (1 px), with corners of radius (a negative
    // radius: a circle). None of either: the flat look.
    void setFrame(std::optional<KitColorRef> fill, std::optional<KitColorRef> outline, qreal radius = -1);
    QColor frameFillColor() const;    // invalid without a fill
    QColor frameOutlineColor() const; // invalid without an outline

    QSize sizeHint() const override { return QSize(mEdge, mEdge); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mGlyph;
    bool mMaterial = false;
    KitColorRef mColor;
    std::optional<KitColorRef> mFrameFill;
    std::optional<KitColorRef> mFrameOutline;
    qreal mFrameRadius = -1;
    int mEdge = 40;
    int mGlyphSize = 22;
};
