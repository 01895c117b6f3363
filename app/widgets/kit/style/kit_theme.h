#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <functional>

struct AppPalette;
class AppThemeScope;
class QWidget;

// The palette roles a component can be told to use, plus the two fixed colours of the kit.
enum class KitColor {
    Background,
    Surface,
    SurfaceMuted,
    Border,
    Divider,
    TextPrimary,
    TextSecondary,
    TextTertiary,
    Accent,
    AccentStrong,
    AccentSoft,
    Success,
    SuccessSoft,
    SuccessText,
    WarningSoft,
    WarningText,
    InfoSoft,
    InfoText,
    OnAccent, // text and icons on the accent fill (dark: white on the bright accent is too faint)
    OnError,  // white: text and icons on the error colour
    Error,    // input errors and destructive actions as text or glyph, readable on the theme's grounds
};

QColor kitColor(const AppPalette &palette, KitColor role);

// A colour of a theme extension (a domain's own palette that each theme carries beside the
// App's, such as the VPN screens'): resolve gives the extension's colour number role for the
// theme whose App palette is given.
struct KitExtensionColor {
    QColor (*resolve)(const AppPalette &palette, int role) = nullptr;
    int role = 0;

    bool operator==(const KitExtensionColor &other) const = default;
};

// A colour a component is given by its caller: a palette role, resolved when painting so that
// it follows the theme, or a fixed value (a provider's avatar colour, a brand pink).
//   heart->setActiveColor(QColor::fromRgba(0xFFEC4899));
//   heart->setInactiveColor(KitColor::TextTertiary);
class KitColorRef {
public:
    KitColorRef(KitColor role) : mRole(role) {}
    KitColorRef(const QColor &fixed) : mFixed(fixed) {}
    KitColorRef(Qt::GlobalColor fixed) : mFixed(fixed) {}
    KitColorRef(KitExtensionColor extension) : mExtension(extension) {}

    QColor resolve(const AppPalette &palette) const;
    bool isRole() const { return !mFixed.isValid() && !mExtension.resolve; }

    bool operator==(const KitColorRef &other) const = default;

private:
    KitColor mRole = KitColor::TextPrimary;
    QColor mFixed;                // valid: a fixed colour, the role is unused
    KitExtensionColor mExtension; // set: a theme extension's colour, the role is unused
};

// Runs onChange whenever the theme a widget sees may have changed: the widget's palette changed
// (a theme switch puts a new application palette), it was shown or moved under another parent,
// or the AppThemeScope above it changed brightness without a palette change (a scope published
// for part of the tree). Components repaint or restyle from AppPalette::of there; nothing is
// re-polished. Lives as a child of the widget.
class KitThemeWatch : public QObject {
public:
    KitThemeWatch(QWidget *widget, std::function<void()> onChange);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindScope();

    QWidget *mWidget;
    std::function<void()> mOnChange;
    QPointer<AppThemeScope> mScope;
    QMetaObject::Connection mConnection;
};

// Repaints widget whenever the theme it sees changes (for widgets that paint from AppPalette::of).
void repaintOnThemeChange(QWidget *widget);

// Repaints widget as the mouse enters and leaves it (for controls that paint their own hover).
void repaintOnHover(QWidget *widget);
