/*
 * Walks the user through questions and shows matching providers, with mModel holding the answers,
 * the step and the decision where each move leads; the widgets mirror it. Option rows, sliders and
 * region chips report through setAnswers, which stores the answers and refreshes the controls. The
 * primary and back buttons ask the model for a move, then slide, rebuild or close, and
 * refreshFrame brings the header, progress and visible body into line. bindCatalog follows the
 * catalogue found above the widget, whose changes rebuild the chips, the budget hint and any shown
 * results. Question pages are built once and must exist before the first refresh, which uses their
 * controls.
 */
#include "choosing/screens/vpn_picker_wizard_screen.h"
#include "widgets/kit/controls/focus_order.h"
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_controller.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_card.h"
#include "choosing/comparison_controller.h"
#include "choosing/screens/comparison_sheet_parts.h"
#include "catalog/catalog_link_routes.h"
#include "haptics/app_haptics.h"
#include "orders/widgets/pre_purchase_checklist.h"
#include "navigation/app_shell_service.h"
#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/pages/kit_page_stack.h"
#include "widgets/kit/controls/kit_slider.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>

// PickerOptionRow

PickerOptionRow::PickerOptionRow(const QString &label, QWidget *parent)
    : KitCard(KitCard::Variant::Outlined, parent), mLabel(new KitLabel(label, &AppTypography::navTitle)),
      mCheck(new KitIcon(AppIcon::Check, 20, KitColor::Accent)) {
    setObjectName(QStringLiteral("pickerOptionRow"));
    // Read out as a radio button because one answer excludes the others. The row does not enforce
    // that itself: refreshOptions marks the row whose value equals the stored answer.
    setAccessibleRole(QAccessible::RadioButton);
    setClickable(true);
    setCornerRadius(12);
    mLabel->setObjectName(QStringLiteral("pickerOptionLabel"));
    mCheck->setObjectName(QStringLiteral("pickerOptionCheck"));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mLabel, 1);
    row->addWidget(mCheck);
    contentLayout()->setContentsMargins(16, 14, 16, 14);
    contentLayout()->addLayout(row);
    // mSelected is already false, but the call is still needed to give the card its unselected
    // look and to hide the check while keeping its room.
    setSelected(false);
}

QString PickerOptionRow::label() const { return mLabel->plainText(); }

// Only shows a state and never reports an answer, so refreshOptions can call it on every row after
// any change without starting another round.
void PickerOptionRow::setSelected(bool selected) {
    mSelected = selected;
    setAccessibleChecked(selected);
    setVariant(selected ? KitCard::Variant::Tinted : KitCard::Variant::Outlined);
    // The check keeps its room, so the text does not move.
    QSizePolicy keep = mCheck->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mCheck->setSizePolicy(keep);
    mCheck->setVisible(selected);
}

// VpnPickerWizardScreen

VpnPickerWizardScreen::VpnPickerWizardScreen(QWidget *parent)
    : QWidget(parent), mBody(new QStackedWidget), mQuestions(new QWidget), mProgress(new KitLinearProgress),
      mPages(new KitPageStack), mPrimary(new KitButton(QString(), KitButton::Variant::Filled)),
      mResultsHost(new QWidget) {
    setObjectName(QStringLiteral("VpnPickerWizardScreen"));
    repaintOnThemeChange(this);
    mHeader = comparisonPageHeader(mModel.headerTitle(), mModel.headerSubtitle(), [this] { back(); });
    mHeader->setObjectName(QStringLiteral("pickerWizardHeader"));
    mProgress->setObjectName(QStringLiteral("pickerWizardProgress"));
    mPages->setObjectName(QStringLiteral("pickerWizardPages"));
    mPrimary->setObjectName(QStringLiteral("pickerWizardNext"));
    connect(mPrimary, &QAbstractButton::clicked, this, &VpnPickerWizardScreen::next);

    // Pages are added in step order, so a page's index equals the model's step. slideTo,
    // setCurrentIndex and page() are all given mModel.step() on that ground.
    for (int step = 0; step < PickerWizardModel::kQuestionCount; ++step)
        mPages->addPage(buildQuestionPage(step));
    mPages->setCurrentIndex(0);

    // The progress bar and the primary button sit outside mPages, so they stay in place while the
    // pages slide between them.
    auto *questionColumn = new QVBoxLayout(mQuestions);
    questionColumn->setContentsMargins(0, 0, 0, 16);
    questionColumn->setSpacing(0);
    questionColumn->addWidget(mProgress);
    questionColumn->addWidget(mPages, 1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 8, 16, 0);
    buttonRow->addWidget(mPrimary);
    questionColumn->addLayout(buttonRow);

    mResultsHost->setObjectName(QStringLiteral("pickerWizardResults"));
    mResultsBox = new QVBoxLayout(mResultsHost);
    mResultsBox->setContentsMargins(0, 0, 0, 0);

    // The header stays outside this stack, so one back button serves both the questions and the
    // results.
    mBody->addWidget(mQuestions);
    mBody->addWidget(mResultsHost);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mBody, 1);

    // These calls come last because they use what was built above: the region chips need
    // mRegionBox, refreshOptions uses both sliders without a null check, and refreshFrame switches
    // mBody.
    bindCatalog();
    refreshOptions();
    refreshFrame();
}

