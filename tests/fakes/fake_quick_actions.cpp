/*
 * Counts initialisations and records each list of shortcut items. The base class takes the handler
 * only when no unsupported message is set, so a refused initialisation registers nothing.
 */
#include "fakes/fake_quick_actions.h"

#include "utils/errors.h"

QCoro::Task<> FakeQuickActions::initialize(Handler handler) {
    ++initializeCalls;
    if (!unsupported.isEmpty())
        throw AppException(unsupported);
    co_await QuickActions::initialize(std::move(handler));
}

QCoro::Task<> FakeQuickActions::setShortcutItems(QList<QuickActionItem> items) {
    itemCalls.append(std::move(items));
    co_return;
}

#include "moc_fake_quick_actions.cpp"
