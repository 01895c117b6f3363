/*
 * Sorts links from the command line and from later starts of the program: quick actions go to the
 * QuickActions object, other links to the application. The first link is held until initialLink()
 * asks for it, while later ones go through deliverLink().
 */
#include "link_receiver/linux_link_receiver.h"

#include "link_receiver/single_instance.h"
#include "quick_actions/quick_actions.h"

namespace {

std::optional<QUrl> acceptedInitialLink(std::optional<QUrl> link) {
    if (!link)
        return link;
    // The first link never passes through deliverLink(), so it needs the same check here.
    if (const auto refusal = linkRefusal(*link)) {
        qWarning("link receiver: refused the link of the command line: %s", qPrintable(*refusal));
        return std::nullopt;
    }
    return link;
}

} // namespace

LinuxLinkReceiver::LinuxLinkReceiver(std::optional<QUrl> initial, std::unique_ptr<SingleInstance> server,
                                     std::shared_ptr<QuickActions> quickActions)
    : mInitial(acceptedInitialLink(std::move(initial))), mServer(std::move(server)),
      mQuickActions(std::move(quickActions)) {
    // A quick action is used up here, so initialLink() then answers none and it is not opened as a
    // page too.
    if (mInitial && routeQuickAction(*mInitial))
        mInitial.reset();
    if (mServer) {
        connect(mServer.get(), &SingleInstance::laterStartReceived, this, &LinkReceiver::activationRequested);
        connect(mServer.get(), &SingleInstance::messageReceived, this, [this](const QString &message) {
            const QUrl url(message);
            if (url.isValid() && !url.scheme().isEmpty() && !routeQuickAction(url))
                deliverLink(url);
        });
    }
}

bool LinuxLinkReceiver::routeQuickAction(const QUrl &link) {
    if (link.scheme() != QLatin1String(QuickActionLinks::kScheme))
        return false;
    const auto type = QuickActionLinks::typeOf(link);
    if (!type)
        qWarning("link receiver: dropped a malformed quick action");
    else if (!mQuickActions)
        qWarning("link receiver: no quick actions to take the action %s", qPrintable(*type));
    else
        mQuickActions->deliverAction(*type);
    // True even when the action was dropped: the scheme alone decides, so a malformed one never
    // reaches deliverLink().
    return true;
}

LinuxLinkReceiver::~LinuxLinkReceiver() = default;

QCoro::Task<std::optional<QUrl>> LinuxLinkReceiver::initialLink() { co_return std::optional<QUrl>(mInitial); } // a copy: QCoro moves a named lvalue out of its place