bool VpnPickerWizardScreen::event(QEvent *event) {
    // Placed under another parent or shown: the catalogue above may be another one now.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bindCatalog();
    return QWidget::event(event);
}

void VpnPickerWizardScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

// Can be called often: with the same controller and the chips already made it returns at once. The
// test of mRegions lets the first call through when there is no catalogue, as found and mCatalog
// are then both null and the region page would otherwise get no chip group.
void VpnPickerWizardScreen::bindCatalog() {
    CatalogController *found = CatalogScope::maybeOf(this);
    if (found == mCatalog && mRegions)
        return;
    // The old link goes first, so a controller that has been replaced can no longer rebuild this
    // screen. On the first call the connection is empty and this does nothing.
    disconnect(mCatalogConnection);
    mCatalog = found;
    if (found) {
        mCatalogConnection = connect(found, &CatalogController::changed, this, [this] {
            rebuildRegionChips();
            refreshBudgetHint();
            if (mModel.showsResults())
                rebuildResults();
        });
    }
    // The signal tells only of later changes, so what the catalogue holds now is shown at once.
    // This also runs when found is null, which clears out what came from the former catalogue.
    rebuildRegionChips();
    refreshBudgetHint();
    if (mModel.showsResults())
        rebuildResults();
}

// mCatalog is a QPointer and turns null when the controller is destroyed, so callers get an empty
// list then and need no check of their own.
CatalogProviderList VpnPickerWizardScreen::catalogue() const {
    return mCatalog ? mCatalog->providers() : CatalogProviderList();
}

QList<PickerOptionRow *> VpnPickerWizardScreen::optionRows(int step) const {
    if (step == 0)
        return mScenarioRows;
    if (step == 1)
        return mLteRows;
    return {};
}

