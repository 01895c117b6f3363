/*
 * Derives a provider's fallback colour and versioned logo address, and hands them to the image
 * loading of the base class. The constructor and later changes both go through setInputs, which
 * sets size, corners, placeholder and address together.
 */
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
    return inputs;
}

QColor providerAvatarColor(const QString &providerId) {
    static constexpr QRgb palette[] = {0xFF22C55E, 0xFFEF4444, 0xFF3B82F6, 0xFF8B5CF6, 0xFFF59E0B,
                                       0xFFF97316, 0xFFEC4899, 0xFF06B6D4, 0xFF6366F1, 0xFFA855F7,
                                       0xFF64748B, 0xFF0EA5E9, 0xFF84CC16, 0xFF14B8A6};
    // The mask keeps the hash within 31 bits after each character. For "ab": 97, then 97 * 31 + 98
    // = 3105, and 3105 % 14 = 11 picks 0xFF0EA5E9. An empty id stays at 0, the first colour.
    quint32 h = 0;
    for (QChar c : providerId)
        h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
    // The divisor must equal the palette's length; changing either, or the order, recolours
    // existing providers.
    return QColor::fromRgba(palette[h % 14]);
}

ProviderAvatarTile::ProviderAvatarTile(const ProviderAvatarInputs &inputs, QWidget *parent) : NetworkImage(parent) {
    setObjectName(QStringLiteral("providerAvatarTile"));
    setFit(Fit::Cover);
    setInputs(inputs);
}

QString ProviderAvatarTile::networkUrl(const std::optional<QString> &logoUrl, std::optional<qint64> logoVersion) {
    // An address of nothing but spaces counts as no logo.
    const QString base = logoUrl ? logoUrl->trimmed() : QString();
    if (base.isEmpty())
        return {};
    if (!logoVersion)
        return base;
    // With version 3, "x.png" becomes "x.png?v=3" and "x.png?s=1" becomes "x.png?s=1&v=3".
    const QChar joiner = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return base + joiner + QStringLiteral("v=") + QString::number(*logoVersion);
}

QColor ProviderAvatarTile::initialsBackground() const {
    return mInputs.backgroundColor ? *mInputs.backgroundColor : providerAvatarColor(mInputs.providerId);
}

void ProviderAvatarTile::setInputs(const ProviderAvatarInputs &inputs) {
    // Stored first, because initialsBackground below reads mInputs and not the argument.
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
