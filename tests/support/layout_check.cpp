#include "layout_check.h"

#include "window_clicks.h"

#include "shell/widgets/shell_nav_base.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/controls/kit_floating_button.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"
#include "widgets/kit/controls/pressable.h"

#include <QtGui/QFontInfo>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cmath>

namespace {

constexpr int kSlack = 1;        // rounding of fractional layouts
constexpr int kOverlapSliver = 3; // controls may touch or share a hairline
// A text this short is a title, a name or a label a person expects whole: cut with "…", it is a
// fault. Longer ones (descriptions, sentences, user input) may be cut on purpose.
constexpr qsizetype kShortText = 24;
const QChar kEllipsis(0x2026);

// A paint engine that draws nothing and keeps the texts it is asked to draw.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &, const QTextItem &textItem) override { texts << textItem.text(); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : mSize(size) {}
    QPaintEngine *paintEngine() const override { return &mEngine; }
    QStringList texts() const { return mEngine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return mSize.width();
        case PdmHeight: return mSize.height();
        case PdmWidthMM: return mSize.width() * 254 / 960;
        case PdmHeightMM: return mSize.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize mSize;
    mutable TextRecorder mEngine;
};

// The texts widget paints itself, without its children's.
QStringList paintedTexts(QWidget *widget) {
    TextRecordingDevice device(widget->size());
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.texts();
}

QRect windowRect(QWidget *window, const QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

} // namespace

// The whole text a widget holds (a label's, a button's, an elided label's before it is cut).
QString LayoutCheck::textOf(const QWidget *w) {
    if (const auto *label = qobject_cast<const KitLabel *>(w))
        return label->plainText();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(w))
        return elided->text();
    if (const auto *runs = qobject_cast<const KitTextRuns *>(w))
        return runs->text();
    return {};
}

namespace {

using LayoutCheck::textOf;

QString describe(const QWidget *w) {
    QString text = textOf(w);
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    // The nearest named ancestor says where an anonymous widget sits.
    if (w->objectName().isEmpty()) {
        for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (!p->objectName().isEmpty()) {
                name += QStringLiteral(" in ") + p->objectName();
                break;
            }
        }
    }
    text = text.simplified();
    if (!text.isEmpty())
        name += QStringLiteral(" '") + (text.size() > 32 ? text.left(32) + QChar(0x2026) : text) + QLatin1Char('\'');
    return name;
}

// The scroll area whose viewport is w, if it is one.
const QAbstractScrollArea *scrollAreaOfViewport(const QWidget *w) {
    const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
    return area && area->viewport() == w ? area : nullptr;
}

// The axes a scroll area moves its content along (what it cuts there may be scrolled to).
Qt::Orientations scrollAxes(const QAbstractScrollArea *area) {
    Qt::Orientations axes;
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || area->verticalScrollBar()->maximum() > 0)
        axes |= Qt::Vertical;
    // Sideways only where the area means to (a strip of chips); a vertical page whose content is
    // wider than its viewport sticks out.
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || qobject_cast<const KitHorizontalStrip *>(area))
        axes |= Qt::Horizontal;
    return axes;
}

// What of w its ancestors and the window let be seen, in window coordinates.
struct Cut {
    QRect seen;               // cut by every ancestor
    QRect scrolledAway;       // cut only where a scroll area moved it out of view: what may go
    const QWidget *cutter = nullptr; // the first ancestor that cut more than scrolling explains
};

Cut cutOf(QWidget *window, const QWidget *w) {
    Cut c{windowRect(window, w), windowRect(window, w), nullptr};
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect pr = windowRect(window, p);
        // A viewport cuts along the axes its area scrolls in: that part is only scrolled away.
        if (const QAbstractScrollArea *area = scrollAreaOfViewport(p)) {
            const Qt::Orientations free = scrollAxes(area);
            QRect allowed = c.scrolledAway;
            if (free & Qt::Horizontal) {
                allowed.setLeft(std::max(allowed.left(), pr.left()));
                allowed.setRight(std::min(allowed.right(), pr.right()));
            }
            if (free & Qt::Vertical) {
                allowed.setTop(std::max(allowed.top(), pr.top()));
                allowed.setBottom(std::min(allowed.bottom(), pr.bottom()));
            }
            c.scrolledAway = allowed;
        }
        const QRect seen = c.seen & pr;
        if (!c.cutter && (seen & c.scrolledAway) != (c.seen & c.scrolledAway))
            c.cutter = p;
        c.seen = seen;
        if (c.seen.isEmpty() || p == window)
            break;
    }
    return c;
}

bool isRichLabel(const QLabel *label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// Widgets a user reads or presses whose cut shows.
bool isChecked(const QWidget *w) {
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return !label->text().trimmed().isEmpty();
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(w))
        return !elided->text().trimmed().isEmpty();
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const KitFieldBase *>(w) ||
           qobject_cast<const KitPill *>(w) || qobject_cast<const KitBadge *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSlider *>(w);
}