QWidget *VpnPickerWizardScreen::buildQuestionPage(int step) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 20, 16, 16);
    column->setSpacing(16);
    auto *title = new KitLabel(PickerWizardModel::questionTitle(step), &AppTypography::stepTitle);
    title->setObjectName(QStringLiteral("pickerStepTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    QWidget *controls = nullptr;
    switch (step) {
    case 0:
    case 1:
        controls = buildOptionsPage(step);
        break;
    case 2:
        controls = buildDevicesPage();
        break;
    case 3:
        controls = buildBudgetPage();
        break;
    default:
        controls = buildRegionPage();
        break;
    }
    column->addWidget(controls);
    // Takes up the spare height, so a short question stays at the top of a tall page.
    column->addStretch(1);
    // Object names count from 0 and the spoken name from 1: the devices page is "pickerStep2" but
    // is read as step 3.
    QScrollArea *page = kitVerticalScroll(content, QStringLiteral("pickerStep%1").arg(step));
    // Read as the focus comes into the step.
    page->setAccessibleName(QStringLiteral("Шаг %1 из %2. %3")
                                .arg(step + 1)
                                .arg(PickerWizardModel::kQuestionCount)
                                .arg(PickerWizardModel::questionTitle(step)));
    return page;
}

// Serves steps 0 and 1. Rows are appended in the order of the model's options, and refreshOptions
// later pairs row i with option i, so the two orders must stay the same.
QWidget *VpnPickerWizardScreen::buildOptionsPage(int step) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Captures by reference because it is called only within this function. The click handler
    // inside lives as long as the row and therefore owns its copy of apply.
    const auto addRow = [&](const QString &label, std::function<PickerAnswers(const PickerAnswers &)> apply) {
        auto *row = new PickerOptionRow(label);
        connect(row, &Pressable::clicked, this, [this, apply = std::move(apply)] {
            runGuarded(this, QStringLiteral("AppHaptics.pickerRow"), AppHaptics::pickerRow());
            // The answers are read at the moment of the click, not when the row is built, so what
            // was chosen on other pages is kept and only this one field changes.
            setAnswers(apply(mModel.answers()));
        });
        column->addWidget(row);
        return row;
    };
    if (step == 0) {
        for (const auto &option : PickerWizardModel::scenarioOptions()) {
            // option is just a reference for this turn of the loop, so the closure keeps the value
            // itself.
            const PickerScenario value = option.value;
            mScenarioRows << addRow(option.label, [value](const PickerAnswers &a) { return a.withScenario(value); });
        }
    } else {
        for (const auto &option : PickerWizardModel::lteOptions()) {
            const LteNeed value = option.value;
            mLteRows << addRow(option.label, [value](const PickerAnswers &a) { return a.withLte(value); });
        }
    }
    return box;
}

QWidget *VpnPickerWizardScreen::buildDevicesPage() {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    mDevices = new KitSlider;
    mDevices->setObjectName(QStringLiteral("pickerDevicesSlider"));
    // A screen reader reads the page's question as the slider's name and its value beside it.
    mDevices->setAccessibleName(QStringLiteral("Число устройств"));
    mDevices->setRange(PickerWizardModel::kDevicesMin, PickerWizardModel::kDevicesMax);
    mDevices->setSingleStep(1);
    mDevices->setValue(PickerWizardModel::devicesShown(mModel.answers().devices));
    // Connected only after the range and value are set. A signal during the setup would reach
    // refreshOptions through setAnswers while mDevicesCaption and mBudget are still null.
    connect(mDevices, &QAbstractSlider::valueChanged, this,
            [this](int value) { setAnswers(mModel.answers().withDevices(value)); });
    mDevicesCaption = new KitLabel(QString(), &AppTypography::bodySecondary);
    mDevicesCaption->setObjectName(QStringLiteral("pickerDevicesCaption"));
    column->addWidget(mDevices);
    column->addWidget(mDevicesCaption);
    return box;
}

QWidget *VpnPickerWizardScreen::buildBudgetPage() {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    mBudget = new KitSlider;
    mBudget->setObjectName(QStringLiteral("pickerBudgetSlider"));
    mBudget->setAccessibleName(QStringLiteral("Бюджет в месяц, ₽"));
    // The range comes before the value, because QAbstractSlider bounds a new value to its current
    // range, which is 0 to 99 by default.
    mBudget->setRange(PickerWizardModel::kBudgetMin, PickerWizardModel::kBudgetMax);
    mBudget->setSingleStep(PickerWizardModel::kBudgetStep);
    // One page step moves the budget as far as ten single steps, so a wide range can be crossed
    // from the keyboard.
    mBudget->setPageStep(PickerWizardModel::kBudgetStep * 10);
    mBudget->setValue(mModel.answers().budget);
    connect(mBudget, &QAbstractSlider::valueChanged, this,
            [this](int value) { setAnswers(mModel.answers().withBudget(value)); });
    mBudgetHint = new KitLabel(QString(), &AppTypography::bodySecondary);
    mBudgetHint->setObjectName(QStringLiteral("pickerBudgetHint"));
    mBudgetHint->setWordWrap(true);
    column->addWidget(mBudget);
    column->addWidget(mBudgetHint);
    return box;
}

