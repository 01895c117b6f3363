#pragma once

// wireAppServices (app/startup/app_wiring.h), then the edges of the screens: the account gates'
// sheets, the Google sign-in's browser wait, the recovery screen and the checkout with its status
// page. The App's start calls it before it builds the first screen.
void wireAppScreens();
