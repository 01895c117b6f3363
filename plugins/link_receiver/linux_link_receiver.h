#pragma once

#include "link_receiver/link_receiver.h"

#include <memory>

class SingleInstance;

// Links on Linux: the initial one from the command line (the .desktop file passes it as %u);
// later ones come from later processes through the single-instance socket.
class LinuxLinkReceiver : public LinkReceiver {
public:
    LinuxLinkReceiver(std::optional<QUrl> initial, std::unique_ptr<SingleInstance> server);
    ~LinuxLinkReceiver() override;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

private:
    std::optional<QUrl> mInitial;
    std::unique_ptr<SingleInstance> mServer;
};
