/*
 * Plugs the real controller into the VPN tab: a factory registered during static initialisation
 * builds an adapter, which creates its own VpnController and passes calls on to it. Results are
 * read straight from that controller and its change signal is re-emitted, so the adapter keeps no
 * state that could go stale.
 */
#include "vpn/vpn_controller_adapter.h"

#include "vpn/vpn_controller.h"

namespace {

// The App's tab controller, installed when this file is linked in.
[[maybe_unused]] const bool vpnControllerTabInstalled = [] {
    // The initialiser is run for its side effect; the bool exists only because a namespace-scope
    // call needs a variable to initialise. The parent passed to the factory becomes the adapter's
    // owner.
    AbstractVpnTabController::setAppFactory([](QObject *parent) -> AbstractVpnTabController * { return new VpnControllerAdapter(parent); });
    return true;
}();

} // namespace

// The inner controller is created as a QObject child of the adapter. Chaining signal to signal
// lets listeners connect to the adapter alone.
VpnControllerAdapter::VpnControllerAdapter(QObject *parent) : AbstractVpnTabController(parent), mController(new VpnController(this)) {
    connect(mController, &VpnController::changed, this, &AbstractVpnTabController::changed);
}

// Nothing to delete by hand: QObject's destructor deletes the child controller, whose own
// destructor disposes it.
VpnControllerAdapter::~VpnControllerAdapter() = default;

VpnUiPhase VpnControllerAdapter::phase() const { return mController->phase(); }
std::optional<QString> VpnControllerAdapter::error() const { return mController->error(); }
QList<VpnProfile> VpnControllerAdapter::profiles() const { return mController->profiles(); }
quint64 VpnControllerAdapter::profileIdsRevision() const { return mController->profileIdsRevision(); }
std::optional<VpnProfile> VpnControllerAdapter::selectedProfile() const { return mController->selectedProfile(); }
std::optional<QString> VpnControllerAdapter::currentSubscriptionUrl() const { return mController->currentSubscriptionUrl(); }
QList<VpnSubscriptionEntry> VpnControllerAdapter::subscriptions() const { return mController->subscriptions(); }
std::optional<QString> VpnControllerAdapter::activeSubscriptionId() const { return mController->activeSubscriptionId(); }
bool VpnControllerAdapter::engineUnavailable() const { return mController->engineUnavailable(); }
std::optional<QString> VpnControllerAdapter::setupProblem() const { return mController->setupProblem(); }
std::optional<QString> VpnControllerAdapter::importNote() const { return mController->importNote(); }

// The controller may be gone when a wait ends (the tab was closed): the operations end quietly
// then, as the controller's own do.
QCoro::Task<> VpnControllerAdapter::init() { return mController->init(); }
QCoro::Task<> VpnControllerAdapter::restoreActiveSubscriptionIfNeeded() { return mController->restoreActiveSubscriptionIfNeeded(); }
QCoro::Task<> VpnControllerAdapter::enrichLabelsFromOrdersIfNeeded() { return mController->enrichLabelsFromOrdersIfNeeded(); }
// The forwarders are plain functions returning the inner task, so no adapter code runs after a
// wait and the adapter needs no life guard.
QCoro::Task<> VpnControllerAdapter::importFromUrl(QString reference, bool forceRefresh) {
    return mController->importFromUrl(std::move(reference), forceRefresh);
}
QCoro::Task<bool> VpnControllerAdapter::importFromOrder(QString orderId) { return mController->importFromOrder(std::move(orderId)); }
QCoro::Task<> VpnControllerAdapter::importManualLink(QString text) { return mController->importManualLink(std::move(text)); }
QCoro::Task<bool> VpnControllerAdapter::importRawJsonConfig(QString jsonText) {
    return mController->importRawJsonConfig(std::move(jsonText));
}
QCoro::Task<> VpnControllerAdapter::refreshSubscription(VpnSubscriptionEntry entry) {
    return mController->refreshSubscription(std::move(entry));
}
QCoro::Task<> VpnControllerAdapter::removeSubscription(QString entryId) { return mController->removeSubscription(std::move(entryId)); }
void VpnControllerAdapter::selectProfile(const VpnProfile &profile) { mController->selectProfile(profile); }
QCoro::Task<> VpnControllerAdapter::pingProfile(VpnProfile profile) { return mController->pingProfile(std::move(profile)); }
QCoro::Task<> VpnControllerAdapter::connectSelected() { return mController->connectSelected(); }
QCoro::Task<> VpnControllerAdapter::disconnect() { return mController->disconnect(); }
QCoro::Task<> VpnControllerAdapter::tryAutoConnect() { return mController->tryAutoConnect(); }
// Disposes the inner controller without deleting it, so the getters remain usable until the
// adapter is destroyed.
void VpnControllerAdapter::dispose() { mController->dispose(); }