bool isInteractive(const QWidget *w) {
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents) || !w->isEnabled())
        return false;
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const Pressable *>(w) ||
           qobject_cast<const KitFieldBase *>(w) || qobject_cast<const QAbstractSlider *>(w) ||
           qobject_cast<const KitSegmentedControl *>(w) || qobject_cast<const ShellNavBase *>(w) ||
           qobject_cast<const QComboBox *>(w);
}

// A navigator's dimmed layer under a dialog or sheet, or the ticket confirmation's over
// everything: it takes the presses meant for what lies under it.
bool isOverEverything(const QWidget *w) { return w->objectName() == QLatin1String("supportConfirmPrompt"); }
bool isModalBarrier(const QWidget *w) {
    return w->objectName() == QLatin1String("modalBarrier") || isOverEverything(w);
}

bool isButtonLike(const QWidget *w) {
    return isInteractive(w) && (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const Pressable *>(w));
}

// Where a control takes presses in window coordinates: a floating button only on its circle.
QRect pressRect(QWidget *window, const QWidget *w) {
    const QRect visible = LayoutCheck::visibleRect(window, w);
    if (const auto *fab = qobject_cast<const KitFloatingButton *>(w))
        return visible & fab->circleRect().toAlignedRect().translated(w->mapTo(window, QPoint(0, 0)));
    return visible;
}

// A text larger than the widget shows it, for texts that are not elided on purpose.
std::optional<QString> textOverflow(const QWidget *w) {
    const QSize size = w->size();
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        const QRect box = label->contentsRect();
        if (label->wordWrap()) {
            // A line height's extra room under the last line is empty: it may be cut.
            int leading = 0;
            if (const auto *kit = qobject_cast<const KitLabel *>(label); kit && kit->resolvedStyle().lineHeight)
                leading = int(std::ceil((*kit->resolvedStyle().lineHeight - 1) * QFontInfo(kit->font()).pixelSize()));
            const int need = label->heightForWidth(size.width()) - std::max(0, leading);
            if (need > size.height() + kSlack)
                return QStringLiteral("needs %1 px of height, has %2").arg(need).arg(size.height());
            return std::nullopt;
        }
        const QSize need = label->sizeHint();
        if (need.width() > size.width() + kSlack || need.height() > size.height() + kSlack)
            return QStringLiteral("needs %1x%2, has %3x%4")
                .arg(need.width()).arg(need.height()).arg(box.width()).arg(box.height());
        return std::nullopt;
    }
    if (const auto *elided = qobject_cast<const KitElidedLabel *>(w)) {
        // Cut on purpose across; one line must still fit in height.
        const int need = elided->minimumSizeHint().height();
        if (!elided->text().isEmpty() && need > size.height() + kSlack)
            return QStringLiteral("a line needs %1 px of height, has %2").arg(need).arg(size.height());
        return std::nullopt;
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // A button that may shrink says so by a smaller minimum size hint (it elides then).
        QSize need = button->minimumSizeHint();
        if (!need.isValid())
            need = button->sizeHint();
        if (need.width() > size.width() + kSlack || need.height() > size.height() + kSlack)
            return QStringLiteral("needs %1x%2, has %3x%4")
                .arg(need.width()).arg(need.height()).arg(size.width()).arg(size.height());
    }
    return std::nullopt;
}

// A short text the widget paints cut with "…": its whole text is the widget's own text, or, for
// a widget that paints a text of its own, its accessible name or tool tip.
std::optional<QString> shortTextElided(QWidget *w) {
    QStringList wholes;
    for (QString whole : {textOf(w), w->accessibleName(), w->toolTip()}) {
        whole = whole.simplified().remove(QLatin1Char('&'));
        if (!whole.isEmpty() && whole.size() <= kShortText && !whole.endsWith(kEllipsis))
            wholes << whole;
    }
    if (wholes.isEmpty())
        return std::nullopt;
    for (const QString &painted : paintedTexts(w)) {
        const QString shown = painted.simplified();
        if (!shown.endsWith(kEllipsis))
            continue;
        const QString head = shown.chopped(1).trimmed();
        if (head.isEmpty())
            continue;
        for (const QString &whole : std::as_const(wholes))
            if (whole != shown && whole.contains(head))
                return QStringLiteral("'%1' of '%2'").arg(shown, whole);
    }
    return std::nullopt;
}

// The kit's field a widget sits in (its frame is drawn round; a native bar inside it is a fault).
const KitFieldBase *fieldAround(const QWidget *w) {
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (const auto *field = qobject_cast<const KitFieldBase *>(p))
            return field;
    return nullptr;
}

} // namespace

namespace LayoutCheck {

QRect visibleRect(QWidget *window, const QWidget *widget) { return cutOf(window, widget).seen; }

bool takesPresses(const QWidget *w) {
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents))
        return false;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return isRichLabel(label) && label->textInteractionFlags() != Qt::NoTextInteraction;
    return isInteractive(w) || isModalBarrier(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QLineEdit *>(w);
}

