#pragma once

#include "catalog/catalog_models.h"
#include "orders/my_orders_service.h"
#include "orders/order_hub.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class KitLabel;
class KitStateView;
class OrderListModelBase;
class QStackedWidget;

// What the order pages (status, purchases, detail, hub) share.

// A list page's loading or error state on the body's state view; false when the list is ready
// to show.
bool showOrderListState(const OrderListModelBase &model, KitStateView *state, QStackedWidget *body);

// The catalogue provider with that id above context; none for a blank id, without a catalogue
// or without a match.
std::optional<CatalogProvider> orderCatalogProvider(const QWidget *context, const std::optional<QString> &providerId);

// The provider's avatar for an order: the catalogue provider's look, else "?" on the tile's own
// colours under the order's provider id (or fallbackId).
QWidget *orderProviderAvatar(const std::optional<CatalogProvider> &provider, const std::optional<QString> &providerId,
                             const QString &fallbackId, int size);

// The link of a subscription: "Ссылка подписки", the URL in a bordered monospace box, and
// "Скопировать ссылку" / "Открыть VPN" for the actions given. Preparing without a URL: the
// muted "Ссылка готовится…" line. Neither: nothing (hidden).
// Objects: "subscriptionUrlText", "subscriptionUrlCopy", "subscriptionUrlOpen", "subscriptionUrlPreparing".
class SubscriptionUrlBlock : public QWidget {
    Q_OBJECT
public:
    SubscriptionUrlBlock(const std::optional<QString> &url, bool preparing, std::function<void()> onCopy,
                         std::function<void()> onOpen, QWidget *parent = nullptr);
};

// "О покупке": the facts of an order from the list and from its own JSON (which wins for the
// dates and tells what went wrong). Rows are KitLabels named "infoValue_<label>".
class OrderPurchaseInfoPanel : public QWidget {
    Q_OBJECT
public:
    OrderPurchaseInfoPanel(const TariffProposalRequestItem &order, const Json *orderJson, QWidget *parent = nullptr);

    // Row label -> value, in display order (the tests' view of the panel).
    QList<std::pair<QString, QString>> rows() const { return mRows; }

private:
    void addRow(const QString &label, const QString &value, bool monospace = false,
                std::optional<KitColor> color = std::nullopt);

    class QGridLayout *mGrid;
    QList<std::pair<QString, QString>> mRows;
};

// The purchases list's row: the avatar, the title, the status label, a chevron. Tappable
// (clicked). Object "purchaseRow". Rebound to other orders as the list scrolls.
class PurchaseRowTile : public KitListTile {
    Q_OBJECT
public:
    explicit PurchaseRowTile(QWidget *parent = nullptr);
    void setOrder(const TariffProposalRequestItem &order, const std::optional<CatalogProvider> &provider);

private:
    class ProviderAvatarTile *mAvatar;
};

// The texts of an order's tariff for the info panel: absent or null gives empty text, numbers
// in decimal, the rest as text, trimmed.
QString orderTariffField(const Json &tariff, const char *key);
