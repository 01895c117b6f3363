#pragma once

#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

class KitIcon;
class KitLabel;
class QVBoxLayout;

// Building blocks of the profile screen's own cards (about, security, account): a card that
// stacks rows, a row inside it and the hairline between two rows. Not for other screens.

// A card (surface, corners 14, a hairline border) that stacks its rows top to bottom at its full
// width, as tall as they need. It draws the hairlines of the SettingsRowDividers among them.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(const QList<QWidget *> &children = {}, QWidget *parent = nullptr);

    void addRow(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *mColumn;
};

// A row of a SettingsCard: the icon (18, secondary text colour), 12 apart from the title (medium)
// with the optional subtitle under it, and a chevron; 16 inside at the sides, 14 above and below.
// With onTap a tap calls it, under a press wash of corners 12; without it the row does not react.
// No haptic pattern is played.
class SettingsActionRow : public KitTapSurface {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 16;
    static constexpr int kVerticalMargin = 14;
    static constexpr int kIconEdge = 18;
    static constexpr int kIconGap = 12;
    // Where the text starts, and with it the hairline between rows.
    static constexpr int kTextInset = kSideMargin + kIconEdge + kIconGap;

    SettingsActionRow(uint icon, const QString &title, const std::optional<QString> &subtitle,
                      std::function<void()> onTap, QWidget *parent = nullptr);

    KitLabel *titleLabel() const { return mTitle; }
    // Null without a subtitle.
    KitLabel *subtitleLabel() const { return mSubtitle; }
    KitIcon *iconWidget() const { return mIcon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitIcon *mIcon;
    KitLabel *mTitle;
    KitLabel *mSubtitle = nullptr;
    std::function<void()> mOnTap;
};

// The hairline between two rows of a SettingsCard: 0.5 thick in the border colour, from where
// the rows' text starts to the trailing edge. It takes no height of its own: it is a marker that
// the card draws the line at.
class SettingsRowDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kThickness = 0.5;

    explicit SettingsRowDivider(QWidget *parent = nullptr);
};
