#pragma once

#include <QtCore/QString>

// A tab screen that is told whether its tab is the selected one (support, catalogue, VPN).
class ShellTabAware {
public:
    virtual ~ShellTabAware() = default;
    virtual void setTabSelected(bool selected) = 0;
};

// The support tab's screen, asked whether the user is looking at a conversation.
class SupportConversationView {
public:
    virtual ~SupportConversationView() = default;
    // A provider conversation of providerId is open (and, when the screen knows its ticket, it
    // is ticketId).
    virtual bool showsConversation(const QString &providerId, const QString &ticketId) const = 0;
};

// A control the shell shows floating over the content on narrow windows and as an item of the
// navigation rail on wide ones (the subscriptions button), told which.
class ShellNavPlaced {
public:
    enum class Placement { Floating, CompactRail, ExtendedRail };
    // The navigation rail's widths, compact and extended (a rail item is as wide), and the icon
    // size of a tab item.
    static constexpr int kCompactRailWidth = 88;
    static constexpr int kExtendedRailWidth = 220;
    static constexpr int kItemIconSize = 22;
    virtual ~ShellNavPlaced() = default;
    virtual void setNavPlacement(Placement placement) = 0;
};