// Leaves the box empty on purpose: the chips depend on the catalogue, which the constructor binds
// only after all pages are built.
QWidget *VpnPickerWizardScreen::buildRegionPage() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("pickerRegionBox"));
    mRegionBox = new QVBoxLayout(box);
    mRegionBox->setContentsMargins(0, 0, 0, 0);
    return box;
}

// Replaces the whole chip group, since another catalogue may offer other regions. The choice is
// not lost with the old chips, because it lives in the model's answers.
void VpnPickerWizardScreen::rebuildRegionChips() {
    if (!mRegionBox)
        return;
    if (mRegions) {
        mRegions->hide();
        mRegions->setParent(nullptr);
        // Deletion waits for the event loop, so an old chip that is still handling an event is not
        // destroyed under it. Hiding and unparenting above take the group off the page at once.
        mRegions->deleteLater();
    }
    mRegions = new KitChipGroup(KitChipGroup::Selection::Multiple);
    mRegions->setObjectName(QStringLiteral("pickerRegionChips"));
    for (const QString &region : PickerWizardModel::regionChips(catalogue())) {
        KitChip *chip = mRegions->addChip(region);
        chip->setObjectName(QStringLiteral("pickerRegionChip"));
        chip->setSelected(mModel.answers().regions.contains(region));
        // The user's taps only; the selection set above is the answers' own.
        connect(chip, &QAbstractButton::clicked, this, [this, region](bool selected) {
            // Edits a copy of the set and stores it as a whole. The chip has already toggled
            // itself, so the refresh that follows does not need to touch the chips.
            QSet<QString> regions = mModel.answers().regions;
            if (selected)
                regions.insert(region);
            else
                regions.remove(region);
            setAnswers(mModel.answers().withRegions(std::move(regions)));
        });
    }
    mRegionBox->addWidget(mRegions);
}

// Depends on both the catalogue and the budget, so it is called from bindCatalog and from
// setAnswers. An empty hint hides the label, and the layout then gives it no room.
void VpnPickerWizardScreen::refreshBudgetHint() {
    if (!mBudgetHint)
        return;
    const QString hint = PickerWizardModel::budgetHint(catalogue(), mModel.answers().budget);
    mBudgetHint->setText(hint);
    mBudgetHint->setVisible(!hint.isEmpty());
}

// The one way by which the controls change the answers. It leaves the header, progress and button
// alone, as those are refreshed by refreshFrame after a move.
void VpnPickerWizardScreen::setAnswers(PickerAnswers answers) {
    mModel.setAnswers(std::move(answers));
    refreshOptions();
    refreshBudgetHint();
}

void VpnPickerWizardScreen::refreshOptions() {
    const PickerAnswers &answers = mModel.answers();
    const auto scenarios = PickerWizardModel::scenarioOptions();
    // Bounded by both lists, so a row without an option, or an option without a row, is skipped
    // instead of read out of range.
    for (int i = 0; i < mScenarioRows.size() && i < scenarios.size(); ++i)
        mScenarioRows[i]->setSelected(scenarios[i].value == answers.scenario);
    const auto lte = PickerWizardModel::lteOptions();
    for (int i = 0; i < mLteRows.size() && i < lte.size(); ++i)
        mLteRows[i]->setSelected(lte[i].value == answers.lte);
    // Compares the slider with the number devicesShown gives, not with the raw answer, so slider
    // and caption agree. Moving the slider emits valueChanged and comes back into setAnswers; when
    // the slider already has the number, the test ends that round.
    const int devices = PickerWizardModel::devicesShown(answers.devices);
    if (mDevices->value() != devices)
        mDevices->setValue(devices);
    mDevicesCaption->setText(PickerWizardModel::devicesCaption(devices));
    // While the user drags, the slider already holds the value it reported and nothing happens
    // here. If the model keeps a different number, the slider is moved to it.
    if (mBudget->value() != answers.budget)
        mBudget->setValue(answers.budget);
}

// Must run after the model has moved, as everything here is read from it. For the results it also
// runs after rebuildResults, so mBody turns to a page that is already filled.
void VpnPickerWizardScreen::refreshFrame() {
    mHeader->setTitle(mModel.headerTitle());
    mHeader->setSubtitle(mModel.headerSubtitle());
    mProgress->setValue(mModel.progress());
    mPrimary->setText(mModel.primaryLabel());
    mBody->setCurrentWidget(mModel.showsResults() ? mResultsHost : mQuestions);
}

