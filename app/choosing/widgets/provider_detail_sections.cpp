/*
 * Builds the pieces that a provider's page shows around its main content: a strip of cards for
 * similar providers, a countries line that opens a sheet, a placeholder for a missing tariff list,
 * a page for an unavailable provider and a view for reviews that failed to load. The strip's base
 * class picks the providers, decides when to rebuild and handles taps, while its subclass supplies
 * the layout and the cards. Taps on a strip card or on the countries line run a haptic call first
 * and continue from its callback. Colours are looked up from the palette on painting.
 */
#include "choosing/widgets/provider_detail_sections.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_helpers.h"
#include "catalog/widgets/catalog_rating_summary.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/widgets/provider_countries_sheet.h"
#include "choosing/similar_providers.h"
#include "haptics/app_haptics.h"
#include "theme/app_palette.h"
#include "utils/russian_plural.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/text/kit_text_runs.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

} // namespace

// --- Similar provider card ---

SimilarProviderCard::SimilarProviderCard(CatalogProvider provider, std::function<void()> onTap, QWidget *parent)
    : Pressable(parent), mProvider(std::move(provider)) {
    setObjectName(QStringLiteral("similarProviderCard"));
    setFixedSize(156, 144);
    setCursor(Qt::PointingHandCursor);
    // paintEvent reads the palette afresh each time, so a theme change needs no stored colours
    // updated, only a repaint.
    repaintOnThemeChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    ProviderAvatarInputs avatar = ProviderAvatarInputs::forProvider(mProvider, 36, 11);
    avatar.foregroundColor = QColor(Qt::white);
    top->addWidget(new ProviderAvatarTile(avatar));
    top->addStretch(1);
    top->addWidget(new KitIcon(AppIcon::ChevronRight, 16, KitColor::TextTertiary), 0, Qt::AlignTop);
    // Until this call the avatar and the chevron sit in a layout without a parent widget; adding
    // it to the column makes them children of the card, which the findChildren loop below relies
    // on.
    column->addLayout(top);
    // This stretch and the equal one after the name split the spare height, so a name of one line
    // or two stays midway between the avatar row and the rating. The column has 122 to share: 144
    // less the two margins of 11.
    column->addStretch(1);
    auto *name = new KitElidedLabel(mProvider.name, KitLabel::style(FontRole::Text, 13, 600, KitColor::TextPrimary, 1.2), 2);
    name->setObjectName(QStringLiteral("similarCardName"));
    column->addWidget(name);
    column->addStretch(1);
    auto *rating = new CatalogRatingSummary({.rating = mProvider.rating, .reviewCount = mProvider.reviewCount, .starSize = 12,
                                             .compact = true});
    rating->setObjectName(QStringLiteral("similarCardRating"));
    column->addWidget(rating, 0, Qt::AlignLeft);
    column->addSpacing(4);
    auto *price = new KitElidedLabel(priceText(), KitLabel::style(FontRole::Text, 12, 600, KitColor::AccentStrong));
    price->setObjectName(QStringLiteral("similarCardPrice"));
    column->addWidget(price);
    // The labels and icons would otherwise be the widgets under the pointer; with this attribute
    // the press goes to the card as a whole. The search is recursive but finds only what exists
    // now, so a child added later needs the attribute set too.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleDescription(spokenSummary());
    // An empty onTap is allowed, and the strip section passes one; calling an empty std::function
    // would throw, hence the test.
    connect(this, &Pressable::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QString SimilarProviderCard::spokenSummary() const {
    // The stars, the bracketed count and "/мес" read badly aloud: one sentence instead.
    QStringList said;
    // Without reviews the rating is left out altogether, whatever its value, and a phrase saying
    // so takes its place.
    if (mProvider.reviewCount > 0) {
        // The Russian locale gives a decimal comma and the format one digit after it: 4.84 is said
        // as "Рейтинг 4,8 из 5".
        said << QStringLiteral("Рейтинг %1 из 5").arg(QLocale(QLocale::Russian).toString(mProvider.rating, 'f', 1))
             << russianCount(mProvider.reviewCount, QStringLiteral("отзыв"), QStringLiteral("отзыва"),
                             QStringLiteral("отзывов"));
    } else {
        said << QStringLiteral("Пока без отзывов");
    }
    said << withPricePrefix(QStringLiteral("от "), mProvider.priceFromLabel) + QStringLiteral(" в месяц");
    return said.join(QStringLiteral(", ")) + u'.';
}

QString SimilarProviderCard::priceText() const {
    return withPricePrefix(QStringLiteral("от "), mProvider.priceFromLabel) + QStringLiteral("/мес");
}

void SimilarProviderCard::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps a 1-wide outline centred on this box within the widget:
    // at width 156 the box runs from 0.5 to 155.5 and the outline covers 0 to 156.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedRect(p, box, 14, palette.surface, withOpacity(palette.border, 0.65), 1);
    // Children paint after their parent, so the pressed wash tints the surface and lies beneath
    // the text and icons.
    if (isPressed())
        paintRoundedWash(p, box, 14, withOpacity(palette.textPrimary, 0.06));
}

// --- Similar providers ---

SimilarProvidersStripSection::SimilarProvidersStripSection(QWidget *parent)
    : QWidget(parent), mStrip(new KitHorizontalStrip(12)) {
    // Stays hidden until setInputs finds a similar provider; an explicit hide also keeps it from
    // appearing when its parent is shown. The strip has no parent yet: the subclass has to add it
    // to a layout. Cards can't be made here, as a virtual call from a base constructor doesn't
    // reach the subclass's makeCard.
    hide();
}

void SimilarProvidersStripSection::setInputs(const CatalogProvider &provider, const CatalogProviderList &catalogProviders,
                                             std::function<void(const CatalogProvider &)> onOpenProvider) {
    // Stored before the early return below: cards that are kept read mOnOpen at the moment of the
    // tap, so they call the newest callback.
    mOnOpen = std::move(onOpenProvider);
    const CatalogProviderList similar = findSimilarProviders(provider, catalogProviders);
    QStringList ids;
    for (const CatalogProvider &p : similar)
        ids << p.id;
    setVisible(!similar.isEmpty());
    // The ids are compared in order, so the same providers in another order cause a rebuild. The
    // count must match too, so the strip is refilled if it doesn't hold one card for each id. With
    // nothing similar on the first call, both lists are empty and nothing is built.
    if (ids == mShown && mStrip->count() == similar.size())
        return;
    mShown = ids;
    mStrip->clear();
    for (const CatalogProvider &p : similar) {
        Pressable *card = makeCard(p);
        // The provider is captured by value because the list it comes from ends with this call.
        connect(card, &Pressable::clicked, this, [this, p, card] {
            runGuarded(card, QStringLiteral("AppHaptics.providerCardOpen"), AppHaptics::providerCardOpen(), [this, p] {
                if (mOnOpen)
                    mOnOpen(p);
            });
        });
        mStrip->addWidget(card);
    }
}

// isHidden tells whether this section itself was hidden, not whether it is on screen, so the ids
// are reported even while the page around it isn't shown yet.
QStringList SimilarProvidersStripSection::shownIds() const { return isHidden() ? QStringList() : mShown; }

SimilarProvidersSection::SimilarProvidersSection(QWidget *parent) : SimilarProvidersStripSection(parent) {
    setObjectName(QStringLiteral("similarProvidersSection"));
    strip()->setObjectName(QStringLiteral("similarProvidersStrip"));
    strip()->setContentMargins(QMargins(16, 0, 16, 0));
    // Equal to the fixed height of SimilarProviderCard; change the two together.
    strip()->setFixedHeight(144);
    auto *column = new QVBoxLayout(this);
    // No side margins here, so the strip spans the full width; the heading and the strip's content
    // each bring their own 16.
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(12);
    auto *heading = new KitLabel(QStringLiteral("Похожие провайдеры"), KitLabel::style(FontRole::Display, 18, 700, KitColor::TextPrimary));
    heading->setObjectName(QStringLiteral("similarProvidersHeading"));
    heading->setContentsMargins(16, 0, 16, 0);
    column->addWidget(heading);
    column->addWidget(strip());
}

// The card gets no callback of its own, since setInputs connects its click; passing one as well
// would make a single tap act twice.
Pressable *SimilarProvidersSection::makeCard(const CatalogProvider &provider) { return new SimilarProviderCard(provider, {}); }

// --- No tariffs ---

NoActiveTariffsPlaceholder::NoActiveTariffsPlaceholder(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noActiveTariffsPlaceholder"));
    repaintOnThemeChange(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(0);
    column->addWidget(new KitIcon(AppIcon::Inbox, 28, KitColor::TextTertiary), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto *title = new KitLabel(QStringLiteral("Нет активных тарифов"), KitLabel::style(FontRole::Text, 15, 600, KitColor::TextPrimary));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(6);
    auto *text = new KitLabel(QStringLiteral("У этого провайдера пока нет тарифов в каталоге. Загляните позже или выберите "
                                             "другого провайдера."),
                              KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary, 1.4));
    text->setObjectName(QStringLiteral("noActiveTariffsText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
}

void NoActiveTariffsPlaceholder::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, palette.surface, withOpacity(palette.border, 0.6), 1);
}

// --- Countries line ---

ProviderCountriesSummaryLine::ProviderCountriesSummaryLine(QWidget *parent) : Pressable(parent), mText(new KitTextRuns({}, 1.35)) {
    setObjectName(QStringLiteral("providerCountriesSummaryLine"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mText);
    connect(this, &Pressable::clicked, this, &ProviderCountriesSummaryLine::tapped);
    hide();
}

void ProviderCountriesSummaryLine::setProvider(const CatalogProvider &provider) {
    mProvider = provider;
    const QString summary = providerCatalogCountriesSummary(provider);
    // A provider with an empty countries summary gets no line at all, rather than the hint alone.
    setVisible(!summary.isEmpty());
    mText->setRuns({{summary + QLatin1Char(' '), KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary)},
                    {QStringLiteral("(нажми, чтобы увидеть все)"), KitLabel::style(FontRole::Text, 13, 500, KitColor::AccentStrong)}});
}

QString ProviderCountriesSummaryLine::text() const { return mText->text(); }

void ProviderCountriesSummaryLine::tapped() {
    // Copied at the tap, so a setProvider call that comes before the callback runs can't change
    // whose countries the sheet shows.
    const CatalogProvider provider = mProvider;
    runGuarded(this, QStringLiteral("AppHaptics.uiSecondaryTap"), AppHaptics::uiSecondaryTap(), [this, provider] {
        runGuarded(this, QStringLiteral("showProviderCountriesSheet"), showProviderCountriesSheet(this, provider));
    });
}

// --- Unavailable ---

ProviderUnavailableView::ProviderUnavailableView(const QString &providerName, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("providerUnavailable"));
    repaintOnThemeChange(this);
    auto *header = new KitPageBar(QStringLiteral("Провайдер"));
    header->setObjectName(QStringLiteral("providerUnavailableHeader"));
    auto *text = new KitLabel(QStringLiteral("Провайдер «") + providerName + QStringLiteral("» недоступен в каталоге."),
                              KitLabel::style(FontRole::Text, 16, 400, KitColor::TextSecondary));
    text->setObjectName(QStringLiteral("providerUnavailableText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setContentsMargins(24, 24, 24, 24);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(catalogAppBarBottomBorder());
    // The stretch gives the text all the height below the bar, and its centre alignment then puts
    // the message in the middle of that space.
    column->addWidget(text, 1);
}

// The label isn't kept in a field but found by the object name set in the constructor; the two
// names must stay the same, because the result is used without a null test.
QString ProviderUnavailableView::text() const {
    return findChild<KitLabel *>(QStringLiteral("providerUnavailableText"))->plainText();
}

void ProviderUnavailableView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_provider_detail_sections.cpp"

// The view is returned without a parent, so the caller has to place or own it, and without a
// message until setReviewsFailure is called. The connection lasts no longer than context, so retry
// may use what lives as long as context does. Retry must not be empty, as it is connected
// directly.
KitStateView *reviewsFailureView(QObject *context, std::function<void()> retry) {
    auto *view = new KitStateView;
    view->setObjectName(QStringLiteral("reviewsFailure"));
    QObject::connect(view, &KitStateView::retryRequested, context, std::move(retry));
    return view;
}

// Only the text varies with the failure, so the same view can be given a new one after another
// failed attempt.
void setReviewsFailure(KitStateView *view, const QString &failure) {
    view->setError({.title = QStringLiteral("Отзывы не загрузились"), .text = failure});
}
