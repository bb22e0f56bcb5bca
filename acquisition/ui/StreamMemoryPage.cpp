/*
 * Takes the percentage of memory a run may use and shows how many transfers would fit. An edit
 * updates Percent, and UpdateMaximum passes it with the sample size and transfer length to the
 * host's planning callback. Activation refreshes the figures that come from the wizard data and
 * the host.
 */
#include "acquisition/ui/StreamMemoryPage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/NumberFormat.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/SpinButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using platform::IDC_STATIC;

CStreamMemoryPage::CStreamMemoryPage(int templateId, CStreamPropSheet& sheet)
    : CStreamWizardPage(templateId, sheet)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0);
    auto* percent = Add<QLineEdit>(IDC_PERCENT);
    grid->addWidget(percent, 0, 1);
    m_spin = Add<platform::SpinButton>(IDC_PERCENT_SPIN);
    m_spin->SetBuddy(percent);
    grid->addWidget(m_spin, 0, 2);
    int row = 1;
    for (const int id : {IDC_FREE, IDC_MAX_TRANSFERS, IDC_TRANSFERS}) {
        grid->addWidget(Add<QLabel>(IDC_STATIC), row, 0);
        auto* e = Add<QLineEdit>(id);
        e->setReadOnly(true);
        grid->addWidget(e, row++, 1);
    }
    grid->setRowStretch(row, 1);
    OnChanged(IDC_PERCENT, [this] {
        if (!isVisible())
            return;
        // Text that is not a number, such as an emptied field, leaves Percent at its last value.
        // The limits of 1 and 99 are not applied here but in DoDataExchange.
        bool ok = false;
        const int value = Control<QLineEdit>(IDC_PERCENT)->text().toInt(&ok);
        if (ok)
            Percent = value;
        UpdateMaximum();
    });
}

void CStreamMemoryPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_PERCENT, Percent);
    DDV_MinMaxInt(dx, Percent, 1, 99);
}

bool CStreamMemoryPage::OnInitDialog()
{
    // These limits must match the DDV check above, or the spin button could offer a value that the
    // page refuses.
    m_spin->SetRange(1, 99);
    return CStreamWizardPage::OnInitDialog();
}

bool CStreamMemoryPage::OnSetActive()
{
    if (!CStreamWizardPage::OnSetActive())
        return false;
    const StreamWizardHost& host = Wizard().Host();
    Control<QLineEdit>(IDC_TRANSFERS)->setText(QString::number(Data().transfers));
    // The host's callbacks are optional; a missing one is shown as 0 bytes here and as 0 transfers
    // in UpdateMaximum.
    const std::uint64_t free = host.freeMemory ? host.freeMemory() : 0;
    Control<QLineEdit>(IDC_FREE)->setText(
        QString::fromStdString(FormatByteCount(static_cast<std::int64_t>(free))));
    UpdateMaximum();
    return true;
}

void CStreamMemoryPage::UpdateMaximum()
{
    const StreamWizardHost& host = Wizard().Host();
    const std::uint32_t fit =
        host.planStreamBuffers
            ? host.planStreamBuffers(Wizard().BitsPerSample(),
                                     static_cast<std::uint32_t>(Data().transferSamples), Percent)
            : 0;
    Control<QLineEdit>(IDC_MAX_TRANSFERS)->setText(QString::number(fit));
}
