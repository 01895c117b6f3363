#pragma once

// Registers a fresh fake for every platform layer: memory preferences, secure storage, Remote
// Config, sign-in providers, a link receiver, the desktop appearance, silent recording haptics,
// a recording URL launcher, a scriptable VPN engine channel, a Cloud Storage that refuses every
// upload, an in-memory Firestore, messaging that hands out injected tokens and messages, and
// recording local notifications. The test main calls it before each test; the reset registry
// empties the slots after it.
void registerTestFakes();
