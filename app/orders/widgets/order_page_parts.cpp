/*
 * Turns order data into the widgets and texts of the order screens. A provider found by
 * orderCatalogProvider goes to orderProviderAvatar or PurchaseRowTile::setOrder, and both take
 * their avatar from orderAvatarInputs. The info panel merges the list item with the optional order
 * JSON, and addRow puts each pair both on the grid and into mRows. The URL block and the info
 * panel are filled once, in their constructors, so new data needs a new widget; only the purchase
 * row can be bound again.
 */
#include "orders/widgets/order_page_parts.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "orders/order_models.h"
#include "orders/order_list_models.h"
#include "orders/order_status_model.h"
#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/state_view.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

#include <cmath>

namespace {

QFont orderMonospaceFont(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

// The URL's bordered box.
class OrderUrlBox : public QWidget {
public:
    // paintEvent reads its colours from the current palette, so a theme change needs nothing more
    // than a repaint.
    OrderUrlBox() { repaintOnThemeChange(this); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette &palette = AppPalette::of(this);
        p.setPen(QPen(kitColor(palette, KitColor::Border), 1));
        p.setBrush(kitColor(palette, KitColor::SurfaceMuted));
        // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line on whole
        // pixels. In a box 100 wide the path runs from 0.5 to 99.5 and the border fills the first
        // and last pixel columns instead of blurring or being clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A null object, a missing key and a value that is not a string all give none, so callers can pass
// order JSON they do not have and fall back. An empty string is returned as it is.
std::optional<QString> orderJsonText(const Json *object, const char *key) {
    if (!object)
        return std::nullopt;
    const Json *value = json::find(*object, key);
    if (!value || !value->is_string())
        return std::nullopt; // a value of another type reads as missing
    return QString::fromStdString(value->get<std::string>());
}

} // namespace

namespace {

// A known catalogue provider decides the whole look. Otherwise the id comes from the order, or
// from fallbackId when the order has none, and the initials become "?". The corner radius is 10 on
// both paths, so keep the two in step.
ProviderAvatarInputs orderAvatarInputs(const std::optional<CatalogProvider> &provider,
                                       const std::optional<QString> &providerId, const QString &fallbackId, int size) {
    if (provider)
        return ProviderAvatarInputs::forProvider(*provider, size, 10);
    ProviderAvatarInputs inputs;
    inputs.providerId = providerId.value_or(fallbackId);
    inputs.initials = QStringLiteral("?");
    inputs.size = size;
    inputs.cornerRadius = 10;
    return inputs;
}

} // namespace

std::optional<CatalogProvider> orderCatalogProvider(const QWidget *context, const std::optional<QString> &providerId) {
    // Trimming serves the blank test only; the match below compares the id exactly as given.
    if (!providerId || providerId->trimmed().isEmpty())
        return std::nullopt;
    CatalogController *catalog = CatalogScope::maybeOf(context);
    if (!catalog)
        return std::nullopt;
    for (const CatalogProvider &provider : catalog->providers()) {
        // The provider is returned by value, so the result does not depend on the catalogue's list
        // staying as it is.
        if (provider.id == *providerId)
            return provider;
    }
    return std::nullopt;
}

QWidget *orderProviderAvatar(const std::optional<CatalogProvider> &provider, const std::optional<QString> &providerId,
                             const QString &fallbackId, int size) {
    // The tile is created without a parent, so the caller must put it in a layout or otherwise own
    // it.
    auto *tile = new ProviderAvatarTile(orderAvatarInputs(provider, providerId, fallbackId, size));
    tile->setObjectName(QStringLiteral("orderAvatar"));
    return tile;
}

SubscriptionUrlBlock::SubscriptionUrlBlock(const std::optional<QString> &url, bool preparing,
                                           std::function<void()> onCopy, std::function<void()> onOpen, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("subscriptionUrlBlock"));
    const QString trimmed = url.value_or(QString()).trimmed();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Without a URL the constructor ends inside this branch: no box and no buttons are built, and
    // the callbacks are dropped unused.
    if (trimmed.isEmpty()) {
        if (preparing) {
            auto *text = new KitLabel(OrderStatusModel::kLinkPreparingText,
                                      KitLabel::style(FontRole::Text, 12, QFont::Normal, KitColor::TextTertiary));
            text->setObjectName(QStringLiteral("subscriptionUrlPreparing"));
            text->setWordWrap(true);
            column->addWidget(text);
        } else {
            // An explicit hide() lasts when the parent is shown later, and a hidden widget takes
            // no room in the parent's layout.
            hide();
        }
        return;
    }
    column->addWidget(new KitLabel(QStringLiteral("Ссылка подписки"),
                                   KitLabel::style(FontRole::Text, 12, QFont::DemiBold, KitColor::TextSecondary)));
    auto *box = new OrderUrlBox;
    auto *boxRow = new QVBoxLayout(box);
    boxRow->setContentsMargins(10, 8, 10, 8);
    auto *text = new KitLabel(trimmed, KitLabel::style(orderMonospaceFont(12), KitColor::TextPrimary));
    text->setObjectName(QStringLiteral("subscriptionUrlText"));
    text->setWordWrap(true);
    // Lets the user select the link by hand, which also works when no copy action was given.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxRow->addWidget(text);
    column->addWidget(box);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // An empty callback means no button, so a page picks its actions by what it passes.
    if (onCopy) {
        auto *copy = new KitButton(QStringLiteral("Скопировать ссылку"), KitButton::Variant::Outlined);
        copy->setObjectName(QStringLiteral("subscriptionUrlCopy"));
        copy->setButtonSize(KitButton::Size::Small);
        copy->setIconGlyph(AppIcon::Copy);
        connect(copy, &KitButton::clicked, this, std::move(onCopy));
        buttons->addWidget(copy);
    }
    if (onOpen) {
        auto *open = new KitButton(QStringLiteral("Открыть VPN"), KitButton::Variant::Filled);
        open->setObjectName(QStringLiteral("subscriptionUrlOpen"));
        open->setButtonSize(KitButton::Size::Small);
        connect(open, &KitButton::clicked, this, std::move(onOpen));
        buttons->addWidget(open);
    }
    // The stretch takes the spare width and keeps the buttons at their natural size on the left.
    buttons->addStretch(1);
    column->addLayout(buttons);
}

// Strings are read directly because dumping them as JSON would add quotes: " Pro " becomes Pro,
// the number 5 goes through the dump and becomes 5, and null becomes empty text. A tariff that is
// not an object has no fields at all.
QString orderTariffField(const Json &tariff, const char *key) {
    const Json *value = tariff.is_object() ? json::find(tariff, key) : nullptr;
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>()).trimmed();
    return QString::fromStdString(json::dump(*value)).trimmed();
}

OrderPurchaseInfoPanel::OrderPurchaseInfoPanel(const TariffProposalRequestItem &order, const Json *orderJson,
                                               QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("orderPurchaseInfoPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new KitLabel(QStringLiteral("О покупке"),
                                   KitLabel::style(FontRole::Text, 13, QFont::DemiBold, KitColor::TextPrimary)));
    mGrid = new QGridLayout;
    mGrid->setHorizontalSpacing(0);
    mGrid->setVerticalSpacing(4);
    // Matches the fixed label width in addRow; change both together. Column 1 takes the remaining
    // width, where long values wrap.
    mGrid->setColumnMinimumWidth(0, 118);
    mGrid->setColumnStretch(1, 1);
    column->addLayout(mGrid);

