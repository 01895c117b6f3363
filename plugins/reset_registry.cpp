#include "reset_registry.h"

#include <QtCore/QDebug>

#include <exception>
#include <utility>
#include <vector>

namespace {
struct Entry {
    const char *name;
    std::function<void()> reset;
};
std::vector<Entry> &entries() {
    static std::vector<Entry> list;
    return list;
}
} // namespace

void ResetRegistry::add(const char *name, std::function<void()> reset) {
    entries().push_back({name, std::move(reset)});
}

void ResetRegistry::resetAll() {
    // A reset may touch another singleton for the first time and so register more steps:
    // walk by index, newest first, over what was there when the walk began.
    auto &list = entries();
    for (std::size_t i = list.size(); i-- > 0;) {
        auto reset = list[i].reset; // the vector may grow while this runs
        try {
            reset();
        } catch (const std::exception &e) {
            qWarning("reset of %s failed: %s", list[i].name, e.what());
        }
    }
}
