#pragma once

// The edges of the App that run against the order of its places: an interface sits low so the
// places between may use it, and its product implementation lives above them. The start-up hands
// every one of them down here, in one place, before anything asks for them; nothing registers
// itself when its library loads. Tests that want the product's implementations call the same.
//
// The logic's edges (no Qt Widgets): the API client's bearer token from the identity session,
// the session bootstrap's identity calls, the theme store's cloud sync, the catalogue's link
// opener, the support ticket listener, the VPN area's orders and its tab controller.
void wireAppServices();
