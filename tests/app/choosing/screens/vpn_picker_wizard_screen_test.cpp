/*
 * Drives the wizard screen with clicks and key presses in a shown window, then checks both what is
 * on screen and what the model has stored. The fixture pushes the wizard over an empty first page,
 * so closing it can be seen as a drop in navigation depth. A case loads its catalogue, opens the
 * wizard, walks the five steps with the primary button and may go on to the results. Moving
 * between steps starts a slide, which the helpers run to its end before the next click.
 */
#include "accessible_tree.h"
#include "window_clicks.h"
#include "app/choosing/screens/comparison_screens_support.h"

#include "widgets/kit/pages/catalog_tab_header.h"
#include "catalog/widgets/provider_card.h"
#include "choosing/screens/vpn_picker_wizard_screen.h"
#include "orders/widgets/pre_purchase_checklist.h"
#include "theme/app_curves.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/pages/kit_page_stack.h"
#include "widgets/kit/controls/kit_slider.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QAccessible>
#include <QtCore/QVariantAnimation>

namespace {

// Answers the checklist as told and counts the openings.
class ScriptedChecklist : public PrePurchaseChecklist {
public:
    explicit ScriptedChecklist(bool answer) : answer(answer) {}
    // Finishes without suspending, so the screen that awaits it has its answer without a dialog to
    // find and close. The widget passed in is ignored.
    QCoro::Task<bool> show(QWidget *) override {
        ++shown;
        co_return answer;
    }
    bool answer;
    // Tells a checklist that was refused from one that was not opened, as the wizard stays in
    // place either way.
    int shown = 0;
};

class VpnPickerWizardScreenTest : public ComparisonScreensTest {
protected:
    // The wizard pushed over a first page, as the catalogue and the profile open it.
    void openWizard() {
        // A page must lie below the wizard: the depth is then 2 while it is open and 1 once it has
        // closed, which is how the cases see the closing.
        showWindow(new QWidget);
        wizard = new VpnPickerWizardScreen;
        RouteOptions options;
        options.name = QStringLiteral("/vpn-picker-wizard");
        nav->push(wizard, options);
        settle();
    }

    // Joins title, subtitle and button text into one string, so a single comparison catches
    // whichever of the three lags behind the step.
    QString frame() const {
        return wizard->header()->titleLabel()->plainText() + QStringLiteral(" / ") +
               wizard->header()->subtitleLabel()->plainText() + QStringLiteral(" / ") + wizard->primaryButton()->text();
    }
    // Collects every marked row of the step instead of stopping at the first, so a step that left
    // two answers marked would fail the comparison.
    QStringList selectedOptions(int step) const {
        QStringList out;
        for (PickerOptionRow *row : wizard->optionRows(step)) {
            if (row->isSelected())
                out << row->label();
        }
        return out;
    }
    // Matches the whole label, not a part of it. The result is null when the step has no such row.
    PickerOptionRow *option(int step, const QString &label) const {
        for (PickerOptionRow *row : wizard->optionRows(step)) {
            if (row->label() == label)
                return row;
        }
        return nullptr;
    }
    // Ends a running slide at once (the animation's own end).
    void finishSlide() {
        QVariantAnimation *slide = wizard->pages()->animation();
        // Moving a running animation to its full duration sets the end value and stops it, so no
        // case waits out the slide in real time. One that is not running is left alone, which lets
        // the helper be called after any step.
        if (slide->state() == QAbstractAnimation::Running)
            slide->setCurrentTime(slide->duration());
        settle();
    }
    // Leaves the new step at rest. A plain click is used instead where a case has to look at the
    // slide itself, or where the press leads to the results.
    void next() {
        click(wizard->primaryButton());
        finishSlide();
    }
    // Counts from the first step: four presses lead from index 0 to index 4, the last question.
    // Called from a later step it would run on into the results.
    void goToRegions() {
        for (int i = 0; i < 4; ++i)
            next();
    }
    QStringList selectedChips() const {
        QStringList out;
        // Reads the selection from the chip widgets, not from the model's answers, so it shows
        // whether the screen agrees with them.
        for (int i : wizard->regionChips()->selectedIndexes())
            out << wizard->regionChips()->chip(i)->text();
        return out;
    }
    // Writes a card as "#1 alpha", which checks order, printed rank and provider together. A card
    // without a rank comes out as #0 and so matches no expected list.
    QStringList resultIds() const {
        QStringList out;
        for (ProviderCard *card : wizard->resultCards())
            out << QStringLiteral("#%1 %2").arg(card->fields().rank.value_or(0)).arg(card->provider().id);
        return out;
    }