    // The order's own JSON wins when the key holds a string. A missing key, another type or no
    // JSON at all falls back to the date from the list.
    const auto jsonDate = [&](const char *key, const std::optional<QString> &listed) {
        const std::optional<QString> own = orderJsonText(orderJson, key);
        return formatOrderDate(own ? own : listed);
    };
    addRow(QStringLiteral("Дата покупки"), jsonDate("createdAt", order.createdAt));
    const std::pair<const char *, QString> tariffRows[] = {{"name", QStringLiteral("Тариф")},
                                                           {"devices", QStringLiteral("Устройств")},
                                                           {"traffic", QStringLiteral("Трафик")},
                                                           {"subscription", QStringLiteral("Период")}};
    for (const auto &[key, label] : tariffRows) {
        const QString value = orderTariffField(order.tariff, key);
        // Tariff fields without text get no row, unlike the two dates, whose rows are added
        // whatever formatOrderDate returns.
        if (!value.isEmpty())
            addRow(label, value);
    }
    addRow(QStringLiteral("Активна до"), jsonDate("expiresAt", order.expiresAt));
    // The order's amount comes first and the tariff's price label only stands in for it. With
    // neither, the panel has no sum row.
    if (const auto amount = orderAmountText(order.amountRub))
        addRow(QStringLiteral("Сумма"), *amount);
    else if (const QString price = orderTariffField(order.tariff, "priceLabel"); !price.isEmpty())
        addRow(QStringLiteral("Сумма"), price);
    if (order.paymentStatus && !order.paymentStatus->trimmed().isEmpty())
        addRow(QStringLiteral("Платёж"), paymentStatusLabel(order.paymentStatus));
    addRow(QStringLiteral("Заказ"), shortOrderId(order.id), true);
    // The error is looked up only for a failed order. Its code and trimmed message come from the
    // JSON alone, so both are none when no JSON was given.
    if (normalizedOrderStatus(order.orderStatus) == QLatin1String("failed")) {
        const std::optional<QString> message = orderJsonText(orderJson, "errorMessage");
        const QString text = orderUserFacingError(orderJsonText(orderJson, "errorCode"),
                                                  message ? std::optional<QString>(message->trimmed()) : std::nullopt);
        if (!text.isEmpty()) {
            // Giving a height to the row after the last one makes the grid grow by it. It stays
            // empty as a 6-pixel gap, and addRow, which asks for rowCount() again, writes below
            // it.
            mGrid->setRowMinimumHeight(mGrid->rowCount(), 6);
            addRow(QStringLiteral("Что случилось"), text, false, KitColor::WarningText);
        }
    }
}

