#include "link_receiver/linux_link_receiver.h"

#include "link_receiver/single_instance.h"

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

LinuxLinkReceiver::LinuxLinkReceiver(std::optional<QUrl> initial, std::unique_ptr<SingleInstance> server)
    : mInitial(acceptedInitialLink(std::move(initial))), mServer(std::move(server)) {
    if (mServer) {
        connect(mServer.get(), &SingleInstance::messageReceived, this, [this](const QString &message) {
            const QUrl url(message);
            if (url.isValid() && !url.scheme().isEmpty())
                deliverLink(url);
        });
    }
}

LinuxLinkReceiver::~LinuxLinkReceiver() = default;

QCoro::Task<std::optional<QUrl>> LinuxLinkReceiver::initialLink() { co_return mInitial; }
