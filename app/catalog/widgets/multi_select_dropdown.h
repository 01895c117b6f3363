#pragma once

#include "widgets/kit/controls/pressable.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <functional>

class KitCheckBox;
class KitLabel;
class MultiSelectDropdownLayer;
class QLineEdit;
class QVariantAnimation;

// A field that sums up a set of chosen options and, when tapped, opens a panel under itself in
// the window's overlay, where options are ticked and unticked, searched (more than eight), reset
// or confirmed. The dropdown does not own the choice: it shows the set its screen gives it and
// reports every change as a complete new set; the screen stores it and answers with setSelected.
//   auto *countries = new MultiSelectDropdown;
//   countries->setOptions(labels);
//   countries->setSelected(mSelectedCountries);
//   countries->setOnChanged([this](const QSet<QString> &chosen) { mSelectedCountries = chosen; ... });
// A tap anywhere outside the open panel closes it and goes no further. While open, the panel
// keeps the keyboard: Tab and Shift+Tab go round its controls, Escape closes it.
class MultiSelectDropdown : public Pressable {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QSet<QString> &)>;
    // More options than this get a search field in the panel.
    static constexpr int kSearchThreshold = 8;
    static constexpr int kChevronTurnMs = 180;
    static constexpr int kPanelGap = 6;

    explicit MultiSelectDropdown(QWidget *parent = nullptr);
    ~MultiSelectDropdown() override;

    void setOptions(const QStringList &options);
    QStringList options() const { return mOptions; }
    void setSelected(const QSet<QString> &selected);
    QSet<QString> selected() const { return mSelected; }
    void setOnChanged(OnChanged onChanged) { mOnChanged = std::move(onChanged); }
    // The field's text without options ("Страны провайдеров").
    void setPlaceholder(const QString &placeholder);
    // The field's text when nothing is chosen ("Все страны").
    void setAllLabel(const QString &allLabel);
    void setMaxListHeight(int height);
    int maxListHeight() const { return mMaxListHeight; }

    bool isOpen() const { return mOpen; }
    QString query() const { return mQuery; }
    // The field's text for the current choice.
    QString summaryLabel() const;
    // The options that contain the trimmed search text, case-insensitively, in their order.
    QStringList filtered() const;

    // Opens the panel when closed, closes it when open.
    void toggleOverlay();
    // Closes the panel (the focus inside it goes back to the field).
    void removeOverlay();

    // The open panel (null while closed) and its search field (null without one).
    QWidget *panel() const;
    QLineEdit *searchEdit() const;

    // What the field paints with now.
    QColor outlineColor() const;
    qreal outlineWidth() const;
    QColor summaryColor() const;
    QFont summaryFont() const;
    QColor chevronColor() const;
    // The chevron's turn: 0 closed, 1 open (half a turn); between while it turns.
    qreal chevronTurn() const { return mTurn; }

    // The field text for options, a choice and the two fixed texts: placeholder without options,
    // allLabel with none chosen, "a", "a, b", "a, b и ещё N" (chosen in the order of options;
    // chosen texts that are not options do not count).
    static QString summaryFor(const QStringList &options, const QSet<QString> &selected, const QString &placeholder,
                              const QString &allLabel);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Read as the field's text.
    QString accessibleText() const override { return summaryLabel(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class MultiSelectDropdownLayer;
    void toggleOption(const QString &option, bool shownChosen);
    void reset();
    void setQuery(const QString &query);
    void turnChevron(bool open);
    void changed(const QSet<QString> &selected);

    QStringList mOptions;
    QSet<QString> mSelected;
    OnChanged mOnChanged;
    QString mPlaceholder;
    QString mAllLabel;
    int mMaxListHeight = 280;
    bool mOpen = false;
    QString mQuery;
    QPointer<MultiSelectDropdownLayer> mLayer;
    qreal mTurn = 0;
    QVariantAnimation *mChevron;
};

// One option of the open panel: a ticked or empty check box and the option's text. A tap
// anywhere on it (the box included) toggles the option.
class MultiSelectOptionRow : public Pressable {
    Q_OBJECT
public:
    MultiSelectOptionRow(const QString &option, bool chosen, QWidget *parent = nullptr);

    QString option() const { return mOption; }
    bool isChosen() const { return mChosen; }
    void setChosen(bool chosen);
    KitCheckBox *checkBox() const { return mCheck; }
    KitLabel *label() const { return mLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mOption;
    bool mChosen;
    KitCheckBox *mCheck;
    KitLabel *mLabel;
};
