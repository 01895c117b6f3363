/*
 * Measures what a click or a focus move does to a window and how readable its texts are. Two
 * lookOf() results go into changed(), while paintOf() covers differences in pixels alone;
 * PressTakers notes which widget took a press, and FocusEvents collects accessibility focus events
 * until take() fetches them. contrastFaults() finds each drawn text and has drawnContrast()
 * measure it in a screenshot. The focus events live in globals because Qt's update handler is a
 * plain function, so only one FocusEvents may exist at a time.
 */
#include "control_sweep.h"

#include "layout_check.h"
#include "window_clicks.h"

#include <QtCore/QRegularExpression>
#include <cmath>

#include <QtCore/QCryptographicHash>
#include <QtGui/QAccessible>
#include <QtGui/QFontInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>
#include <vector>
#include <map>

namespace ControlSweep {

PressTakers::PressTakers() { qApp->installEventFilter(this); }
PressTakers::~PressTakers() { qApp->removeEventFilter(this); }

bool PressTakers::eventFilter(QObject *watched, QEvent *event) {
    // Qt offers a press to the widget under the mouse, then to each parent until one accepts
    // it: the last one offered took it.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A press that got as far as the window itself was taken by no control, hence null.
        mLast = w->isWindow() ? nullptr : w;
    }
    return false;
}

Look lookOf(QWidget *window) {
    Look look;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->objectName() == QLatin1String("kitFocusRing"))
            continue;
        size_t h = qHash(QString::fromLatin1(w->metaObject()->className()));
        const QRect g = w->geometry();
        // Geometry is relative to the parent: when a panel moves, its own hash changes and those
        // of its children don't. Colours aren't part of the hash.
        h = qHashMulti(h, g.x(), g.y(), g.width(), g.height(), w->isEnabled(), LayoutCheck::textOf(w));
        if (const auto *b = qobject_cast<const QAbstractButton *>(w))
            h = qHashMulti(h, b->isChecked());
        look.insert(w, h);
    }
    return look;
}

QSet<const QWidget *> changed(const Look &before, const Look &after, const QSet<const QWidget *> &noise) {
    QSet<const QWidget *> out;
    // A widget that was hidden or destroyed is missing from after and reads as 0, so it differs
    // from its old hash. The pointers serve as keys only and are not dereferenced here.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!noise.contains(it.key()) && after.value(it.key(), 0) != it.value())
            out.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!noise.contains(it.key()) && !before.contains(it.key()))
            out.insert(it.key());
    return out;
}

size_t paintOf(QWidget *widget) {
    const QImage image = widget->grab().toImage();
    return qHashBits(image.constBits(), size_t(image.sizeInBytes()));
}

