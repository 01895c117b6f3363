#pragma once

#include "choosing/picker_wizard_model.h"
#include "widgets/kit/lists/kit_tiles.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class CatalogController;
class CatalogTabHeader;
class KitButton;
class KitChipGroup;
class KitIcon;
class KitLabel;
class KitLinearProgress;
class KitPageStack;
class KitSlider;
class ProviderCard;
class QStackedWidget;
class QVBoxLayout;

// One answer of the wizard's option pages: a card of radius 12 with the option's text; the row
// of the current answer is tinted with the accent and carries a check mark.
class PickerOptionRow : public KitCard {
    Q_OBJECT
public:
    explicit PickerOptionRow(const QString &label, QWidget *parent = nullptr);

    QString label() const;
    bool isSelected() const { return mSelected; }
    void setSelected(bool selected);
    KitIcon *checkMark() const { return mCheck; }

private:
    KitLabel *mLabel;
    KitIcon *mCheck;
    bool mSelected = false;
};

// The picker wizard ("Подбор VPN"): five questions, one per page, that slide sideways (280 ms,
// ease-out-cubic) only through "Далее" and the header's back button; then the three providers
// that fit the answers best. From the results the user opens a provider's page, puts all of them
// into the comparison ("Сравнить всех": the comparison tab in front) or opens the pre-purchase
// checklist. The region chips, the budget hint and the result cards follow the live catalogue.
class VpnPickerWizardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 280;

    explicit VpnPickerWizardScreen(QWidget *parent = nullptr);

    const PickerWizardModel &model() const { return mModel; }

    CatalogTabHeader *header() const { return mHeader; }
    KitLinearProgress *progressBar() const { return mProgress; }
    KitPageStack *pages() const { return mPages; }
    KitButton *primaryButton() const { return mPrimary; }
    // The option rows of page 0 (scenario) or 1 (LTE).
    QList<PickerOptionRow *> optionRows(int step) const;
    KitSlider *devicesSlider() const { return mDevices; }
    KitLabel *devicesCaption() const { return mDevicesCaption; }
    KitSlider *budgetSlider() const { return mBudget; }
    // Hidden while the catalogue gives no hint for the budget.
    KitLabel *budgetHint() const { return mBudgetHint; }
    KitChipGroup *regionChips() const { return mRegions; }

    bool showsResults() const { return mModel.showsResults(); }
    QList<ProviderCard *> resultCards() const { return mResultCards; }
    // Shown instead of the cards when nobody fits.
    KitLabel *noResultsLabel() const { return mNoResults; }
    KitButton *compareAllButton() const { return mCompareAll; }
    KitButton *checklistButton() const { return mChecklist; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildQuestionPage(int step);
    QWidget *buildOptionsPage(int step);
    QWidget *buildDevicesPage();
    QWidget *buildBudgetPage();
    QWidget *buildRegionPage();
    void bindCatalog();
    CatalogProviderList catalogue() const;

    void next();
    void nextStep();
    void focusShownStep();
    void back();
    void backStep();
    void compareAll();
    void openChecklist();
    void setAnswers(PickerAnswers answers);
    void refreshFrame();
    void refreshOptions();
    void refreshBudgetHint();
    void rebuildRegionChips();
    void rebuildResults();

    PickerWizardModel mModel;
    QPointer<CatalogController> mCatalog;
    QMetaObject::Connection mCatalogConnection;

    CatalogTabHeader *mHeader;
    QStackedWidget *mBody;
    QWidget *mQuestions;
    KitLinearProgress *mProgress;
    KitPageStack *mPages;
    KitButton *mPrimary;
    QList<PickerOptionRow *> mScenarioRows;
    QList<PickerOptionRow *> mLteRows;
    KitSlider *mDevices = nullptr;
    KitLabel *mDevicesCaption = nullptr;
    KitSlider *mBudget = nullptr;
    KitLabel *mBudgetHint = nullptr;
    QVBoxLayout *mRegionBox = nullptr;
    KitChipGroup *mRegions = nullptr;

    QWidget *mResultsHost;
    QVBoxLayout *mResultsBox;
    QWidget *mResults = nullptr;
    QList<ProviderCard *> mResultCards;
    KitLabel *mNoResults = nullptr;
    KitButton *mCompareAll = nullptr;
    KitButton *mChecklist = nullptr;
};