// A step changed from the keyboard: the focus goes to the first control of what is shown now, so
// a screen reader says the new step (its name) and the keyboard goes on from its top.
void VpnPickerWizardScreen::focusShownStep() {
    // A step sliding in shows once it has settled.
    if (!mModel.showsResults() && mPages->isSliding()) {
        // Single-shot, so later slides do not pull the focus again. The second call reads the
        // model afresh and therefore focuses the step that is current by then.
        connect(mPages, &KitPageStack::settled, this, &VpnPickerWizardScreen::focusShownStep, Qt::SingleShotConnection);
        return;
    }
    QWidget *shown = mModel.showsResults() ? mResultsHost : mPages->page(mModel.step());
    for (QWidget *w : KitFocusOrder::stops(shown)) {
        // A scroll area can take the focus itself and may come before its contents. It is passed
        // over so that the focus lands on a real control.
        if (!qobject_cast<QAbstractScrollArea *>(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    mPrimary->setFocus(Qt::OtherFocusReason);
}

void VpnPickerWizardScreen::next() {
    // Read before the move, because hiding the current page can take the focus away from it. It is
    // false when the focus is outside this screen or nowhere, and then the focus is left alone.
    const bool keys = isAncestorOf(QApplication::focusWidget());
    const int step = mModel.step();
    const bool results = mModel.showsResults();
    nextStep();
    // Both values are compared, because opening the results changes showsResults whether or not
    // the step number moves. If the model refused the move, neither differs and the focus stays on
    // the button.
    if (keys && (step != mModel.step() || results != mModel.showsResults()))
        focusShownStep();
}

void VpnPickerWizardScreen::nextStep() {
    // The model has already moved when this returns, so mModel.step() below is the target: going
    // on from step 1, the pages slide to 2.
    switch (mModel.next(catalogue())) {
    case PickerWizardModel::Move::Forward:
        mPages->slideTo(mModel.step(), kSlideMs, AppCurves::easeOutCubicCurve());
        break;
    case PickerWizardModel::Move::ShowResults:
        rebuildResults();
        break;
    default:
        break;
    }
    refreshFrame();
}

void VpnPickerWizardScreen::back() {
    const bool keys = isAncestorOf(QApplication::focusWidget());
    const int step = mModel.step();
    const bool results = mModel.showsResults();
    // backStep may close the screen, and closing may destroy it. The pointer is tested first
    // below, so that no member is read after that.
    const QPointer<VpnPickerWizardScreen> self(this);
    backStep();
    if (self && keys && (step != mModel.step() || results != mModel.showsResults()))
        focusShownStep();
}

void VpnPickerWizardScreen::backStep() {
    switch (mModel.back()) {
    case PickerWizardModel::Move::Backward:
        mPages->slideTo(mModel.step(), kSlideMs, AppCurves::easeOutCubicCurve());
        break;
    case PickerWizardModel::Move::HideResults:
        // The region page comes back as it was left, its chips still chosen.
        mPages->setCurrentIndex(mModel.step());
        break;
    case PickerWizardModel::Move::Close:
        // Returns without refreshFrame, since the widgets may no longer exist once the navigator
        // has finished the screen.
        Navigator::finish(this);
        return;
    default:
        break;
    }
    refreshFrame();
}

// Builds the result page anew on each call, either as a single note or as ranked cards with two
// buttons. Called when the results open and again whenever the catalogue changes while they are
// shown.
void VpnPickerWizardScreen::rebuildResults() {
    if (mResults) {
        markUnmounted(mResults);
        mResults->hide();
        mResults->setParent(nullptr);
        mResults->deleteLater();
    }
    // These pointers lead into the tree just discarded. Clearing them here keeps the accessors
    // from handing out old widgets, and those not refilled below stay null: without results there
    // are no cards and no buttons.
    mResultCards.clear();
    mNoResults = nullptr;
    mCompareAll = nullptr;
    mChecklist = nullptr;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    const QList<PickerRecommendation> results = mModel.results();
    if (results.isEmpty()) {
        mNoResults = new KitLabel(QStringLiteral("Нет подходящих провайдеров.\nИзмените критерии."),
                                  KitLabel::style(FontRole::Text, 15, 400, KitColor::TextSecondary));
        mNoResults->setObjectName(QStringLiteral("pickerNoResults"));
        mNoResults->setAlignment(Qt::AlignCenter);
        mNoResults->setWordWrap(true);
        column->addStretch(1);
        column->addWidget(mNoResults);
        column->addStretch(1);
        // The note goes in without a scroll area. mResults must still be set, or the next rebuild
        // would leave this note beside the new content.
        mResults = content;
        mResultsBox->addWidget(mResults);
        return;
    }
    // Recommendations carry a provider's id and the reasons, so the card's data is looked up in
    // the current catalogue. Should an id occur twice, the later provider replaces the earlier
    // one.
    QHash<QString, CatalogProvider> byId;
    for (const CatalogProvider &provider : catalogue())
        byId.insert(provider.id, provider);
    for (int rank = 0; rank < results.size(); ++rank) {
        const auto found = byId.constFind(results.at(rank).providerId);
        // A provider that has left the catalogue meanwhile shows nothing.
        if (found == byId.constEnd())
            continue;
        // A copy of its own, because the tap handler runs long after this function and its hash
        // are gone.
        const CatalogProvider provider = *found;
        ProviderCard::Fields fields;
        fields.provider = provider;
        fields.onTap = [this, provider] {
            RouteTable::open(this, CatalogLinkRoutes::kProviderDetail.name(), std::any(provider));
        };
        // The rank is the place among the recommendations, not among the cards: if the second of
        // three providers has left, the remaining cards show 1 and 3.
        fields.rank = rank + 1;
        fields.showLteBadge = true;
        fields.highlights = results.at(rank).reasons;
        // Every reason counts here: they are why the card was picked.
        fields.highlightLimit = -1;
        auto *card = new ProviderCard(std::move(fields));
        column->addWidget(card);
        mResultCards.append(card);
    }
    column->addSpacing(8);
    mCompareAll = new KitButton(QStringLiteral("Сравнить всех"), KitButton::Variant::Filled);
    mCompareAll->setObjectName(QStringLiteral("pickerCompareAll"));
    connect(mCompareAll, &QAbstractButton::clicked, this, &VpnPickerWizardScreen::compareAll);
    column->addWidget(mCompareAll);
    column->addSpacing(4);
    mChecklist = new KitButton(QStringLiteral("Чеклист перед КП"), KitButton::Variant::Text);
    mChecklist->setObjectName(QStringLiteral("pickerChecklist"));
    connect(mChecklist, &QAbstractButton::clicked, this, &VpnPickerWizardScreen::openChecklist);
    column->addWidget(mChecklist);
    column->addStretch(1);
    // From here mResults is the scroll area around content, so the next rebuild removes both
    // together.
    mResults = kitVerticalScroll(content, QStringLiteral("pickerResultsScroll"));
    mResultsBox->addWidget(mResults);
}

void VpnPickerWizardScreen::compareAll() {
    // Looked up again at the time of the click, so the comparison gets the providers as the
    // catalogue has them now.
    const CatalogProviderList providers = PickerWizardModel::recommendedProviders(mModel.results(), catalogue());
    // Without a comparison controller above this widget nothing is filled in, but the tab is still
    // brought to the front.
    if (ComparisonController *comparison = ComparisonScope::maybeOf(this)) {
        comparison->setMode(ComparisonViewMode::providers);
        comparison->setProviders(providers);
    }
    AppShellService::instance().showTab(AppShellService::ComparisonTab);
}

// Continuing from the checklist also closes the wizard beneath it; any other outcome leaves the
// results open.
void VpnPickerWizardScreen::openChecklist() {
    runGuarded(this, QStringLiteral("showPrePurchaseChecklistSheet"), showPrePurchaseChecklistSheet(this),
               [this](bool continued) {
                   if (continued)
                       Navigator::finish(this);
               });
}

#include "moc_vpn_picker_wizard_screen.cpp"
