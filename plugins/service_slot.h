#pragma once

#include "reset_registry.h"

#include <functional>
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

// The slot itself: one shared pointer per interface, emptied by the reset registry.
#define PELORA_SERVICE_SLOT_STORAGE(Interface)                                                                        \
    namespace {                                                                                                       \
    std::shared_ptr<Interface> &Interface##Slot() {                                                                   \
        static std::shared_ptr<Interface> slot;                                                                       \
        PELORA_REGISTER_RESET(#Interface, [] { slot.reset(); });                                                      \
        return slot;                                                                                                  \
    }                                                                                                                 \
    }                                                                                                                 \
    void Interface::setInstance(std::shared_ptr<Interface> impl) { Interface##Slot() = std::move(impl); }

// Defines Interface::instance() — the registered implementation; throws MissingServiceError when
// none is — and Interface::setInstance(), where nullptr empties the slot.
#define PELORA_DEFINE_SERVICE_SLOT(Interface)                                                                         \
    PELORA_SERVICE_SLOT_STORAGE(Interface)                                                                            \
    Interface &Interface::instance() {                                                                                \
        auto &slot = Interface##Slot();                                                                               \
        if (!slot)                                                                                                    \
            throw MissingServiceError(#Interface);                                                                    \
        return *slot;                                                                                                 \
    }

// For services of the App itself (not platform layers): the product's own logic is the default,
// made on first use; setInstance(nullptr) and the reset registry bring it back.
#define PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(Interface, Default)                                                   \
    PELORA_SERVICE_SLOT_STORAGE(Interface)                                                                            \
    Interface &Interface::instance() {                                                                                \
        auto &slot = Interface##Slot();                                                                               \
        if (!slot)                                                                                                    \
            slot = std::make_shared<Default>();                                                                       \
        return *slot;                                                                                                 \
    }

// For an interface whose default implementation lives in a place above it (the interface sits
// low so the places between may use it; the one that implements it links after them): the slot
// and instance() live beside the interface, and the start-up hands the default down
// (provideDefault, app/startup/app_wiring.cpp; tests that want it call the same). instance()
// makes the provided default on first use (and again after a reset); with none provided it
// throws MissingServiceError. The interface declares
//   static void provideDefault(std::function<std::shared_ptr<Interface>()> make);
#define PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(Interface)                                                   \
    PELORA_SERVICE_SLOT_STORAGE(Interface)                                                                            \
    namespace {                                                                                                       \
    std::function<std::shared_ptr<Interface>()> &Interface##DefaultMaker() {                                          \
        static std::function<std::shared_ptr<Interface>()> make;                                                      \
        return make;                                                                                                  \
    }                                                                                                                 \
    }                                                                                                                 \
    void Interface::provideDefault(std::function<std::shared_ptr<Interface>()> make) {                                \
        Interface##DefaultMaker() = std::move(make);                                                                  \
    }                                                                                                                 \
    Interface &Interface::instance() {                                                                                \
        auto &slot = Interface##Slot();                                                                               \
        if (!slot && Interface##DefaultMaker())                                                                       \
            slot = Interface##DefaultMaker()();                                                                       \
        if (!slot)                                                                                                    \
            throw MissingServiceError(#Interface);                                                                    \
        return *slot;                                                                                                 \
    }
