/*
 * Counts each request for the initial link, then throws the preset failure or returns the preset
 * link.
 */
#include "fakes/fake_link_receiver.h"

#include <stdexcept>

QCoro::Task<std::optional<QUrl>> FakeLinkReceiver::initialLink() {
    ++initialCalls;
    if (!failInitial.isEmpty())
        throw std::runtime_error(failInitial.toStdString());
    co_return initial;
}
