#pragma once

#include "reset_registry.h"

#include <memory>
#include <stdexcept>
#include <string>

// Thrown by a service slot that nothing was registered in: a platform layer is never reached
// by accident (the host registers the real ones, the test main the fakes).
class MissingServiceError : public std::logic_error {
public:
    explicit MissingServiceError(const char *interface)
        : std::logic_error(std::string("no ") + interface + " registered") {}
};

// Defines Interface::instance() — the registered implementation; throws MissingServiceError when
// none is — and Interface::setInstance(), where nullptr empties the slot. The reset registry
// empties it too: the slot registers the first time it is touched, so a fake that a test only
// set is removed as well.
#define PELORA_DEFINE_SERVICE_SLOT(Interface)                                                                         \
    namespace {                                                                                                       \
    std::shared_ptr<Interface> &Interface##Slot() {                                                                   \
        static std::shared_ptr<Interface> slot;                                                                       \
        PELORA_REGISTER_RESET(#Interface, [] { Interface##Slot().reset(); });                                         \
        return slot;                                                                                                  \
    }                                                                                                                 \
    }                                                                                                                 \
    Interface &Interface::instance() {                                                                                \
        auto &slot = Interface##Slot();                                                                               \
        if (!slot)                                                                                                    \
            throw MissingServiceError(#Interface);                                                                    \
        return *slot;                                                                                                 \
    }                                                                                                                 \
    void Interface::setInstance(std::shared_ptr<Interface> impl) { Interface##Slot() = std::move(impl); }

// For services of the App itself (not platform layers): the product's own logic is the default,
// made on first use; setInstance(nullptr) and the reset registry bring it back.
#define PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(Interface, Default)                                                   \
    namespace {                                                                                                       \
    std::shared_ptr<Interface> &Interface##Slot() {                                                                   \
        static std::shared_ptr<Interface> slot;                                                                       \
        PELORA_REGISTER_RESET(#Interface, [] { Interface##Slot().reset(); });                                         \
        return slot;                                                                                                  \
    }                                                                                                                 \
    }                                                                                                                 \
    Interface &Interface::instance() {                                                                                \
        auto &slot = Interface##Slot();                                                                               \
        if (!slot)                                                                                                    \
            slot = std::make_shared<Default>();                                                                       \
        return *slot;                                                                                                 \
    }                                                                                                                 \
    void Interface::setInstance(std::shared_ptr<Interface> impl) { Interface##Slot() = std::move(impl); }
