#pragma once

#include "fakes/memory_preferences_store.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh in-memory preferences store per test, installed as the process's one.
class MemoryPrefsTest : public ::testing::Test {
protected:
    void SetUp() override { prefs = MemoryPreferencesStore::install(); }

    std::shared_ptr<MemoryPreferencesStore> prefs;
};
