#pragma once

#include "choosing/comparison_controller.h"
#include "widgets/kit/controls/pressable.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

// The building blocks of the comparison screen. They keep no state of their own: the screen
// makes them anew whenever the comparison changes. Lengths are logical pixels; colours are roles
// of the palette the blocks sit in.

class KitElidedLabel;
class KitLabel;
class ProviderAvatarTile;
class QHBoxLayout;
class QVBoxLayout;

// The columns of a comparison, shared by the slot row and by every row of the table so that each
// slot stands over its column: 16 from the sides, the 76 px label column, then one equal column per
// compared item.
struct ComparisonColumns {
    static constexpr int kSide = 16;
    static constexpr int kLabelWidth = 76;

    // Lays host out in the columns (top and bottom its margins); labelCell, when given, fills the
    // label column, which stays empty otherwise.
    static QHBoxLayout *setUpRow(QWidget *host, int top, int bottom, QWidget *labelCell = nullptr);
    // Puts column in the row as the next equal column, whatever width it asks.
    static void addColumn(QHBoxLayout *row, QWidget *column);
    // The width of each of count columns in a row rowWidth wide.
    static int columnWidth(int rowWidth, int count);
};

// The round add mark of the slot row: a 56 px empty circle (2 px border in textTertiary at 30 %)
// holding the add glyph in textSecondary, and 6 below it label (12, textSecondary, centred, 64
// wide). A tap anywhere on it emits clicked.
class ComparisonAddSlotButton : public Pressable {
    Q_OBJECT
public:
    explicit ComparisonAddSlotButton(const QString &label, QWidget *parent = nullptr);
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *mLabel;
};

// The small red remove mark over a slot's top right corner: an error-red circle with the close
// glyph (14) in white, 2 inside it.
class ComparisonRemoveBadge : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kGlyph = 14;
    static constexpr int kInset = 2;
    static constexpr int kEdge = kGlyph + 2 * kInset;
    // How far the badge reaches beyond the corner it sits on.
    static constexpr int kOutside = 4;

    explicit ComparisonRemoveBadge(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(kEdge, kEdge); }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What the provider and tariff slots share: a 56 px tile with the remove badge over its top right
// corner, and 6 below it a name (11, semi-bold, line height 1.15, centred, at most two lines, cut
// with "…") as wide as the slot.
class ComparisonSlotChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 56;

    KitElidedLabel *nameLabel() const { return mName; }
    ComparisonRemoveBadge *removeBadge() const { return mBadge; }
    QWidget *tile() const { return mTile; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void removeRequested();

protected:
    ComparisonSlotChip(QWidget *tile, const QString &name, int width, QWidget *parent);
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *mTile;
    ComparisonRemoveBadge *mBadge;
    KitElidedLabel *mName;
    int mWidth;
};

// One compared provider: its avatar (56, corner radius 28, its colour, white initials) and name.
class ComparisonProviderSlotChip : public ComparisonSlotChip {
    Q_OBJECT
public:
    ComparisonProviderSlotChip(const CatalogProvider &provider, int width, QWidget *parent = nullptr);
    ProviderAvatarTile *avatar() const;
};

// One compared tariff: the tariff glyph in textSecondary on a 56 px tile of radius 14 in
// surfaceMuted, and the tariff's name in textPrimary.
class ComparisonTariffSlotChip : public ComparisonSlotChip {
    Q_OBJECT
public:
    ComparisonTariffSlotChip(const ComparisonTariffEntry &entry, int width, QWidget *parent = nullptr);
};

// A 34 px square (radius 10, 0.5 px border) showing an icon at 16, its tooltip on hover.
// Active: accent fill at 10 %, accent border at 22 %, accent icon; a tap emits triggered.
// Inert: surface fill, border colour, icon in textTertiary at 45 %; taps do nothing, and the
// tooltip still shows.
class ComparisonToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ComparisonToolbarButton(const QString &tooltip, uint icon, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return mActive; }
    uint icon() const { return mIcon; }

    struct Colors {
        QColor fill;
        QColor border;
        QColor icon;
    };
    Colors colors() const;

    QSize sizeHint() const override { return QSize(34, 34); }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void triggered();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    uint mIcon;
    bool mActive = true;
};