    // Null until openWizard() runs. The helpers use it without a check, so a case opens the wizard
    // before calling them.
    VpnPickerWizardScreen *wizard = nullptr;
};

} // namespace

TEST_F(VpnPickerWizardScreenTest, PagesSlideOnlyThroughTheButtonsWithTheirAnswers) {
    loadCatalogue();
    openWizard();
    EXPECT_EQ(frame(), QStringLiteral("Подбор VPN / Шаг 1 из 5 / Далее"));
    // The bar shows the current step over five: 1/5 = 0.2 here and 5/5 = 1.0 on the last step.
    EXPECT_DOUBLE_EQ(wizard->progressBar()->value(), 0.2);
    // The step opens with an answer already marked, so the user can move on without choosing. The
    // click below has to unmark it.
    EXPECT_EQ(selectedOptions(0), QStringList({"Другое"}));
    PickerOptionRow *other = option(0, QStringLiteral("Другое"));
    EXPECT_EQ(other->fillColor(), withOpacity(host->palette().accent, 0.12));
    EXPECT_TRUE(other->checkMark()->isVisible());

    click(option(0, QStringLiteral("Поездки")));
    EXPECT_EQ(selectedOptions(0), QStringList({"Поездки"}));
    EXPECT_EQ(wizard->model().answers().scenario, PickerScenario::travel);

    // Not next(), which would end the slide before its length and curve could be read.
    click(wizard->primaryButton());
    QVariantAnimation *slide = wizard->pages()->animation();
    ASSERT_TRUE(wizard->pages()->isSliding());
    EXPECT_EQ(slide->duration(), 280);
    // The curve is compared at a point inside the run, because easing curves usually agree at both
    // ends. A linear one would give 0.3 here.
    EXPECT_NEAR(slide->easingCurve().valueForProgress(0.3), AppCurves::easeOutCubic(0.3), 1e-3);
    EXPECT_EQ(frame(), QStringLiteral("Подбор VPN / Шаг 2 из 5 / Далее")) << "the step counts at once";
    finishSlide();
    EXPECT_FALSE(wizard->pages()->page(0)->isVisible()) << "a page out of view takes no clicks";
    EXPECT_TRUE(wizard->pages()->page(1)->isVisible());
    EXPECT_EQ(selectedOptions(1), QStringList({"Не важно"}));
    // A press on the answer's own text (its label once swallowed it).
    ASSERT_TRUE(WindowClicks::clickText(wizard->window(), QStringLiteral("Да")));
    settle();
    EXPECT_EQ(wizard->model().answers().lte, LteNeed::yes);
    // The opposite answer follows, so the text click is seen to change a stored value and not just
    // to leave one in place.
    ASSERT_TRUE(WindowClicks::clickText(wizard->window(), QStringLiteral("Нет")));
    settle();
    EXPECT_EQ(wizard->model().answers().lte, LteNeed::no);
    // Now the row itself is pressed instead of its text. Both ways have to reach the same answer.
    click(option(1, QStringLiteral("Да")));
    EXPECT_EQ(wizard->model().answers().lte, LteNeed::yes);

    next();
    EXPECT_EQ(wizard->devicesCaption()->plainText(), QStringLiteral("Минимум 1 устройство"));
    // The value is set by code, without a drag, and both the model and the caption must follow.
    // The noun changes with the number: "1 устройство" but "7 устройств".
    wizard->devicesSlider()->setValue(7);
    EXPECT_EQ(wizard->model().answers().devices, 7);
    EXPECT_EQ(wizard->devicesCaption()->plainText(), QStringLiteral("Минимум 7 устройств"));

    next();
    // The budget a user meets on opening this step; nothing earlier in the case has set it.
    EXPECT_EQ(wizard->budgetSlider()->value(), 5000);
    next();
    // The button is renamed on the last step, where pressing it opens the results instead of
    // sliding on.
    EXPECT_EQ(frame(), QStringLiteral("Подбор VPN / Шаг 5 из 5 / Показать топ-3"));
    EXPECT_DOUBLE_EQ(wizard->progressBar()->value(), 1.0);

    // Back slides one page at a time and keeps the answers.
    click(wizard->findChild<QWidget *>(QStringLiteral("comparisonPageBack")));
    finishSlide();
    EXPECT_EQ(frame(), QStringLiteral("Подбор VPN / Шаг 4 из 5 / Далее"));
    // Indexes start at 0 while the subtitle counts from 1, so index 3 is "Шаг 4 из 5".
    EXPECT_EQ(wizard->pages()->currentIndex(), 3);
    EXPECT_EQ(wizard->model().answers().devices, 7);
    EXPECT_EQ(wizard->model().answers().scenario, PickerScenario::travel);
}

