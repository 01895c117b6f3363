#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>

#include <qcoro/qcorotask.h>

#include <functional>

struct AppPalette;

// The option chip of the pages (sort orders, features, locations): one label on a pill of radius
// 20, 14 inside left and right and 10 above and below, the text "SF Pro Text" at the chip's font
// size with line height 1. Selected: accentSoft fill, 0.5 px accent border, accentStrong label in
// semi-bold; unselected: surface fill, 0.5 px border, textSecondary label in regular weight.
// A label too long for the chip's width ends with "…" on its one line.
//
// Without an action the chip is a plain box: presses go through to what lies under it. With one,
// a press shows a wash clipped to the pill, and a tap starts the chip haptic (not awaited) and
// then runs the action. Object names: none of its own; callers name their chips.
//
// A chip with an action is read as a checkable button whose checked state is its selection.
// setChoice(true) makes it one of a set of choices: the chosen one keeps its place in the Tab
// order and says it is chosen, but a tap on it does nothing (no feedback, no action).
class AppChip : public QAbstractButton {
    Q_OBJECT
public:
    // The feedback a tap starts before the chip's action: start-up hands in the chip squish.
    // None: no feedback.
    using TapFeedback = std::function<QCoro::Task<>()>;
    static void setTapFeedback(TapFeedback feedback);

    // What the chip paints with for a palette and a selected state.
    struct Style {
        QColor fill;
        QColor border;
        QColor text;
        int weight = 400;

        static Style of(const AppPalette &palette, bool selected);
        QFont font(qreal fontSize) const;
    };

    static constexpr qreal kRadius = 20;
    static constexpr int kPadH = 14;
    static constexpr int kPadV = 10;
    static constexpr qreal kBorder = 0.5;

    AppChip(const QString &label, bool selected, std::function<void()> onTap = {}, qreal fontSize = 13,
            QWidget *parent = nullptr);

    QString label() const { return text(); }
    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);
    bool isTappable() const { return bool(mOnTap); }
    void setChoice(bool choice) { mChoice = choice; }
    qreal fontSize() const { return mFontSize; }
    // The style for the theme the chip sits in now.
    Style style() const;
    // The text as painted at the chip's current width (ends with "…" when cut).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The selection is the caller's: a click reports it, it does not flip it.
    void nextCheckState() override {}

private:
    void tapped();

    bool mSelected;
    bool mChoice = false;
    std::function<void()> mOnTap;
    qreal mFontSize;
};
