#include "catalog/widgets/provider_avatar_tile.h"

#include "catalog/catalog_models.h"

ProviderAvatarInputs ProviderAvatarInputs::forProvider(const CatalogProvider &provider, int size, qreal cornerRadius) {
    ProviderAvatarInputs inputs;
    inputs.providerId = provider.id;
    inputs.initials = provider.initials;
    inputs.logoUrl = provider.logoUrl;
    inputs.logoVersion = provider.logoVersion;
    inputs.size = size;
    inputs.cornerRadius = cornerRadius;
    inputs.backgroundColor = QColor::fromRgba(provider.avatarBackground);
    return inputs;
}

ProviderAvatarTile::ProviderAvatarTile(const ProviderAvatarInputs &inputs, QWidget *parent) : NetworkImage(parent) {
    setObjectName(QStringLiteral("providerAvatarTile"));
    setFit(Fit::Cover);
    setInputs(inputs);
}

QString ProviderAvatarTile::networkUrl(const std::optional<QString> &logoUrl, std::optional<qint64> logoVersion) {
    const QString base = logoUrl ? logoUrl->trimmed() : QString();
    if (base.isEmpty())
        return {};
    if (!logoVersion)
        return base;
    const QChar joiner = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return base + joiner + QStringLiteral("v=") + QString::number(*logoVersion);
}

QColor ProviderAvatarTile::initialsBackground() const {
    return mInputs.backgroundColor ? *mInputs.backgroundColor
                                   : QColor::fromRgba(providerAvatarBackground(mInputs.providerId));
}

void ProviderAvatarTile::setInputs(const ProviderAvatarInputs &inputs) {
    mInputs = inputs;
    const int edge = std::max(0, inputs.size);
    setFixedSize(edge, edge);
    setCornerRadius(inputs.cornerRadius);
    // The same box while loading and after a failure (setPlaceholder covers both).
    setPlaceholder({.initials = inputs.initials,
                    .icon = 0,
                    .background = initialsBackground(),
                    .foreground = inputs.foregroundColor.value_or(QColor(Qt::white))});
    setUrl(QUrl(networkUrl(inputs.logoUrl, inputs.logoVersion)));
}

#include "moc_provider_avatar_tile.cpp"
