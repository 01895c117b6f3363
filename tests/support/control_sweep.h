#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

class QWidget;

// What the keyboard walk needs to tell controls apart by what they do rather than by their class.
namespace ControlSweep {

// Records which widget took each mouse press (the last one Qt offered it to on its way up: the
// first that accepted it, or the window when none did). An application event filter while alive.
class PressTakers : public QObject {
public:
    PressTakers();
    ~PressTakers() override;
    // The widget that took the last press, nullptr when none did (or none came).
    QWidget *last() const { return mLast; }
    void clear() { mLast = nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mLast;
};

// What a window shows, widget by widget (geometry in its parent, text, checked), to compare
// before and after an input. The kit's focus ring is left out.
using Look = QHash<const QWidget *, size_t>;
Look lookOf(QWidget *window);
// The widgets that appeared, went or changed between two looks, less those in noise.
QSet<const QWidget *> changed(const Look &before, const Look &after, const QSet<const QWidget *> &noise = {});
// A hash of what widget paints now (its grab).
size_t paintOf(QWidget *widget);

// The focus events a screen reader receives (QAccessible's update handler): each names the
// object and, for an item of it, the child's index and name.
struct FocusEvent {
    QPointer<QObject> object;
    int child = -1;
    QString name;
    // For an item drawn by its widget (a rail's tab, a list's row): the widget, and whether the
    // item says it has the focus.
    QPointer<QObject> container;
    bool itemFocused = false;
};
class FocusEvents {
public:
    FocusEvents();
    ~FocusEvents();
    // The events since the last take.
    QList<FocusEvent> take();
};

// Contrast measured on the pixels of shot (a grab of window): for each visible, enabled widget
// showing a text, not covered by another and not cut to less than half of its text's width or
// height, the background is the commonest colour under its text and the text's colour the 95th
// percentile of the pixels that stand out from it (so antialiased edges and a stray pixel do not
// decide). Text under 4.5:1 (large text under 3:1) is a fault, "Class#objectName 'text' 2.1:1
// (needs 4.5:1)".
QStringList contrastFaults(QWidget *window, const QImage &shot);
// The same measure on one rect of an image: {text colour, background}'s ratio, 0 when no text.
double drawnContrast(const QImage &image, const QRect &rect);

} // namespace ControlSweep
