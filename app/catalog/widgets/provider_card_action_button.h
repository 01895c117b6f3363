#pragma once

#include "catalog/catalog_models.h"
#include "catalog/widgets/catalog_provider_card_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>

// A round 36 px action: a glyph, or a ready icon widget shown unchanged. Highlighted it sits on
// its gradient with a white glyph; otherwise on the action fill with an outline and a muted glyph.
// Its presses never reach the card under it.
class ProviderCardActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ProviderCardActionButton(bool premium, QWidget *parent = nullptr);

    void setGlyph(uint glyph);
    uint glyph() const { return mGlyph; }
    // A widget drawn in place of the glyph (the favourite heart); owned by the button.
    void setIconWidget(QWidget *icon);
    QWidget *iconWidget() const { return mIconWidget; }
    void setHighlighted(bool highlighted, CatalogCardGradient gradient = CatalogCardGradients::kPurplePink);
    bool isHighlighted() const { return mHighlighted; }
    CatalogProviderCardStyle style() const { return CatalogProviderCardStyle::of(this, mPremium); }

    QSize sizeHint() const override { return QSize(36, 36); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Made checkable, it says its state to a screen reader; the owner sets it, a press only asks.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void placeIconWidget();

    bool mPremium;
    uint mGlyph = 0;
    QPointer<QWidget> mIconWidget;
    bool mHighlighted = false;
    CatalogCardGradient mGradient = CatalogCardGradients::kPurplePink;
};
