/*
 * Turns a typed number, a K or M unit and a transfer count into samples per transfer and the byte
 * total of a whole acquisition. Edits to the numbers, a change of unit and a new channel count
 * lead to ShowTotals, which recomputes BytesPerAcquisition and refreshes the read-only boxes once
 * the controls exist. SamplesPerTransfer is different: OnKillActive stores it after the limit
 * check, so it lags behind the typed value until the page is left successfully.
 */
#include "tools/bench/ui/BbmOptionsPage.h"

#include "acquisition/StreamGeometry.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"
#include "tools/bench/ui/OnNumberTyped.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <climits>

using platform::IDC_STATIC;

CBbmOptionsPage::CBbmOptionsPage() : platform::PropertyPage(IDD)
{
    auto* grid = new QGridLayout(this);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0);
    auto* samples = Add<QLineEdit>(IDC_SAMPLES);
    grid->addWidget(samples, 0, 1);
    m_samplesSpin = Add<platform::SpinButton>(IDC_SAMPLES_SPIN);
    m_samplesSpin->SetBuddy(samples);
    grid->addWidget(m_samplesSpin, 0, 2);
    grid->addWidget(Add<QComboBox>(IDC_UNIT), 0, 3);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0);
    auto* transfers = Add<QLineEdit>(IDC_TRANSFERS);
    grid->addWidget(transfers, 1, 1);
    m_transfersSpin = Add<platform::SpinButton>(IDC_TRANSFERS_SPIN);
    m_transfersSpin->SetBuddy(transfers);
    grid->addWidget(m_transfersSpin, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0);
    auto* total = Add<QLineEdit>(IDC_TOTAL_SAMPLES);
    total->setReadOnly(true);
    grid->addWidget(total, 2, 1);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 3, 0);
    auto* channels = Add<QLineEdit>(IDC_CHANNELS);
    channels->setReadOnly(true);
    grid->addWidget(channels, 3, 1);
    grid->addWidget(Add<QPushButton>(IDC_CONFIGURE_INPUT), 3, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 4, 0);
    auto* bytes = Add<QLineEdit>(IDC_TOTAL_BYTES);
    bytes->setReadOnly(true);
    grid->addWidget(bytes, 4, 1);
    grid->setRowStretch(5, 1);

    OnNumberTyped(*this, IDC_SAMPLES, SamplesValue, [this] { ShowTotals(); });
    // Qt selects index 0 when the first item enters an empty combo box, as happens in
    // OnInitDialog. Without the visibility check, a change signalled while the page is hidden
    // would replace the preset UnitIndex, which is 1 (M) by default.
    OnChanged(IDC_UNIT, [this] {
        if (!isVisible())
            return;
        UnitIndex = Control<QComboBox>(IDC_UNIT)->currentIndex();
        ShowTotals();
    });
    OnNumberTyped(*this, IDC_TRANSFERS, TransfersPerAcquisition, [this] { ShowTotals(); });
    OnClicked(IDC_CONFIGURE_INPUT, [this] {
        if (configureInput)
            configureInput();
        // Counts after the callback has returned, so channels changed in the modal dialog are
        // included; it also runs when no callback is set.
        Recount();
    });
}

CBbmOptionsPage::~CBbmOptionsPage() = default;

void CBbmOptionsPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_CBIndex(dx, IDC_UNIT, UnitIndex);
    DDX_Text(dx, IDC_SAMPLES, SamplesValue);
    // Bounds the number alone, without its unit. 10000 with K passes here, yet makes 10,240,000
    // samples, which OnKillActive refuses under the default maximum of 8,388,608.
    DDV_MinMaxInt(dx, SamplesValue, 1, 10000);
    DDX_Text(dx, IDC_TRANSFERS, TransfersPerAcquisition);
    DDV_MinMaxInt(dx, TransfersPerAcquisition, 1, INT_MAX);
}

bool CBbmOptionsPage::OnInitDialog()
{
    // 8192 in K units is 8,388,608 samples, the default maximum per transfer.
    m_samplesSpin->SetRange(1, 8192);
    m_transfersSpin->SetRange(1, INT_MAX);
    auto* unit = Control<QComboBox>(IDC_UNIT);
    unit->clear();
    // The order matters: the combo index is stored as UnitIndex, and UnitSamples reads 0 as K and
    // 1 as M.
    unit->addItem(QString::fromStdString(LoadResString(sid::UnitKilo)));
    unit->addItem(QString::fromStdString(LoadResString(sid::UnitMega)));
    platform::PropertyPage::OnInitDialog();
    Recount();
    return true;
}

bool CBbmOptionsPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    return true;
}

std::int64_t CBbmOptionsPage::TypedSamplesPerTransfer() const
{
    // Widened before multiplying, since 10000 M is 10,485,760,000 samples, too many for 32 bits.
    return static_cast<std::int64_t>(SamplesValue) * UnitSamples(UnitIndex);
}

void CBbmOptionsPage::Recount()
{
    EnabledChannels = EnabledChannelCount(CConfig::Instance());
    if (IsCreated())
        Control<QLineEdit>(IDC_CHANNELS)->setText(QString::number(EnabledChannels));
    ShowTotals();
}

void CBbmOptionsPage::ShowTotals()
{
    const std::int64_t samples = TypedSamplesPerTransfer();
    // Computed ahead of the creation check, so the field is current even when there are no
    // controls to show it. With the defaults, 1 M times 100 transfers, the sample box shows the
    // count 104,857,600.
    BytesPerAcquisition =
        StreamBytesPerTransfer(EnabledChannels, 1, samples, 0, BytesPerSample) * TransfersPerAcquisition;
    if (!IsCreated())
        return;
    Control<QLineEdit>(IDC_TOTAL_SAMPLES)
        ->setText(QString::fromStdString(FormatByteCount(samples * TransfersPerAcquisition)));
    Control<QLineEdit>(IDC_TOTAL_BYTES)
        ->setText(QString::fromStdString(FormatByteCount(BytesPerAcquisition)));
}

bool CBbmOptionsPage::OnKillActive()
{
    // If the base class refuses, the limits are not tested and SamplesPerTransfer keeps its former
    // value.
    if (!platform::PropertyPage::OnKillActive())
        return false;
    const std::int64_t samples = TypedSamplesPerTransfer();
    // Both limits are inclusive. With the defaults, 1 K (1024) and 8 M (8,388,608) are accepted,
    // while 9 M (9,437,184) is refused.
    if (samples < MinSamplesPerTransfer || samples > MaxSamplesPerTransfer) {
        const std::string unit = LoadResString(UnitIndex == 1 ? sid::UnitMega : sid::UnitKilo);
        // The upper limit is given in the chosen unit, rounded down: 8,388,608 reads as 8 for M or
        // 8192 for K.
        platform::AfxMessageBox(
            FormatResString(sid::InvalidSamplesPerTransfer, 1u,
                            static_cast<unsigned long>(MaxSamplesPerTransfer / UnitSamples(UnitIndex)), unit),
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        if (QWidget* edit = Item(IDC_SAMPLES))
            edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The narrowing loses nothing, because the value has just been held to a maximum that is
    // itself a 32-bit integer.
    SamplesPerTransfer = static_cast<std::int32_t>(samples);
    ShowTotals();
    return true;
}
