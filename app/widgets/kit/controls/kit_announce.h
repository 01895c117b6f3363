#pragma once

#include <QtCore/QString>

class QWidget;

// Says a text to a screen reader without showing anything: for what changed where the user is
// (a section folded, a refusal, an empty search result) when the platform bridge drops the
// event of the change itself. Orca speaks a notification the moment one is shown, so each
// window holds one invisible notification object that is shown again with every text.
namespace KitAnnounce {

// Nothing happens for an empty text or a context without a visible window.
void say(QWidget *context, const QString &text);

// The last text said in the window of context ("" when none).
QString lastSaid(const QWidget *context);

} // namespace KitAnnounce
