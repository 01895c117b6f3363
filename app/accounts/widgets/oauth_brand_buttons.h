#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractButton>

#include <functional>

class QSvgRenderer;

// The Google and Apple sign-in pills of the sign-in screens. They keep no state: a tap emits
// clicked, and the owner decides what it does (nothing while the owner is busy). The pills use
// the brands' fixed colours, not the theme's.

// A pill 44 high with fully rounded ends: logo (20 × 20), 8 of space and the label in Roboto 14
// (weight 500), centred. A narrow pill scales the label down instead of cutting or wrapping it.
class OAuthBrandPill : public QAbstractButton {
    Q_OBJECT
public:
    struct Colors {
        QColor fill;
        QColor border;
        QColor label;
        bool operator==(const Colors &) const = default;
    };

    static constexpr int kHeight = 44;
    static constexpr int kLogoSize = 20;
    static constexpr int kLogoGap = 8;
    static constexpr int kSideMargin = 10;
    static constexpr int kLabelPixelSize = 14;

    // logoResource: an SVG in the application's resources.
    OAuthBrandPill(const QString &label, const QString &logoResource, QWidget *parent = nullptr);

    Colors colors() const { return mColors; }
    void setColors(const Colors &colors);
    bool hasLogo() const;
    // The label's font at the pill's current width (smaller than 14 when it would not fit).
    QFont labelFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont fullSizeFont() const;

    Colors mColors;
    QSvgRenderer *mLogo;
};

class GoogleSignInBrandButton : public OAuthBrandPill {
    Q_OBJECT
public:
    explicit GoogleSignInBrandButton(bool darkVariant = false, QWidget *parent = nullptr);
    static Colors colorsFor(bool darkVariant);
    void setDarkVariant(bool dark) { setColors(colorsFor(dark)); }
};

class SignInWithAppleBrandButton : public OAuthBrandPill {
    Q_OBJECT
public:
    explicit SignInWithAppleBrandButton(bool darkVariant = false, QWidget *parent = nullptr);
    static Colors colorsFor(bool darkVariant);
    void setDarkVariant(bool dark) { setColors(colorsFor(dark)); }
};

// Both pills in one row of equal halves, 12 apart: Google on the left, Apple on the right, in
// their dark variants while the theme above the row is dark. While busy, taps run nothing (the
// pills look the same).
class OAuthBrandButtons : public QWidget {
    Q_OBJECT
public:
    OAuthBrandButtons(std::function<void()> onGoogle, std::function<void()> onApple, QWidget *parent = nullptr);

    void setBusy(bool busy) { mBusy = busy; }
    bool isBusy() const { return mBusy; }
    GoogleSignInBrandButton *google() const { return mGoogle; }
    SignInWithAppleBrandButton *apple() const { return mApple; }

private:
    void followTheme();

    std::function<void()> mOnGoogle;
    std::function<void()> mOnApple;
    GoogleSignInBrandButton *mGoogle;
    SignInWithAppleBrandButton *mApple;
    bool mBusy = false;
};
