#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QList>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>

#include <optional>

// A chip: a pill 32 high with a label, an optional leading glyph and an optional count after
// the label. Selectable chips toggle: selected ones sit on accentSoft with an accent outline and
// an accentStrong label; the others on surface with a border outline.
class KitChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Colors {
        QColor fill;
        QColor outline;
        QColor label;
    };

    explicit KitChip(const QString &text = {}, QWidget *parent = nullptr);

    void setSelectable(bool selectable) { setCheckable(selectable); }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }
    // A glyph of the design's icon font before the label; 0 for none.
    void setIconGlyph(uint codePoint);
    // A number after the label (e.g. how many offers match); none hides it.
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return mCount; }

    Colors colors() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mIcon = 0;
    std::optional<int> mCount;
};

// A chip drawn in one colour family: the label in a colour, the pill filled and outlined with
// colours at given opacities ("accent text on accent at 10 % with an accent border at 22 %"), with
// an optional trailing glyph (a close cross). The look can change with the state it shows; the
// colours resolve at paint time, so they follow the theme. A tap emits clicked.
//   auto *chip = new KitTintChip(u"LTE"_s, KitTintChip::Look::tinted(KitColor::Accent, 0.10, 0.22));
//   chip->setTrailingGlyph(AppIcon::Close);
class KitTintChip : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        KitColorRef label = KitColor::TextSecondary;
        KitColorRef fill = KitColor::Surface;
        qreal fillOpacity = 1;
        KitColorRef border = KitColor::Border;
        qreal borderOpacity = 1;
        int weight = 400;

        // Label, fill and border all in colour.
        static Look tinted(KitColorRef colour, qreal fillOpacity, qreal borderOpacity, int weight = 600);
        bool operator==(const Look &) const = default;
    };
    struct Colors {
        QColor label;
        QColor fill;
        QColor border;
    };

    KitTintChip(const QString &label, Look look, qreal fontSize = 13, int height = 30, QWidget *parent = nullptr);

    void setLook(Look look);
    const Look &look() const { return mLook; }
    // A glyph of the design's icon font after the label; 0 for none.
    void setTrailingGlyph(uint codePoint);
    uint trailingGlyph() const { return mTrailing; }
    Colors colors() const;
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look mLook;
    qreal mFontSize;
    int mHeight;
    uint mTrailing = 0;
};

// Lays items out in rows, wrapping to a new row when the next item does not fit. An item wider
// than a row is given the row's width (and, when its height follows its width, that height).
class KitFlowLayout : public QLayout {
public:
    explicit KitFlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~KitFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(mItems.size()); }
    QLayoutItem *itemAt(int index) const override { return mItems.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> mItems;
    int mHSpacing;
    int mVSpacing;
};

// A wrapping group of selectable chips. Single: choosing a chip deselects the others and a
// chosen chip stays chosen when tapped again; Multiple: every chip toggles on its own.
class KitChipGroup : public QWidget {
    Q_OBJECT
public:
    enum class Selection { Single, Multiple };

    explicit KitChipGroup(Selection selection = Selection::Single, QWidget *parent = nullptr);

    KitChip *addChip(const QString &label, uint icon = 0, std::optional<int> count = std::nullopt);
    int count() const { return int(mChips.size()); }
    KitChip *chip(int index) const { return mChips.value(index); }

    QList<int> selectedIndexes() const;
    // The first selected chip; -1 when none.
    int selectedIndex() const;
    void setSelected(int index, bool selected = true);
    void clearSelection();

Q_SIGNALS:
    // The set of selected chips changed (by the user or a setter).
    void selectionChanged();

private:
    void onChipClicked(KitChip *chip);

    Selection mSelection;
    QList<KitChip *> mChips;
};

// A small status label on a tinted pill (24 high), not clickable.
class KitPill : public QWidget {
    Q_OBJECT
public:
    //   Neutral  surfaceMuted / textSecondary   Accent  accentSoft / accentStrong
    //   Success  successSoft / successText      Warning warningSoft / warningText
    //   Info     infoSoft / infoText            Error   red at 12 % / red
    enum class Tone { Neutral, Accent, Success, Warning, Info, Error };

    explicit KitPill(const QString &text = {}, Tone tone = Tone::Neutral, QWidget *parent = nullptr);

    QString text() const { return mText; }
    void setText(const QString &text);
    Tone tone() const { return mTone; }
    void setTone(Tone tone);
    void setIconGlyph(uint codePoint);
    // A look of its own in place of the tone's: fill and label colours, the label's font, and
    // the pill's height (0: the standard 24) and corner radius (negative: fully round).
    struct Look {
        KitColorRef fill;
        KitColorRef label;
        QFont font;
        int height = 0;
        qreal radius = -1;
    };
    void setLook(std::optional<Look> look);

    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    QString mText;
    Tone mTone;
    uint mIcon = 0;
    std::optional<Look> mLook;
};

// A count badge ("3", "99+") or a plain dot; hidden while it has nothing to show.
class KitBadge : public QWidget {
    Q_OBJECT
public:
    explicit KitBadge(QWidget *parent = nullptr);

    // The count shown; 0 or less hides the badge (unless it is a dot).
    void setCount(int count);
    int count() const { return mCount; }
    // A dot without a number, shown whatever the count.
    void setDot(bool dot);
    bool isDot() const { return mDot; }
    // Error red instead of the accent.
    void setAlert(bool alert);
    // A ring of the surface colour around the badge, to lift it off an icon.
    void setRing(bool ring);
    QColor fillColor() const;

    // What a count reads: "" for none, "1".."99", "99+" above.
    static QString countText(int count);
    // A badge painted into rect: a dot when text is empty, a pill with the text otherwise.
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &fill,
                      const QColor &label, const QColor &ring = QColor(), qreal ringWidth = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    int mCount = 0;
    bool mDot = false;
    bool mAlert = false;
    bool mRing = false;
};