TEST_F(VpnPickerWizardScreenTest, FromTheKeyboardEachNewStepIsHeardByItsQuestion) {
    loadCatalogue();
    openWizard();
    FocusEventLog heard;
    // The name of the step a screen reader passes into: the nearest named ancestor of the focus.
    const auto stepHeard = [] {
        // Climbs from the focused widget through its accessible parents. With no focus, or no
        // ancestor named that way, the loop runs out and the empty string fails the comparison
        // instead of crashing.
        for (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(QApplication::focusWidget()); a; a = a->parent())
            if (a->text(QAccessible::Name).startsWith(QStringLiteral("Шаг ")))
                return a->text(QAccessible::Name);
        return QString();
    };
    // The counter is the index of the step being entered, so it starts at 1: step 0 is already on
    // screen. The spoken number is one higher, as in index 1 being heard as "Шаг 2 из 5. ".
    for (int step = 1; step < PickerWizardModel::kQuestionCount; ++step) {
        SCOPED_TRACE(step);
        // The pass before has moved the focus into the new step, so it is put back on the button
        // for Return to press it.
        wizard->primaryButton()->setFocus(Qt::TabFocusReason);
        // Cleared after the focus is set, so the log holds just what the change of step causes.
        heard.clear();
        WindowClicks::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return wizard->model().step() == step; })); // the button's press shows first
        finishSlide();
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && wizard->pages()->page(step)->isAncestorOf(focused))
            << "the focus goes into the new step, not " << (focused ? focused->metaObject()->className() : "nothing") << " " << qPrintable(focused ? focused->objectName() : QString()) << " step " << wizard->model().step();
        EXPECT_EQ(heard.wrongBesidesFocus().toStdString(), "");
        EXPECT_EQ(stepHeard(), QStringLiteral("Шаг %1 из 5. ").arg(step + 1) + PickerWizardModel::questionTitle(step));
    }
    // The last step's button shows the results: the focus goes to them, not nowhere.
    wizard->primaryButton()->setFocus(Qt::TabFocusReason);
    WindowClicks::key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return wizard->model().showsResults(); }));
    settle();
    // Being inside the wizard is not enough: a focused widget on a part that is no longer shown
    // would pass the first two checks, hence the third.
    EXPECT_TRUE(QApplication::focusWidget() && wizard->isAncestorOf(QApplication::focusWidget()) &&
                QApplication::focusWidget()->isVisible());
}