QString focusRingCut(QWidget *window) {
    for (QWidget *ring : window->findChildren<QWidget *>(QStringLiteral("kitFocusRing"))) {
        if (!ring->isVisible() || ring->window() != window || !ring->parentWidget())
            continue;
        const QRect full = windowRect(window, ring);
        const QRect seen = visibleRect(window, ring);
        if (seen != full)
            return QStringLiteral("focus ring cut %1: %2x%3 of %4x%5 shown")
                .arg(describe(ring->parentWidget()))
                .arg(seen.width()).arg(seen.height()).arg(full.width()).arg(full.height());
    }
    return {};
}

QStringList faults(QWidget *window) {
    QStringList out;
    if (const QString ring = focusRingCut(window); !ring.isEmpty())
        out << ring;
    QList<QWidget *> controls;
    QList<std::pair<QWidget *, QRect>> texts; // where each visible text is drawn, in window coordinates
    // With a dialog or sheet open only its own controls can be reached; what it covers is not
    // checked for reach or overlap.
    const QWidget *topModal = nullptr;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (isModalBarrier(w) && w->isVisible() && w->window() == window && !(topModal && isOverEverything(topModal)))
            topModal = w;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->window() != window || w->size().isEmpty())
            continue;
        const QRect full = windowRect(window, w);
        const QRect seen = visibleRect(window, w);
        if (seen.isEmpty())
            continue; // scrolled away or behind a closed clip
        if (isChecked(w)) {
            const Cut cut = cutOf(window, w);
            const QRect may = cut.scrolledAway.isEmpty() ? full : cut.scrolledAway;
            if (cut.seen.width() < may.width() - kSlack || cut.seen.height() < may.height() - kSlack)
                out << QStringLiteral("clipped %1: %2x%3 of %4x%5 shown, cut by %6")
                           .arg(describe(w)).arg(cut.seen.width()).arg(cut.seen.height()).arg(may.width()).arg(may.height())
                           .arg(cut.cutter ? describe(cut.cutter) : QStringLiteral("?"));
            if (const auto overflow = textOverflow(w))
                out << QStringLiteral("text %1: %2").arg(describe(w), *overflow);
        }
        if (const auto *bar = qobject_cast<const QScrollBar *>(w))
            if (const KitFieldBase *field = fieldAround(bar))
                out << QStringLiteral("scrollbar %1 inside %2").arg(describe(w), describe(field));
        if (isChecked(w) || isInteractive(w))
            if (const auto cut = shortTextElided(w))
                out << QStringLiteral("elided %1: %2").arg(describe(w), *cut);
        if (isInteractive(w) && (!topModal || topModal->isAncestorOf(w)))
            controls << w;
        if (!topModal || topModal->isAncestorOf(w))
            if (const QRect text = WindowClicks::drawnTextRect(w); !text.isEmpty())
                if (const QRect shown = text.translated(full.topLeft()) & seen; !shown.isEmpty())
                    texts << std::pair<QWidget *, QRect>(w, shown);
    }

    // Two texts drawn over each other: one widget laid over another's words.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            const auto &[a, ra] = texts[i];
            const auto &[b, rb] = texts[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect both = ra & rb;
            if (both.width() > kOverlapSliver && both.height() > kOverlapSliver)
                out << QStringLiteral("text overlap %1 and %2: %3x%4 at %5,%6")
                           .arg(describe(a), describe(b))
                           .arg(both.width()).arg(both.height()).arg(both.x()).arg(both.y());
        }
    }

    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect a = pressRect(window, controls[i]);
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i]))
                continue;
            const QRect both = a & pressRect(window, controls[j]);
            if (both.width() > kOverlapSliver && both.height() > kOverlapSliver)
                out << QStringLiteral("overlap %1 and %2: %3x%4 at %5,%6")
                           .arg(describe(controls[i]), describe(controls[j]))
                           .arg(both.width()).arg(both.height()).arg(both.x()).arg(both.y());
        }
    }

    for (QWidget *control : std::as_const(controls)) {
        if (!isButtonLike(control))
            continue;
        const QRect seen = pressRect(window, control);
        if (seen.width() < 4 || seen.height() < 4)
            continue;
        const QPoint centre = windowRect(window, control).center();
        const QPoint at = seen.contains(centre) ? centre : seen.center();
        QWidget *hit = WindowClicks::hitTest(window, at);
        QWidget *taker = hit;
        while (taker && taker != window && !takesPresses(taker))
            taker = taker->parentWidget();
        if (taker != control && !(taker && control->isAncestorOf(taker) && isInteractive(taker)))
            out << QStringLiteral("unreachable %1: a press at %2,%3 hits %4 and goes to %5")
                       .arg(describe(control)).arg(at.x()).arg(at.y())
                       .arg(hit ? describe(hit) : QStringLiteral("nothing"),
                            taker && taker != window ? describe(taker) : QStringLiteral("nobody"));
    }
    return out;
}

} // namespace LayoutCheck
