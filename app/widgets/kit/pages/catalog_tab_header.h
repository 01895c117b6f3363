#pragma once

#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class KitDivider;
class KitLabel;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

// The header of the tabs and of pages pushed over them: an optional leading control (a back
// button), the title (Display 20, bold) with the subtitle under it (12, secondary) or a widget
// in the subtitle's place, an optional trailing control, and an optional widget under the row
// (a search field). Filled with surface unless told otherwise, with an optional 0.5 px border
// line along its bottom edge.
//   auto *header = new CatalogTabHeader(u"Фильтры"_s, QString());
//   header->setIncludeTopInset(true);
//   header->setShowBottomBorder(true);
//   header->setTrailing(resetButton);
// Widgets given to it become its children; giving another one (or none) deletes the old one.
class CatalogTabHeader : public QWidget {
    Q_OBJECT
public:
    CatalogTabHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle);
    // Shown in place of the subtitle line (which is then not drawn); null: the subtitle again.
    void setSubtitleWidget(QWidget *widget);
    void setLeading(QWidget *leading);
    void setTrailing(QWidget *trailing);
    void setBottom(QWidget *bottom);
    // Adds the window's top safe-area inset above the content.
    void setIncludeTopInset(bool include);
    // None: the palette's surface.
    void setBackgroundColor(std::optional<KitColorRef> color);
    void setShowBottomBorder(bool show);

    KitLabel *titleLabel() const { return mTitle; }
    KitLabel *subtitleLabel() const { return mSubtitle; }
    QWidget *subtitleWidget() const { return mSubtitleWidget; }
    QWidget *leading() const { return mLeading; }
    QWidget *trailing() const { return mTrailing; }
    QWidget *bottom() const { return mBottom; }
    bool includesTopInset() const { return mIncludeTopInset; }
    bool showsBottomBorder() const { return mShowBottomBorder; }
    QColor fillColor() const;
    QColor borderColor() const;

    // What the platform's bars cover at the top of the window: nothing on the desktop.
    static int topSafeAreaInset(const QWidget *context);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncMargins();
    // Where a slot's widget goes in its layout: first, or last (top-aligned, or filling).
    enum class Place { first, last, lastFull };
    void replace(QPointer<QWidget> &slot, QWidget *widget, QBoxLayout *layout, Place place);

    KitLabel *mTitle;
    KitLabel *mSubtitle;
    QVBoxLayout *mColumn;
    QHBoxLayout *mRow;
    QVBoxLayout *mTitles;
    QVBoxLayout *mLeadingBox;
    QPointer<QWidget> mSubtitleWidget;
    QPointer<QWidget> mLeading;
    QPointer<QWidget> mTrailing;
    QPointer<QWidget> mBottom;
    bool mIncludeTopInset = false;
    bool mShowBottomBorder = false;
    std::optional<KitColorRef> mBackground;
};

// The thin line along the bottom of a page's top bar: 1 px high across the full width, in the
// palette's border colour.
KitDivider *catalogAppBarBottomBorder(QWidget *parent = nullptr);
