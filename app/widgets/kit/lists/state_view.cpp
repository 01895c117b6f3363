/*
 * Shows loading, empty, error and offline states with one set of child widgets that is built once
 * and then restyled. The public setters all lead to setState, which stores the kind and content,
 * picks the glyph and its colours, lets applyLook settle sizes and gaps, then fills in the texts
 * and the button. The stored pair lets setQuiet replay the current state, and the stored kind
 * decides which signal a click on the button sends.
 */
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"

#include <QtWidgets/QBoxLayout>

namespace {

constexpr int kStateGlyph = 32;
constexpr int kStateGlyphPadding = 20;
constexpr int kStateTextWidth = 320;
constexpr int kStateIconGap = 16;
constexpr int kStateTitleGap = 6;

} // namespace

KitStateView::KitStateView(QWidget *parent)
    : QWidget(parent), mIcon(new KitIcon(0, kStateGlyph)), mSpinner(new KitSpinner(32)),
      mTitle(new KitLabel({}, &AppTypography::emptyTitle)), mText(new KitLabel({}, &AppTypography::bodySecondary)),
      mAction(new KitButton({}, KitButton::Variant::Tonal)) {
    setObjectName(QStringLiteral("kitStateView"));
    mIcon->setObjectName(QStringLiteral("stateViewIcon"));
    mSpinner->setObjectName(QStringLiteral("stateViewSpinner"));
    mTitle->setObjectName(QStringLiteral("stateViewTitle"));
    mText->setObjectName(QStringLiteral("stateViewText"));
    mAction->setObjectName(QStringLiteral("stateViewAction"));
    for (KitLabel *label : {mTitle, mText}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    mAction->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The texts take the column's full width (wrapped labels under an alignment would be cut to
    // one line); the column itself is centred and kept narrow.
    auto *content = new QWidget;
    content->setMaximumWidth(kStateTextWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mIcon, 0, Qt::AlignHCenter);
    column->addWidget(mSpinner, 0, Qt::AlignHCenter);
    mIconGap = new QSpacerItem(0, kStateIconGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(mIconGap);
    column->addWidget(mTitle);
    mTitleGap = new QSpacerItem(0, kStateTitleGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(mTitleGap);
    column->addWidget(mText);
    column->addSpacing(20);
    column->addWidget(mAction, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    // Content takes nearly all the width until it reaches its 320 px maximum; from there the two
    // side stretches share the rest. A 600 px row leaves 140 px on each side.
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 24);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(mAction, &QAbstractButton::clicked, this, &KitStateView::onAction);
    // Comes last because setState touches each child and both gap spacers, so they must exist by
    // now.
    setLoading();
}

void KitStateView::setQuiet(bool quiet) {
    if (quiet == mQuiet)
        return;
    mQuiet = quiet;
    // Here content refers to mContent itself, so the assignment in setState is a self-assignment,
    // which its QString and uint members tolerate.
    setState(mKind, mContent);
}

void KitStateView::setLoading(const QString &text) { setState(Kind::Loading, Content{.text = text}); }

void KitStateView::setEmpty(const Content &content) { setState(Kind::Empty, content); }

void KitStateView::setError(const Content &content) { setState(Kind::Error, content); }

void KitStateView::setOffline(const Content &content) { setState(Kind::Offline, content); }

void KitStateView::setState(Kind kind, const Content &content) {
    mKind = kind;
    mContent = content;
    const bool loading = kind == Kind::Loading;
    mSpinner->setVisible(loading);
    mIcon->setVisible(!loading);
    switch (kind) {
    case Kind::Loading:
        break;
    case Kind::Empty:
        // The tint has to be set on each pass, since applyLook may have cleared it for the quiet
        // look.
        mIcon->setBackdrop(KitColor::SurfaceMuted, 1, kStateGlyphPadding);
        mIcon->setColor(KitColor::TextTertiary);
        mIcon->setMaterialIcon(AppIcon::Material::Inbox);
        break;
    case Kind::Error:
        mIcon->setBackdrop(KitColor::Error, 0.1, kStateGlyphPadding);
        mIcon->setColor(KitColor::Error);
        mIcon->setMaterialIcon(AppIcon::Material::ErrorOutline);
        break;
    case Kind::Offline:
        mIcon->setBackdrop(KitColor::WarningSoft, 1, kStateGlyphPadding);
        mIcon->setColor(KitColor::WarningText);
        mIcon->setMaterialIcon(AppIcon::Material::WifiOff);
        break;
    }
    // Follows the switch so that a glyph from the caller wins over the kind's own.
    if (content.icon)
        mIcon->setIcon(content.icon);
    // Must follow the switch: in the quiet empty state it removes the tint that was just set
    // there.
    applyLook();

    mTitle->setText(content.title);
    mTitle->setVisible(!content.title.isEmpty());
    mText->setText(content.text);
    mText->setVisible(!content.text.isEmpty());

    QString action = content.actionLabel;
    // Error and offline thus end up with a button in any case, while an empty state without a
    // label has none. Loading hides the button even if a label was passed through setState.
    if (action.isEmpty() && (kind == Kind::Error || kind == Kind::Offline))
        action = QString::fromUtf8(kDefaultRetryLabel);
    mAction->setText(action);
    mAction->setVisible(!loading && !action.isEmpty());
    mAction->updateGeometry();
}

void KitStateView::applyLook() {
    // mQuiet is kept through the other kinds without affecting them, so the quiet look returns
    // with the next empty state.
    const bool quiet = mQuiet && mKind == Kind::Empty;
    if (quiet)
        mIcon->clearBackdrop();
    mIcon->setIconSize(quiet ? kQuietGlyph : kStateGlyph);
    mIcon->setGlyphOpacity(quiet ? kQuietGlyphOpacity : 1);
    mText->setTextStyle(quiet ? KitLabel::style(FontRole::Text, 15, 400, KitColor::TextTertiary)
                              : KitTextStyle(&AppTypography::bodySecondary));
    mIconGap->changeSize(0, quiet ? kQuietGap : kStateIconGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Quiet: the text right under the glyph when there is no title.
    const bool titleGap = !quiet || !mContent.title.isEmpty();
    // Without a title, the standard look still has 16 + 6 = 22 px between glyph and text. The
    // quiet look has 12 + 0 = 12 px, or 12 px above a title and 6 px below it.
    mTitleGap->changeSize(0, titleGap ? kStateTitleGap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (layout())
        layout()->invalidate();
}

void KitStateView::onAction() {
    switch (mKind) {
    case Kind::Error:
    case Kind::Offline:
        Q_EMIT retryRequested();
        break;
    case Kind::Empty:
        Q_EMIT actionTriggered();
        break;
    // The button is hidden while loading, so there is no request to pass on.
    case Kind::Loading:
        break;
    }
}

#include "moc_state_view.cpp"
