/*
 * Turns one raw status event into a VpnEngineStatus, or into nothing when its shape or a number is
 * off. The event must be a list of exactly six texts. Items 1 to 4 must all be decimals that fit
 * qint64, though only item 4 is kept, as the download count, next to the state from item 5.
 */
#include "vpn/engine/vpn_engine_status.h"

#include <limits>
#include <string>

namespace {

std::optional<qint64> statusDecimal(const std::string &text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i = 1;
    // Empty text or a lone sign is no number.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580, digit 8 passes and lands exactly on the minimum, while digit 9 is
        // refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::optional<VpnEngineStatus> parseVpnEngineStatusEvent(const Json &event) {
    if (!event.is_array() || event.size() != 6)
        return std::nullopt;
    for (const Json &item : event) {
        if (!item.is_string())
            return std::nullopt;
    }
    std::optional<qint64> download;
    for (std::size_t i = 1; i <= 4; ++i) {
        const auto value = statusDecimal(event[i].get_ref<const std::string &>());
        if (!value)
            return std::nullopt;
        if (i == 4)
            download = value;
    }
    return VpnEngineStatus{.download = *download, .state = json::toQString(event[5])};
}
