#pragma once

#include "widgets/kit/images/network_image.h"

#include <QtGui/QColor>

#include <optional>

struct CatalogProvider;

// What a provider's avatar shows.
struct ProviderAvatarInputs {
    QString providerId;
    QString initials;
    std::optional<QString> logoUrl;
    std::optional<qint64> logoVersion;
    int size = 40;
    qreal cornerRadius = 10;
    std::optional<QColor> backgroundColor; // none: providerAvatarColor of providerId
    std::optional<QColor> foregroundColor; // the initials' colour; none: white

    // A catalogue provider's avatar: its id (which picks its colour), initials and logo.
    static ProviderAvatarInputs forProvider(const CatalogProvider &provider, int size, qreal cornerRadius);
};

// The colour of a provider's initials box, one of 14 picked by a hash of its id (the catalogue
// sends none): a provider keeps its colour on every page and in every run.
QColor providerAvatarColor(const QString &providerId);

// A provider's logo in a size × size square with rounded corners, fetched through the App's
// image loader (disk-cached; a new logo version is a new address, so it is fetched again). While
// the logo loads, when it fails and when there is none, the initials box stands in its place:
// the initials centred in white (weight 600, 0.32 × size) on the avatar colour.
class ProviderAvatarTile : public NetworkImage {
    Q_OBJECT
public:
    explicit ProviderAvatarTile(const ProviderAvatarInputs &inputs, QWidget *parent = nullptr);

    void setInputs(const ProviderAvatarInputs &inputs);
    const ProviderAvatarInputs &inputs() const { return mInputs; }

    // The fill of the initials box.
    QColor initialsBackground() const;
    // Whether the initials box is what shows now (no logo, or it is loading or failed).
    bool showsInitials() const { return state() != State::Ready; }

    // The logo's address: logoUrl trimmed, with "v=" + logoVersion appended after "&" when it
    // already holds a "?" and after "?" otherwise; empty when there is no logo.
    static QString networkUrl(const std::optional<QString> &logoUrl, std::optional<qint64> logoVersion);

private:
    ProviderAvatarInputs mInputs;
};
