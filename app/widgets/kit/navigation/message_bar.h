#pragma once

#include "utils/app_clock.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

struct MessageBarOptions {
    int durationMs = 4000;   // how long the bar stays (on AppClock)
    bool persistent = false; // stays until dismissed: its action, its close button, a new message
    QString actionLabel;     // a button at the end; a tap dismisses the bar, then calls onAction
    std::function<void()> onAction;
    bool error = false;      // the error look (white on the destructive red)
    QColor background;       // overrides of the look; invalid: from the palette or the error look
    QColor foreground;
    std::optional<QFont> font;
};

// The transient message bar at the bottom of a window, one at a time: a new message replaces
// the one shown. Lives in the window's RootOverlay. Plays no haptics.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    using QWidget::show;
    // Shows text in the window of context; returns the bar (null without a context).
    static MessageBar *show(QWidget *context, const QString &text, MessageBarOptions options = {});
    // The bar shown in the window of widget, or null.
    static MessageBar *current(const QWidget *widget);
    static void hideCurrent(const QWidget *widget);
    // A bar shown while widget is on screen sits above it rather than over it: a chat's composer,
    // whose send button a failed send's bar must leave to press again.
    static void keepClear(QWidget *widget);

    QString text() const;
    QString actionLabel() const;
    bool isError() const { return mOptions.error; }
    bool isPersistent() const { return mOptions.persistent; }
    bool isDismissed() const { return mDismissed; }

    void dismiss();
    // What a tap on the action does.
    void triggerAction();

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MessageBar(const QString &text, MessageBarOptions options);
    QColor backgroundColour() const;

    MessageBarOptions mOptions;
    QLabel *mLabel = nullptr;
    QPushButton *mAction = nullptr;
    ClockTimer mTimer;
    bool mDismissed = false;
};