TEST_F(VpnPickerWizardScreenTest, BackOnTheFirstPageClosesTheWizard) {
    loadCatalogue();
    openWizard();
    ASSERT_EQ(nav->depth(), 2);
    // The first step has no page to slide back to, so the same button that elsewhere goes back one
    // step takes the wizard off the stack.
    click(wizard->findChild<QWidget *>(QStringLiteral("comparisonPageBack")));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(VpnPickerWizardScreenTest, TwentyFourRegionChipsAndBackFromTheResultsKeepsThemChosen) {
    std::vector<FakeJson> entries;
    // Thirty providers bring a country each, six more than the chips allowed. The last chip must
    // be "Страна 23", so countries 24 to 29 get none.
    for (int i = 0; i < 30; ++i) {
        const std::string id = "p" + std::to_string(i);
        entries.push_back(comparisonEntryJson(id, "Провайдер " + std::to_string(i), "", "₽" + std::to_string(100 + i),
                                              FakeJson::array({comparisonTariffJson("t1", "Месяц", "₽100")}),
                                              {"Страна " + std::to_string(i)}));
    }
    loadCatalogue({{"providers", entries}});
    openWizard();
    goToRegions();
    ASSERT_EQ(wizard->regionChips()->count(), 24);
    EXPECT_EQ(wizard->regionChips()->chip(23)->text(), QStringLiteral("Страна 23"));

    click(wizard->regionChips()->chip(2));
    click(wizard->regionChips()->chip(5));
    // The second press on chip 5 takes its choice back, which leaves 2 and 7.
    click(wizard->regionChips()->chip(5));
    click(wizard->regionChips()->chip(7));
    EXPECT_EQ(wizard->model().answers().regions, QSet<QString>({"Страна 2", "Страна 7"}));

    // The results replace the steps without a slide to finish, so a plain click is enough.
    click(wizard->primaryButton());
    ASSERT_TRUE(wizard->showsResults());
    EXPECT_EQ(wizard->header()->titleLabel()->plainText(), QStringLiteral("Ваш топ-3"));
    EXPECT_EQ(wizard->header()->subtitleLabel()->plainText(), QStringLiteral("По ответам мастера"));
    // p2 and p7 have the chosen countries. p0 has neither, yet it fills the third place: a region
    // moves a provider up but does not shut out the others.
    EXPECT_EQ(resultIds(), QStringList({"#1 p2", "#2 p7", "#3 p0"})) << "the region matches rank first";

    // Back leaves the results for the last question, neither closing the wizard nor starting it
    // again. The chips are then read from the widgets to show that the selection is still drawn.
    click(wizard->findChild<QWidget *>(QStringLiteral("comparisonPageBack")));
    EXPECT_FALSE(wizard->showsResults());
    EXPECT_EQ(frame(), QStringLiteral("Подбор VPN / Шаг 5 из 5 / Показать топ-3"));
    EXPECT_TRUE(wizard->pages()->page(4)->isVisible());
    EXPECT_EQ(selectedChips(), QStringList({"Страна 2", "Страна 7"}));
}

TEST_F(VpnPickerWizardScreenTest, BudgetHintFollowsTheBudgetAndTheCatalogue) {
    loadCatalogue();
    openWizard();
    // Three presses reach index 3, the budget step.
    for (int i = 0; i < 3; ++i)
        next();
    EXPECT_TRUE(wizard->budgetHint()->isVisible());
    EXPECT_EQ(wizard->budgetHint()->plainText(), QStringLiteral("Ориентир по каталогу: от ~300 ₽/мес"));
    // Lowering the budget from its opening value changes the hint from 300 to 250, so the figure
    // depends on who fits the budget and not on the catalogue alone.
    wizard->budgetSlider()->setValue(300);
    EXPECT_EQ(wizard->model().answers().budget, 300);
    EXPECT_EQ(wizard->budgetHint()->plainText(), QStringLiteral("Ориентир по каталогу: от ~250 ₽/мес"));

    // Nobody at or below the budget any more: the hint goes.
    loadCatalogue(catalogDocument({comparisonEntryJson("dear", "Dear", "Европа", "₽900",
                                                       FakeJson::array({comparisonTariffJson("t1", "Месяц", "₽900")}))}));
    settle();
    // The catalogue was replaced under the open wizard. Its one provider costs ₽900 against a
    // budget still set to 300, so there is no price left to suggest.
    EXPECT_FALSE(wizard->budgetHint()->isVisible());
}

TEST_F(VpnPickerWizardScreenTest, AnEmptyCatalogueHasNoResultsAndNothingToCompare) {
    loadCatalogue({{"providers", FakeJson::array()}});
    openWizard();
    goToRegions();
    // Without providers there are no countries to offer, but the step can still be passed with
    // nothing chosen.
    EXPECT_EQ(wizard->regionChips()->count(), 0);
    click(wizard->primaryButton());
    ASSERT_TRUE(wizard->showsResults());
    // Checked first because the lines after it dereference the label.
    ASSERT_NE(wizard->noResultsLabel(), nullptr);
    EXPECT_TRUE(wizard->noResultsLabel()->isVisible());
    EXPECT_EQ(wizard->noResultsLabel()->plainText(), QStringLiteral("Нет подходящих провайдеров.\nИзмените критерии."));
    // With no results the two buttons are null and not just hidden, so code that uses these
    // getters has to check them.
    EXPECT_EQ(wizard->compareAllButton(), nullptr);
    EXPECT_EQ(wizard->checklistButton(), nullptr);
    EXPECT_TRUE(wizard->resultCards().isEmpty());
}

TEST_F(VpnPickerWizardScreenTest, CompareAllPutsTheThreeIntoTheComparisonTab) {
    loadCatalogue();
    comparison.setMode(ComparisonViewMode::tariffs);
    // The comparison starts in the other mode and with a provider outside the top three. Otherwise
    // neither the change of mode nor the replacement of the list could be seen.
    comparison.addProvider(provider(QStringLiteral("delta")));
    openWizard();
    goToRegions();
    click(wizard->primaryButton());
    ASSERT_EQ(resultIds(), QStringList({"#1 alpha", "#2 bravo", "#3 kedr"}));
    ProviderCard *first = wizard->resultCards().at(0);
    EXPECT_TRUE(first->fields().showLteBadge);
    EXPECT_FALSE(first->fields().isFavorite);
    // Tests whether a callback is set at all: the result card is given no way to switch the
    // favourite.
    EXPECT_FALSE(bool(first->fields().onFavoriteToggle));
    EXPECT_EQ(first->fields().highlights, QStringList({"В бюджете"}));

    click(wizard->compareAllButton());
    // Waited for as a condition, since the route need not be gone by the time the click returns.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    EXPECT_EQ(comparison.mode(), ComparisonViewMode::providers);
    QStringList ids;
    for (const CatalogProvider &p : comparison.providers())
        ids << p.id;
    EXPECT_EQ(ids, QStringList({"alpha", "bravo", "kedr"})) << "replacing what was compared";
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::ComparisonTab));
}

