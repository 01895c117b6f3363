#pragma once

#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/controls/pressable.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>

class KitCheckBox;
class QVariantAnimation;

// The pieces the extended filters are built from. Each paints from the palette of the theme it
// sits in.

// A section's caption: upper case, 10 px bold, letter spacing 0.6, textTertiary.
class FilterSectionTitle : public KitLabel {
    Q_OBJECT
public:
    explicit FilterSectionTitle(const QString &caption, QWidget *parent = nullptr);
};

// A pill-shaped choice. Selected: accent at 14 % with a 1 px accent outline and an accentStrong label;
// otherwise surface with a 0.5 px border outline and a textSecondary label. The look moves
// between the two over kChangeMs. Compact chips are smaller (12 px text, 10 × 6 inset against
// 13 px and 14 × 8). A tap emits clicked(); the owner decides the selection.
class FilterChipTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kChangeMs = 140;

    FilterChipTile(const QString &label, bool compact, QWidget *parent = nullptr);

    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);
    bool isCompact() const { return mCompact; }

    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 0;
        QColor label;
    };
    // The look of a state, and what it paints with now (between the two while changing).
    Look lookFor(bool selected) const;
    Look currentLook() const;
    QFont labelFont() const;
    QVariantAnimation *changeAnimation() const { return mChange; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    bool mCompact;
    bool mSelected = false;
    qreal mProgress = 0; // 0 unselected .. 1 selected
    QVariantAnimation *mChange;
};

// A row of a small accent check box and its label (13 px semibold textPrimary). A tap anywhere
// on the row reports the opposite of the value; the box reports its own new state. The owner
// answers with setValue.
class CompactCheckboxTile : public Pressable {
    Q_OBJECT
public:
    CompactCheckboxTile(const QString &label, QWidget *parent = nullptr);

    bool value() const;
    void setValue(bool value);
    QString label() const { return mLabel->plainText(); }
    KitCheckBox *checkBox() const { return mCheck; }

Q_SIGNALS:
    void changed(bool value);

private:
    KitCheckBox *mCheck;
    KitLabel *mLabel;
};

// A rounded box (surface, 0.5 px border outline, corners 10) around rows of switches.
class FilterBox : public QWidget {
    Q_OBJECT
public:
    explicit FilterBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The message under the filters when nothing matches: a faint magnifier and the text.
class FilterEmptyResults : public QWidget {
    Q_OBJECT
public:
    explicit FilterEmptyResults(QWidget *parent = nullptr);

    QString text() const { return mText->plainText(); }
    QColor glyphColor() const;

private:
    QWidget *mGlyph;
    KitLabel *mText;
};