namespace {

QList<FocusEvent> gEvents;
// The handler installed before, which record() calls on to. With a second FocusEvents this would
// become record itself, calling itself without end.
QAccessible::UpdateHandler gPrevious = nullptr;
bool gWasActive = false;

void record(QAccessibleEvent *event) {
    if (event->type() == QAccessible::Focus) {
        FocusEvent e;
        e.object = event->object();
        e.child = event->child();
        if (QAccessibleInterface *a = event->accessibleInterface()) {
            e.name = a->text(QAccessible::Name);
            // An item without a QObject of its own, such as a row in a view, is identified through
            // its parent's object.
            if (!e.object && a->parent()) {
                e.container = a->parent()->object();
                e.itemFocused = a->state().focused;
            }
        }
        gEvents << e;
    }
    if (gPrevious)
        gPrevious(event);
}

// Relative luminance as in WCAG: each channel is made linear, then weighted; black gives 0 and
// white 1.
double luminance(QRgb c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// Symmetric, so light on dark and dark on light measure alike: black and white give 1.05 / 0.05 =
// 21, equal colours 1.
double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

bool isLargeText(const QWidget *w) {
    const QFontInfo info(w->font());
    // WCAG's large text starts at 18 pt, which is 24 px at 96 dpi, or at 14 pt bold, about 18.7
    // px.
    return info.pixelSize() >= 24 || (info.weight() >= QFont::DemiBold && info.pixelSize() >= 19);
}

void setPlatformAccessibilityActive(bool active) {
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(active);
}

} // namespace

FocusEvents::FocusEvents() {
    gEvents.clear();
    gPrevious = QAccessible::installUpdateHandler(record);
    // Read before the activation below, as the destructor puts this value back.
    gWasActive = QAccessible::isActive();
    // Widgets send their events only while a screen reader listens: the platform's accessibility
    // says whether one does, and the offscreen platform never would.
    setPlatformAccessibilityActive(true);
}

FocusEvents::~FocusEvents() {
    QAccessible::installUpdateHandler(gPrevious);
    setPlatformAccessibilityActive(gWasActive);
    gPrevious = nullptr;
    gEvents.clear();
}

// Leaves the list empty, so the next call returns only what came after this one.
QList<FocusEvent> FocusEvents::take() { return std::exchange(gEvents, {}); }

double drawnContrast(const QImage &image, const QRect &rect) {
    const QRect r = rect & image.rect();
    // 0 means not measurable, and contrastFaults() passes over it.
    if (r.width() < 4 || r.height() < 6)
        return 0;
    // The background: the commonest colour (5 bits a channel).
    std::map<QRgb, int> counts;
    // Dropping the low three bits lets near shades count as one: 0xf3f3f3 and 0xf5f5f5 both fall
    // under 0xf0f0f0.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) & 0xf8f8f8];
    const auto ground = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; });
    double groundLum = 0;
    int groundCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xf8f8f8) == ground->first) {
                // Averages the full colours, not the shortened one, so the grouping doesn't shift
                // the ratio.
                groundLum += luminance(image.pixel(x, y));
                ++groundCount;
            }
    groundLum /= std::max(1, groundCount);
    // The ink: pixels that stand out from the ground; the text's colour is where most of its
    // strokes reach, past the antialiased edges.
    std::vector<double> ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (const double c = ratio(luminance(image.pixel(x, y)), groundLum); c > 1.12)
                ink.push_back(c);
    if (ink.size() < 12)
        return 0;
    std::sort(ink.begin(), ink.end());
    // The 95th percentile: of 101 ink values the one at index 95 is taken, so the five highest
    // don't set the result.
    return ink[size_t(double(ink.size() - 1) * 0.95)];
}

// shot has to be a picture of this window with one image pixel per logical pixel, because widget
// coordinates are used on it directly.
QStringList contrastFaults(QWidget *window, const QImage &shot) {
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || !w->isEnabled() || w->window() != window)
            continue;
        const QString text = LayoutCheck::textOf(w).simplified();
        if (text.isEmpty() || !text.contains(QRegularExpression(QStringLiteral("\\w"))))
            continue;
        const QRect drawn = WindowClicks::drawnTextRect(w);
        if (drawn.isEmpty())
            continue;
        const QRect inWindow = QRect(w->mapTo(window, drawn.topLeft()), drawn.size()) & LayoutCheck::visibleRect(window, w);
        // Cut to less than half its height or width (by what it scrolls in): not read there. A
        // chip at the edge of a row that scrolls sideways shows its frame, not its words.
        if (inWindow.height() < drawn.height() / 2 || inWindow.width() < drawn.width() / 2)
            continue;
        // Under a sheet's dimming or another widget: not read there.
        QWidget *hit = WindowClicks::hitTest(window, inWindow.center());
        // Kinship counts in either direction: the hit may be a child lying over the text or a
        // parent that is found in its place.
        if (!hit || !(hit == w || w->isAncestorOf(hit) || hit->isAncestorOf(w)))
            continue;
        const double c = drawnContrast(shot, inWindow);
        const double need = isLargeText(w) ? 3.0 : 4.5;
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            name += QLatin1Char('#') + w->objectName();
        // Compared before rounding: a measured 4.46 fails against 4.5, although the line then
        // prints it as 4.5.
        if (c > 0 && c < need)
            out << QStringLiteral("%1 '%2' %3:1 (needs %4:1)")
                       .arg(name, text.left(40))
                       .arg(c, 0, 'f', 1)
                       .arg(need, 0, 'f', 1);
    }
    return out;
}

} // namespace ControlSweep
