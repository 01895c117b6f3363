#pragma once

#include <memory>

// Defines Interface::instance() — the registered implementation, else a Default made on first
// use — and Interface::setInstance(), where nullptr brings the default back. Platform layers and
// replaceable services use it so tests can register fakes.
#define PELORA_DEFINE_SERVICE_SLOT(Interface, Default)                                                                \
    namespace {                                                                                                       \
    std::shared_ptr<Interface> &Interface##Slot() {                                                                   \
        static std::shared_ptr<Interface> slot;                                                                       \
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
