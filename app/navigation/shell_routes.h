#pragma once

#include "utils/named_route.h"

// The named routes of the shell (registered in shell/screens/shell_route_table.cpp).
namespace ShellRoutes {

// The navigator's first route: the home gate.
inline constexpr NamedRoute<> kHome{"/"};
// The main shell; onboarding replaces the whole stack with it.
inline constexpr NamedRoute<> kMainShell{"/main-shell"};
// MyActivityScreen, the activity hub a proposal push opens over the shell (registered by the
// profile area, profile/screens/profile_route_table.cpp).
inline constexpr NamedRoute<> kMyActivity{"/my-activity"};
// LegalDocumentScreen, from the sign-in consent's links: "terms" opens the terms of service, any
// other the privacy policy (registered by the legal area, legal/screens/legal_route_table.cpp).
inline constexpr NamedRoute<QString> kLegalDocument{"legal_document"};

} // namespace ShellRoutes
