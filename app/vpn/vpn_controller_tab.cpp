/*
 * Fits the VPN controller to the interface that the tab works with. Linking this code in registers
 * a factory, and each adapter the factory makes creates one controller and passes every call
 * straight to it. State is read from the controller on demand and its change signal is relayed, so
 * the adapter holds no state of its own that could go stale.
 */
#include "vpn/vpn_controller_tab.h"

#include "vpn/vpn_controller.h"

namespace {

// The App's tab controller, installed when this file is linked in.
[[maybe_unused]] const bool vpnControllerTabInstalled = [] {
    // Runs during static initialization, whose order across source files is not fixed, so nothing
    // here may depend on another file's statics.
    VpnTabController::setAppFactory([](QObject *parent) -> VpnTabController * { return new VpnControllerTab(parent); });
    return true;
}();

} // namespace

VpnControllerTab::VpnControllerTab(QObject *parent) : VpnTabController(parent), mController(new VpnController(this)) {
    // Signal to signal: a listener that knows only the base type still hears the controller's
    // changes.
    connect(mController, &VpnController::changed, this, &VpnTabController::changed);
}

VpnControllerTab::~VpnControllerTab() = default;

VpnUiPhase VpnControllerTab::phase() const { return mController->phase(); }
std::optional<QString> VpnControllerTab::error() const { return mController->error(); }
QList<VpnProfile> VpnControllerTab::profiles() const { return mController->profiles(); }
std::optional<VpnProfile> VpnControllerTab::selectedProfile() const { return mController->selectedProfile(); }
std::optional<QString> VpnControllerTab::currentSubscriptionUrl() const { return mController->currentSubscriptionUrl(); }
QList<VpnSubscriptionEntry> VpnControllerTab::subscriptions() const { return mController->subscriptions(); }
std::optional<QString> VpnControllerTab::activeSubscriptionId() const { return mController->activeSubscriptionId(); }
bool VpnControllerTab::engineUnavailable() const { return mController->engineUnavailable(); }
std::optional<QString> VpnControllerTab::setupProblem() const { return mController->setupProblem(); }
std::optional<QString> VpnControllerTab::importNote() const { return mController->importNote(); }

// The controller may be gone when a wait ends (the tab was closed): the operations end quietly
// then, as the controller's own do.
QCoro::Task<> VpnControllerTab::init() { return mController->init(); }
QCoro::Task<> VpnControllerTab::restoreActiveSubscriptionIfNeeded() { return mController->restoreActiveSubscriptionIfNeeded(); }
QCoro::Task<> VpnControllerTab::enrichLabelsFromOrdersIfNeeded() { return mController->enrichLabelsFromOrdersIfNeeded(); }
// Not a coroutine: it returns the controller's own task, so no code of this class runs after a
// wait. Writing co_await here would add a frame that resumes in this object.
QCoro::Task<> VpnControllerTab::importFromUrl(QString reference, bool forceRefresh) {
    return mController->importFromUrl(std::move(reference), forceRefresh);
}
QCoro::Task<bool> VpnControllerTab::importFromOrder(QString orderId) { return mController->importFromOrder(std::move(orderId)); }
QCoro::Task<> VpnControllerTab::importManualLink(QString text) { return mController->importManualLink(std::move(text)); }
QCoro::Task<bool> VpnControllerTab::importRawJsonConfig(QString jsonText) {
    return mController->importRawJsonConfig(std::move(jsonText));
}
QCoro::Task<> VpnControllerTab::refreshSubscription(VpnSubscriptionEntry entry) {
    return mController->refreshSubscription(std::move(entry));
}
QCoro::Task<> VpnControllerTab::removeSubscription(QString entryId) { return mController->removeSubscription(std::move(entryId)); }
// A reference is enough for a plain call; the operations that return tasks take their arguments by
// value, since a task can outlive the caller's variables.
void VpnControllerTab::selectProfile(const VpnProfile &profile) { mController->selectProfile(profile); }
QCoro::Task<> VpnControllerTab::pingProfile(VpnProfile profile) { return mController->pingProfile(std::move(profile)); }
QCoro::Task<> VpnControllerTab::connectSelected() { return mController->connectSelected(); }
// This name hides QObject::disconnect in the class, so dropping a signal connection needs the
// qualified name.
QCoro::Task<> VpnControllerTab::disconnect() { return mController->disconnect(); }
QCoro::Task<> VpnControllerTab::tryAutoConnect() { return mController->tryAutoConnect(); }
void VpnControllerTab::dispose() { mController->dispose(); }
