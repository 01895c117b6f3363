#pragma once

class QWidget;

// Gamification links are recognised but the feature is not in the application yet.
class GamificationDeepLinkStub {
public:
    static constexpr const char *kMessage = "Геймификация скоро появится в приложении";
    static constexpr int kDurationMs = 4000;

    // A message bar with kMessage for 4 s in the window of context.
    static void show(QWidget *context);
};