TEST_F(VpnPickerWizardScreenTest, ResultCardOpensTheProviderAndTheChecklistClosesOnlyWhenContinued) {
    loadCatalogue();
    openWizard();
    goToRegions();
    click(wizard->primaryButton());
    ASSERT_FALSE(wizard->resultCards().isEmpty());
    click(wizard->resultCards().at(1)->body());
    // Three pages now lie on the stack: the first page, the wizard and the provider's page.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 3; }));
    EXPECT_EQ(topRouteName(), QStringLiteral("/provider-detail"));
    // Takes the provider's page off again, so that the depths below speak of the wizard: 2 means
    // still open, 1 means closed.
    runTask(nav->maybePop());
    settle();

    // The case keeps its own shared pointer so it can read the count after handing the checklist
    // over.
    auto refused = std::make_shared<ScriptedChecklist>(false);
    PrePurchaseChecklist::setInstance(refused);
    click(wizard->checklistButton());
    settle();
    // Proves that the checklist was asked. Without this, a button that did nothing would also
    // leave the depth at 2.
    EXPECT_EQ(refused->shown, 1);
    EXPECT_EQ(nav->depth(), 2);

    PrePurchaseChecklist::setInstance(std::make_shared<ScriptedChecklist>(true));
    click(wizard->checklistButton());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
}

// The sliders show the chosen value at rest, and a result card shows every reason it was
// picked for (up to three), not the catalogue card's two.
TEST_F(VpnPickerWizardScreenTest, SlidersShowTheirValueAndResultCardsEveryReason) {
    loadCatalogue();
    openWizard();
    next();
    // An answer beyond the defaults gives the cards a further reason to show; the check for three
    // at the end depends on it.
    click(option(1, QStringLiteral("Да")));
    next();
    for (KitSlider *slider : {wizard->devicesSlider(), wizard->budgetSlider()}) {
        // The devices step is already open on the first pass. The budget slider lies one step
        // further, so the second pass has to move on before looking at it.
        if (slider == wizard->budgetSlider())
            next();
        else
            slider->setValue(2);
        ASSERT_TRUE(slider->isVisible());
        // The value bubble is probed with the handle released, so a bubble drawn just while
        // dragging would fail.
        EXPECT_FALSE(slider->isSliderDown());
        const QImage image = slider->grab().toImage();
        const QRectF bubble = slider->valueBubbleRect();
        // The rectangle is in widget units and the image in device pixels, so the point is scaled:
        // at a ratio of 2, x = 14 is read at pixel 28. It lies 4 units inside the left edge, at
        // mid height.
        const QPoint probe = (QPointF(bubble.left() + 4, bubble.center().y()) * image.devicePixelRatio()).toPoint();
        EXPECT_EQ(image.pixelColor(probe), host->palette().accent) << slider->objectName().toStdString();
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(slider);
        EXPECT_EQ(read->role(), QAccessible::Slider);
        EXPECT_EQ(read->text(QAccessible::Name), slider == wizard->devicesSlider() ? QStringLiteral("Число устройств")
                                                                                  : QStringLiteral("Бюджет в месяц, ₽"));
        ASSERT_NE(read->valueInterface(), nullptr);
        EXPECT_EQ(read->valueInterface()->currentValue().toInt(), slider->value()) << "the value is read beside the name";
    }
    next();
    click(wizard->primaryButton());
    ASSERT_FALSE(wizard->resultCards().isEmpty());
    // Guards the loop below against passing for nothing: if no card had more than two reasons, a
    // card that cut its list at two would go unnoticed.
    bool sawThree = false;
    for (ProviderCard *card : wizard->resultCards()) {
        QStringList shown;
        // A chip may exist and yet be hidden, so just the visible ones count as shown. Their order
        // has to match the reasons as well.
        for (auto *chip : card->findChildren<ProviderCardHighlightChip *>()) {
            if (chip->isVisible())
                shown << chip->label();
        }
        const QStringList reasons = card->fields().highlights;
        EXPECT_EQ(shown, reasons) << card->provider().id.toStdString();
        sawThree = sawThree || reasons.size() == 3;
    }
    EXPECT_TRUE(sawThree) << "the case needs a card with three reasons";
}
