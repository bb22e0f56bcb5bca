/*
 * Lets the user enter the samples per transfer, as a count in K or M, and the number of transfers.
 * SamplesPerTransfer holds the exact value, while Count is only its whole number of units for
 * display, so the two may differ after a sector fix. Edits go through CountEdited or the transfers
 * handler to UpdateTotal, which shows the total and copies the results into the wizard's shared
 * data. OnKillActive makes the final check before the page is left.
 */
#include "acquisition/ui/StreamSinglePage.h"

#include "acquisition/ui/StreamPropSheet.h"
#include "acquisition/ui/StreamWizardData.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using platform::IDC_STATIC;

CStreamSinglePage::CStreamSinglePage(int templateId, CStreamPropSheet& sheet, const Ids& ids)
    : CStreamWizardPage(templateId, sheet), m_ids(ids)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0);
    auto* count = Add<QLineEdit>(ids.count);
    grid->addWidget(count, 0, 1);
    m_countSpin = Add<platform::SpinButton>(ids.countSpin);
    m_countSpin->SetBuddy(count);
    grid->addWidget(m_countSpin, 0, 2);
    grid->addWidget(Add<QComboBox>(ids.unit), 0, 3);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0);
    auto* transfers = Add<QLineEdit>(ids.transfers);
    grid->addWidget(transfers, 1, 1);
    m_transfersSpin = Add<platform::SpinButton>(ids.transfersSpin);
    m_transfersSpin->SetBuddy(transfers);
    grid->addWidget(m_transfersSpin, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0);
    auto* total = Add<QLineEdit>(ids.total);
    total->setReadOnly(true);
    grid->addWidget(total, 2, 1);
    grid->setRowStretch(3, 1);

    // Ignored while the page is hidden, so that filling the field does not replace an exact sample
    // count with a rounded one.
    OnChanged(ids.count, [this] {
        if (isVisible())
            CountEdited();
    });
    // The typed count stays and the samples are rescaled: 4 means 4096 samples in K and 4194304 in
    // M.
    OnChanged(ids.unit, [this] {
        Unit = Control<QComboBox>(m_ids.unit)->currentIndex();
        CountEdited();
    });
    OnChanged(ids.transfers, [this] {
        if (!isVisible())
            return;
        bool ok = false;
        const int value = Control<QLineEdit>(m_ids.transfers)->text().toInt(&ok);
        // Text that is no number, such as an emptied field, keeps the last valid value.
        if (ok)
            TransfersPerAcquisition = value;
        UpdateTotal();
    });
}

void CStreamSinglePage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, m_ids.count, Count);
    // Only the range of the number itself is checked here; whether it suits the board in the
    // chosen unit is left to OnKillActive.
    DDV_MinMaxInt(dx, Count, 1, 65536);
    DDX_CBIndex(dx, m_ids.unit, Unit);
    DDX_Text(dx, m_ids.transfers, TransfersPerAcquisition);
    DDV_MinMaxInt(dx, TransfersPerAcquisition, 1, 0x7FFFFFFE);
}

bool CStreamSinglePage::OnInitDialog()
{
    auto* unit = Control<QComboBox>(m_ids.unit);
    unit->clear();
    // The order matters: the index is used as Unit, so K must be 0 and M must be 1.
    unit->addItem(QString::fromStdString(LoadResString(sid::UnitKilo)));
    unit->addItem(QString::fromStdString(LoadResString(sid::UnitMega)));
    m_countSpin->SetRange(1, 65536);
    m_transfersSpin->SetRange(1, 0x7FFFFFFE);
    // The shift divides by the unit and drops the remainder: 5000 samples in K show as 4. It is
    // done before the base call so that Count is ready for it.
    Count = static_cast<std::int32_t>(SamplesPerTransfer >> (Unit == 1 ? 20 : 10));
    CStreamWizardPage::OnInitDialog();
    UpdateTotal();
    return true;
}

void CStreamSinglePage::ShowSamplesPerTransfer()
{
    Count = static_cast<std::int32_t>(SamplesPerTransfer >> (Unit == 1 ? 20 : 10));
    if (IsCreated()) {
        // Without the blocker, setText could reach CountEdited, which would round the samples to
        // whole units: 1049600 in M shows as 1 and would turn into 1048576.
        NotifyBlocker blocker(*this);
        Control<QLineEdit>(m_ids.count)->setText(QString::number(Count));
    }
    UpdateTotal();
}

void CStreamSinglePage::CountEdited()
{
    bool ok = false;
    const long long count = Control<QLineEdit>(m_ids.count)->text().toLongLong(&ok);
    if (ok) {
        Count = static_cast<std::int32_t>(count);
        // No upper limit is applied while typing; OnKillActive compares the result with
        // MaxSamplesPerTransfer.
        SamplesPerTransfer = count * UnitSamples(Unit);
    }
    UpdateTotal();
}

// Uses decimal steps, unlike the binary K and M of the input field, so 1048576 reads "1.049 M".
// The comparisons are strict: 1000 stays "1000" and 1000000 reads "1000 K".
std::string CStreamSinglePage::TotalText(std::int64_t value)
{
    const double v = static_cast<double>(value);
    if (v > 1e12)
        return platform::Format("%.4lf T", v / 1e12);
    if (v > 1e9)
        return platform::Format("%.4g G", v / 1e9);
    if (v > 1e6)
        return platform::Format("%.4g M", v / 1e6);
    if (v > 1e3)
        return platform::Format("%.4g K", v / 1e3);
    return platform::Format("%lld", static_cast<long long>(value));
}

void CStreamSinglePage::UpdateTotal()
{
    const std::int64_t total = SamplesPerTransfer * static_cast<std::int64_t>(TransfersPerAcquisition);
    // The field is written only once the controls exist; the shared data below is updated either
    // way.
    if (IsCreated())
        Control<QLineEdit>(m_ids.total)->setText(QString::fromStdString(TotalText(total)));
    StreamWizardData& data = Data();
    data.totalSamples = total;
    data.transferSamples = static_cast<std::int32_t>(SamplesPerTransfer);
    data.transfers = TransfersPerAcquisition;
}

bool CStreamSinglePage::OnKillActive()
{
    if (!CStreamWizardPage::OnKillActive())
        return false;
    // A count the user left alone keeps the exact samples per transfer (a sector fix may have
    // made it no whole number of units).
    if (Count != (SamplesPerTransfer >> (Unit == 1 ? 20 : 10)))
        SamplesPerTransfer = static_cast<std::int64_t>(Count) * UnitSamples(Unit);
    // Staying on the page is the only outcome here. The message gives the limit in the chosen
    // unit: 0x800000 samples are 8 in M or 8192 in K.
    if (Count <= 0 || SamplesPerTransfer > MaxSamplesPerTransfer) {
        const std::string unit = LoadResString(Unit == 1 ? sid::UnitMega : sid::UnitKilo);
        platform::AfxMessageBox(
            FormatResString(sid::InvalidSamplesPerTransfer, 1u,
                            static_cast<unsigned long>(MaxSamplesPerTransfer / UnitSamples(Unit)), unit),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        FocusControl(m_ids.count);
        return false;
    }
    UpdateTotal();
    return true;
}
