/*
 * Drives the checklist sheet through its real widgets: rows are clicked, the preferences are read
 * back and the sheet's yes or no is awaited. openSheet() starts the sheet's coroutine and returns
 * the widget on top of the navigator, while the Running object owned by the test later tells that
 * the sheet has closed and with which answer. The second test opens two sheets in a row, so what
 * the first one stored is what the second one must show.
 */
#include "app/orders/widgets/checkout_test_support.h"

#include "orders/purchase_caches.h"
#include "orders/widgets/pre_purchase_checklist.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"

#include <QtWidgets/QLabel>

namespace {

const QString kChecklistSheet = QString::fromLatin1(kPrePurchaseChecklistSheetName);
// The order counts: the captions collected in it are compared with a fixed list. Each key also
// forms a row's object name and its preference key.
const char *const kChecklistKeys[] = {"lte_ok", "devices_ok", "compared_two", "read_reviews"};

class PrePurchaseChecklistTest : public CheckoutScreenTest {
protected:
    static QCoro::Task<bool> showTask(QWidget *context) { co_return co_await showPrePurchaseChecklistSheet(context); }

    // Opens the sheet and waits until its stored ticks have been read.
    QWidget *openSheet(std::optional<Running<bool>> &result) {
        // The task goes into the caller's optional because the sheet is still open, and its answer
        // pending, when this function returns.
        result.emplace(showTask(page));
        if (!pumpUntil([&] { return topRouteName() == kChecklistSheet; }))
            return nullptr;
        // The route can be on top before the ticks are read. No test here turns the virtual clock
        // on, so settle() just runs twenty rounds of events.
        settle();
        return nav->currentRoute().widget;
    }
    static KitCheckBox *row(QWidget *sheet, const char *key) {
        return sheet->findChild<KitCheckBox *>(QStringLiteral("checklist_") + QString::fromLatin1(key));
    }
    static KitButton *continueButton(QWidget *sheet) { return sheet->findChild<KitButton *>(QStringLiteral("checklistContinue")); }
    // An empty result means the key was never written, which differs from a stored false.
    std::optional<bool> stored(const char *key) const {
        return prefs->values().contains(ChecklistStore::preferenceKey(QString::fromLatin1(key)))
                   ? std::optional<bool>(prefs->values().value(ChecklistStore::preferenceKey(QString::fromLatin1(key))).toBool())
                   : std::nullopt;
    }
};

} // namespace

TEST_F(PrePurchaseChecklistTest, AllFourTicksEnableContinueWhichAnswersYes) {
    std::optional<Running<bool>> result;
    QWidget *sheet = openSheet(result);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<KitLabel *>(QStringLiteral("checklistTitle"))->plainText(), QStringLiteral("Чеклист перед запросом КП"));
    QStringList texts;
    for (const char *key : kChecklistKeys) {
        ASSERT_NE(row(sheet, key), nullptr) << key;
        EXPECT_FALSE(row(sheet, key)->isChecked());
        texts << row(sheet, key)->text();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Проверил, нужен ли LTE у тарифа"), QStringLiteral("Уточнил лимит устройств"),
                                  QStringLiteral("Сравнил минимум два варианта"),
                                  QStringLiteral("Просмотрел отзывы о провайдере")}));
    // The button is checked before each click, so it must stay disabled with 0, 1, 2 and 3 ticks.
    // The stored value is read with no further pumping, so it must be there once the click
    // returns.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(continueButton(sheet)->isEnabled()) << "after " << i << " ticks";
        QTest::mouseClick(row(sheet, kChecklistKeys[i]), Qt::LeftButton);
        EXPECT_EQ(stored(kChecklistKeys[i]), std::optional<bool>(true));
    }
    EXPECT_TRUE(continueButton(sheet)->isEnabled());

    // Unticking one disables it again and stores no.
    QTest::mouseClick(row(sheet, "devices_ok"), Qt::LeftButton);
    EXPECT_FALSE(continueButton(sheet)->isEnabled());
    EXPECT_EQ(stored("devices_ok"), std::optional<bool>(false));
    // Restores the fourth tick, since the click on the button below needs it enabled.
    QTest::mouseClick(row(sheet, "devices_ok"), Qt::LeftButton);

    QTest::mouseClick(continueButton(sheet), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return result->done(); }));
    EXPECT_EQ(result->value(), std::optional<bool>(true));
}

TEST_F(PrePurchaseChecklistTest, DismissedItAnswersNoAndALaterSheetShowsTheStoredTicks) {
    std::optional<Running<bool>> first;
    QWidget *sheet = openSheet(first);
    ASSERT_NE(sheet, nullptr);
    for (const char *key : kChecklistKeys)
        QTest::mouseClick(row(sheet, key), Qt::LeftButton);
    // All four ticks are set at this point, so the answer false comes from the dismissal and not
    // from an incomplete list.
    QTest::keyClick(nav, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return first->done(); }));
    EXPECT_EQ(first->value(), std::optional<bool>(false));

    std::optional<Running<bool>> second;
    sheet = openSheet(second);
    ASSERT_NE(sheet, nullptr);
    // No row is clicked on this second sheet; its ticks can only come from the preferences.
    for (const char *key : kChecklistKeys)
        EXPECT_TRUE(row(sheet, key)->isChecked()) << key;
    EXPECT_TRUE(continueButton(sheet)->isEnabled());
    QTest::keyClick(nav, Qt::Key_Escape);
    // Lets the second coroutine end before its Running object goes out of scope.
    ASSERT_TRUE(pumpUntil([&] { return second->done(); }));
}
