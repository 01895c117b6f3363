#pragma once

#include "shell/widgets/shell_nav_base.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// The main shell's navigation rail on wide windows: one destination per tab, the selected one
// with its icon larger and in the accent colour on a soft accent indicator. Compact: labels under
// the icons; extended: labels beside them.
class ShellNavigationRail : public ShellNavBase {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = ShellNavPlaced::kCompactRailWidth;
    static constexpr int kExtendedWidth = ShellNavPlaced::kExtendedRailWidth;

    ShellNavigationRail(QList<ShellNavItem> items, int initialIndex, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    bool isExtended() const { return mExtended; }
    void setExtended(bool extended);
    int railWidth() const { return mExtended ? kExtendedWidth : kCompactWidth; }

    QRect itemRect(int index) const override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mExtended = false;
};