// One cell of a table row: the text centred on one line, never wrapped, shrunk to fit 3 inside
// each side; 13 with line height 1.1, bold in the strong accent when best (the plain accent is too
// light to read on the light page), medium weight in textPrimary otherwise.
class ComparisonValueCell : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kFontSize = 13;
    static constexpr int kPad = 3;

    ComparisonValueCell(const QString &text, bool isBest, QWidget *parent = nullptr);

    QString text() const { return mText; }
    bool isBest() const { return mBest; }
    QColor textColor() const;
    // The font as painted at the cell's width (smaller when the text does not fit).
    QFont shownFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont baseFont() const;

    QString mText;
    bool mBest;
};

// The head of a table: 16 from left and right, 10 above, 8 below; a 76 px space over the row
// labels, then one equal column per compared provider (avatar 40, corner radius 10, and 6 below
// its name: 11, semi-bold, centred, at most two lines) or tariff (the tariff's name as that, and
// 2 below the provider's name: 10, textSecondary, one line).
class ComparisonColumnsHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = ComparisonColumns::kLabelWidth;

    explicit ComparisonColumnsHeader(const CatalogProviderList &providers, QWidget *parent = nullptr);
    explicit ComparisonColumnsHeader(const ComparisonTariffList &tariffs, QWidget *parent = nullptr);

    int columnCount() const { return int(mColumns.size()); }
    QWidget *column(int index) const { return mColumns.value(index); }

private:
    // A column's stack of parts; addColumn ends it and puts the column in the row.
    QVBoxLayout *newColumn(int spacing);
    void addColumn(QVBoxLayout *stack);

    QList<QWidget *> mColumns;
};

// One table row: the label cell (76 wide: the row's glyph and its label, at most two lines) and
// one value cell per column, the row's best one highlighted. The keyboard stops at each row, and
// a screen reader reads it whole: the label, then each column's name with its value, the best
// one said in words (each value is also a table cell of its own).
class ComparisonTableRow : public QWidget {
    Q_OBJECT
public:
    ComparisonTableRow(uint icon, const QString &label, const QStringList &values, int bestIndex,
                       const QStringList &columns = {}, QWidget *parent = nullptr);

    // "Цена от: Нева — ₽300, лучшее значение; Квартал — ₽450".
    static QString spoken(const QString &label, const QStringList &columns, const QStringList &values, int bestIndex);
    static QString bestWords() { return QStringLiteral("лучшее значение"); }

    QString label() const { return mLabel; }
    QList<ComparisonValueCell *> cells() const { return mCells; }

private:
    QString mLabel;
    QList<ComparisonValueCell *> mCells;
};

// One pill of the mode switcher: an icon and a one-line label. Selected: accent fill under a
// dark icon and label (onAccent), an accent border and a soft accent shadow. Otherwise surface fill, a thin
// border and textSecondary icon and label. Drawn squeezed to 0.96 of its height while pressed;
// a tap emits clicked.
class ComparisonModePill : public Pressable {
    Q_OBJECT
public:
    static constexpr qreal kPressedScaleY = 0.96;
    static constexpr int kHeight = 44;

    ComparisonModePill(const QString &label, uint icon, bool selected, QWidget *parent = nullptr);

    QString label() const { return mLabel; }
    bool isSelected() const { return mSelected; }
    // The vertical scale the pill is drawn with now.
    qreal drawnScaleY() const { return isPressed() ? kPressedScaleY : 1.0; }
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    uint mIcon;
    bool mSelected;
};

// The mode switch. The haptic is awaited before modeChosen so the feedback is not cut by the
// rebuild; the selected pill ignores taps.
class ComparisonModeSwitcher : public QWidget {
    Q_OBJECT
public:
    explicit ComparisonModeSwitcher(ComparisonViewMode mode, QWidget *parent = nullptr);

    ComparisonViewMode mode() const { return mMode; }
    ComparisonModePill *pill(ComparisonViewMode mode) const;

Q_SIGNALS:
    void modeChosen(ComparisonViewMode mode);

private:
    void pillTapped(ComparisonViewMode mode);

    ComparisonViewMode mMode;
    ComparisonModePill *mProviders;
    ComparisonModePill *mTariffs;
};
