#include "link_receiver/linux_link_receiver.h"

#include "link_receiver/single_instance.h"
#include "quick_actions/desktop_quick_actions.h"
#include "quick_actions/quick_actions.h"

#include <cstdio>

namespace {

std::optional<QUrl> acceptedInitialLink(std::optional<QUrl> link) {
    if (!link)
        return link;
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
    return true;
}

LinuxLinkReceiver::~LinuxLinkReceiver() = default;

QCoro::Task<std::optional<QUrl>> LinuxLinkReceiver::initialLink() { co_return std::optional<QUrl>(mInitial); } // a copy: QCoro moves a named lvalue out of its place

// The host's entry: defined beside the receiver it installs, so that the instance needs nothing
// of it.
std::optional<int> SingleInstance::forwardOrListen(const QStringList &arguments, const QString &serverName,
                                                   std::chrono::milliseconds handOverTimeout,
                                                   std::unique_ptr<QLockFile> heldLock) {
    // A .desktop action starts the program with its quick action and no link; it travels as a
    // link of its own scheme.
    auto link = linkFromArguments(arguments);
    if (!link) {
        if (const auto action = QuickActionLinks::typeFromArguments(arguments))
            link = QuickActionLinks::linkOf(*action);
    }
    if (serverName.isEmpty()) {
        std::fputs("thepelora: не удалось запустить: нет личной папки для сокета запущенной программы "
                   "(подробности в журнале)\n", stderr);
        std::fflush(stderr);
        return 1;
    }
    auto instance = std::make_unique<SingleInstance>(serverName);
    instance->adoptLock(std::move(heldLock));
    const StartResult result = instance->start(link, handOverTimeout);
    switch (result.role) {
    case Role::First: {
        auto quickActions = std::make_shared<DesktopQuickActions>();
        QuickActions::setInstance(quickActions);
        LinkReceiver::setInstance(std::make_shared<LinuxLinkReceiver>(link, std::move(instance), quickActions));
        return std::nullopt;
    }
    case Role::HandedOver:
        return 0;
    case Role::Failed:
        break;
    }
    // Straight to stderr: this is the answer to the user who started the program.
    const QByteArray text = "thepelora: " + result.error.toUtf8() + '\n';
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    return 1;
}