void OrderPurchaseInfoPanel::addRow(const QString &label, const QString &value, bool monospace,
                                    std::optional<KitColor> color) {
    // rowCount() is one past the last row, so each pair lands below the earlier ones and the grid
    // keeps the order of the calls, as mRows does.
    const int row = mGrid->rowCount();
    auto *labelText = new KitLabel(label, KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary));
    labelText->setFixedWidth(118);
    auto *valueText = new KitLabel(
        value, monospace ? KitLabel::style(orderMonospaceFont(13), color.value_or(KitColor::TextPrimary))
                         : KitLabel::style(FontRole::Text, 13, QFont::Normal, color.value_or(KitColor::TextPrimary)));
    // The label is part of the object name, so changing a label's wording also changes the name
    // the value is found by.
    valueText->setObjectName(QStringLiteral("infoValue_") + label);
    valueText->setWordWrap(true);
    mGrid->addWidget(labelText, row, 0, Qt::AlignTop);
    mGrid->addWidget(valueText, row, 1);
    mRows.append({label, value});
}

PurchaseRowTile::PurchaseRowTile(QWidget *parent) : KitListTile({}, {}, parent) {
    setObjectName(QStringLiteral("purchaseRow"));
    // Placeholder look until setOrder supplies an order. The size 44 is repeated there, so change
    // both together.
    ProviderAvatarInputs inputs;
    inputs.size = 44;
    inputs.initials = QStringLiteral("?");
    mAvatar = new ProviderAvatarTile(inputs);
    mAvatar->setObjectName(QStringLiteral("orderAvatar"));
    setLeadingWidget(mAvatar);
    setTrailingChevron();
}

// Sets title, subtitle and avatar on each call, so a reused row keeps nothing of the previous
// order. The title doubles as the avatar's fallback id when the order names no provider.
void PurchaseRowTile::setOrder(const TariffProposalRequestItem &order, const std::optional<CatalogProvider> &provider) {
    const QString title = orderProviderTitle(order, provider ? std::optional<QString>(provider->name) : std::nullopt);
    setTitle(title);
    setSubtitle(orderStatusLabel(order.orderStatus));
    mAvatar->setInputs(orderAvatarInputs(provider, order.providerId, title, 44));
}

bool showOrderListState(const OrderListModelBase &model, KitStateView *state, QStackedWidget *body) {
    // Loading is tested first, so a model that is loading shows the spinner even if it still holds
    // an error. When false is returned neither widget was touched, and the caller must bring its
    // list to the front itself.
    if (model.loading()) {
        state->setLoading();
    } else if (model.error()) {
        state->setError({.title = {}, .text = *model.error(), .actionLabel = {}, .icon = 0});
    } else {
        return false;
    }
    body->setCurrentWidget(state);
    return true;
}

#include "moc_order_page_parts.cpp"
