#pragma once

#include "link_receiver/link_receiver.h"

#include <memory>

class QuickActions;
class SingleInstance;

// Links on Linux: the initial one from the command line (the .desktop file passes it as %u);
// later ones come from later processes through the single-instance socket. Quick-action links
// (the .desktop file's actions) go to quickActions instead, never to the link listeners.
class LinuxLinkReceiver : public LinkReceiver {
public:
    LinuxLinkReceiver(std::optional<QUrl> initial, std::unique_ptr<SingleInstance> server,
                      std::shared_ptr<QuickActions> quickActions = nullptr);
    ~LinuxLinkReceiver() override;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

private:
    std::optional<QUrl> mInitial;
    std::unique_ptr<SingleInstance> mServer;
    std::shared_ptr<QuickActions> mQuickActions;

    // True when link was a quick action (delivered, or dropped without a receiver).
    bool routeQuickAction(const QUrl &link);
};
