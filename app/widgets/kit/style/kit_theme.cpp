/*
 * Turns a colour reference into a concrete QColor for a palette, and tells widgets when to do so
 * again. Nothing here caches a resolved colour: a widget resolves while painting or restyling, and
 * a KitThemeWatch runs its callback when the answer may differ. The watch listens to the widget's
 * own events and, through a signal connection, to the AppThemeScope above it. Both helper objects
 * are children of the widget they filter, so they end with it.
 */
#include "widgets/kit/style/kit_theme.h"

#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtCore/QEvent>
#include <QtWidgets/QWidget>

namespace {

// The filter behind repaintOnHover; lives as a child of the widget.
class KitHoverRepaint : public QObject {
public:
    explicit KitHoverRepaint(QWidget *widget) : QObject(widget), mWidget(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == mWidget && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            mWidget->update();
        // False lets the widget still handle the event itself.
        return false;
    }

private:
    QWidget *mWidget;
};

} // namespace

// An extension wins over a fixed colour, and that over the role. An invalid QColor given as fixed
// therefore ends up as the default role, TextPrimary.
QColor KitColorRef::resolve(const AppPalette &palette) const {
    if (mExtension.resolve)
        return mExtension.resolve(palette, mExtension.role);
    return mFixed.isValid() ? mFixed : kitColor(palette, mRole);
}

QColor kitColor(const AppPalette &p, KitColor role) {
    switch (role) {
    case KitColor::Background:
        return p.background;
    case KitColor::Surface:
        return p.surface;
    case KitColor::SurfaceMuted:
        return p.surfaceMuted;
    case KitColor::Border:
        return p.border;
    case KitColor::Divider:
        return p.divider;
    case KitColor::TextPrimary:
        return p.textPrimary;
    case KitColor::TextSecondary:
        return p.textSecondary;
    case KitColor::TextTertiary:
        return p.textTertiary;
    case KitColor::Accent:
        return p.accent;
    case KitColor::AccentStrong:
        return p.accentStrong;
    case KitColor::AccentSoft:
        return p.accentSoft;
    case KitColor::Success:
        return p.success;
    case KitColor::SuccessSoft:
        return p.successSoft;
    case KitColor::SuccessText:
        return p.successText;
    case KitColor::WarningSoft:
        return p.warningSoft;
    case KitColor::WarningText:
        return p.warningText;
    case KitColor::InfoSoft:
        return p.infoSoft;
    case KitColor::InfoText:
        return p.infoText;
    case KitColor::OnAccent:
        return p.onAccent;
    case KitColor::OnError:
        return QColor(Qt::white);
    case KitColor::Error:
        // Small red text reads at 4.5:1 only in a deeper red on light grounds and a lighter one on dark.
        return QColor::fromRgba(p.background.lightnessF() > 0.5 ? kDestructiveRed : 0xFFF87171);
    }
    return p.textPrimary;
}

// The callback is not run here and no scope is bound until the first watched event, so a caller
// that needs a state at once sets it itself, as KitLabel does. onChange must not be empty.
KitThemeWatch::KitThemeWatch(QWidget *widget, std::function<void()> onChange)
    : QObject(widget), mWidget(widget), mOnChange(std::move(onChange)) {
    widget->installEventFilter(this);
}

bool KitThemeWatch::eventFilter(QObject *watched, QEvent *event) {
    if (watched != mWidget)
        return false;
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::Show:
    case QEvent::ParentChange:
        // Rebinding comes first, since a show or a move may have put the widget under another
        // scope. The callback may cause a PaletteChange and so re-enter here; it has to settle
        // once nothing differs.
        bindScope();
        mOnChange();
        break;
    default:
        break;
    }
    return false;
}

void KitThemeWatch::bindScope() {
    AppThemeScope *scope = AppThemeScope::maybeOf(mWidget);
    if (scope == mScope)
        return;
    // Without this a widget moved to another scope would go on reacting to the one it left.
    QObject::disconnect(mConnection);
    mScope = scope;
    if (scope)
        mConnection = connect(scope, &AppThemeScope::brightnessChanged, this, [this] { mOnChange(); });
}

// Each call adds another watch, so one call per widget is enough.
void repaintOnThemeChange(QWidget *widget) {
    new KitThemeWatch(widget, [widget] { widget->update(); });
}

void repaintOnHover(QWidget *widget) { new KitHoverRepaint(widget); }
