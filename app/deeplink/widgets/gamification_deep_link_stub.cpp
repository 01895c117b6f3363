/*
 * Shows one fixed notice, decoded from UTF-8 because its literal is not ASCII.
 */
#include "deeplink/widgets/gamification_deep_link_stub.h"

#include "widgets/kit/navigation/message_bar.h"

void GamificationDeepLinkStub::show(QWidget *context) {
    MessageBarOptions options;
    options.durationMs = kDurationMs;
    MessageBar::show(context, QString::fromUtf8(kMessage), std::move(options));
}
