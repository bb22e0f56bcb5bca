/*
 * Edits the cross-talk settings and keeps the sampling source, the rate list and the clock field
 * consistent with each other. LoadFrom must come before the dialog opens, because OnInitDialog
 * picks the radio button and the list entry from the loaded fields. Text fields travel through
 * DoDataExchange, while the source and the listed rate are written by click and selection handlers
 * as soon as the user acts. StoreTo then copies the fields into a config.
 */
#include "calibration/wizard/ui/CalCrossTalkConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "core/NumberFormat.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "platform/ui/DataExchange.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The rate list works in samples per second and the fields in MHz; this factor converts between
// them.
constexpr double kMHz = 1e6;

} // namespace

CCalCrossTalkConfigDlg::CCalCrossTalkConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "Sample Rate"
    RadioRow({IDC_MAX_RATE});
    RadioRow({IDC_SELECT_RATE});
    ComboRow(0, IDC_RATE);
    RadioRow({IDC_SELECT_CLOCK});
    EditRow(0, IDC_CLOCK);
    BeginRows();
    EditRow(platform::IDC_STATIC, IDC_AMPLITUDE);
    EditRow(platform::IDC_STATIC, IDC_MAX_CROSS_TALK);
    EditRow(platform::IDC_STATIC, IDC_LOWER);
    EditRow(platform::IDC_STATIC, IDC_UPPER);
    EditRow(platform::IDC_STATIC, IDC_STEP);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    // The three radio buttons on their rows are one group.
    auto* sources = new QButtonGroup(this);
    for (int id : {IDC_MAX_RATE, IDC_SELECT_RATE, IDC_SELECT_CLOCK})
        sources->addButton(Control<QRadioButton>(id));

    OnClicked(IDC_MAX_RATE, [this] { SetSource(0); });
    OnClicked(IDC_SELECT_RATE, [this] { SetSource(1); });
    OnClicked(IDC_SELECT_CLOCK, [this] { SetSource(2); });
    // Only a rate the user picks is taken; the initial selection is not.
    OnChanged(IDC_RATE, [this] {
        auto* rates = Control<QComboBox>(IDC_RATE);
        // A combo box without a selection has index -1, and its missing data would read as a rate
        // of 0. The extra role holds samples per second, so 500e6 is stored as 500.
        if (rates->currentIndex() >= 0)
            SampleRate_mhz = rates->currentData(Qt::UserRole + 1).toDouble() / kMHz;
    });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalCrossTalkConfigDlg::~CCalCrossTalkConfigDlg() = default;

// Both sides keep these frequencies in MHz, so the values are copied without conversion.
void CCalCrossTalkConfigDlg::LoadFrom(const CCalConfig& c)
{
    SamplingSource = c.SamplingSource;
    SampleRate_mhz = c.SampleRate_mhz;
    ClockFrequency_mhz = c.ClockFrequency_mhz;
    Amplitude_percent = c.CrossTalkAmplitude_percent;
    MaxCrossTalk_decibels = c.MaxCrossTalk_decibels;
    LowerFrequency_mhz = c.LowerFrequency_mhz;
    UpperFrequency_mhz = c.UpperFrequency_mhz;
    StepFrequency_mhz = c.StepFrequency_mhz;
}

void CCalCrossTalkConfigDlg::StoreTo(CCalConfig& c) const
{
    c.SamplingSource = SamplingSource;
    c.SampleRate_mhz = SampleRate_mhz;
    c.ClockFrequency_mhz = ClockFrequency_mhz;
    c.CrossTalkAmplitude_percent = Amplitude_percent;
    c.MaxCrossTalk_decibels = MaxCrossTalk_decibels;
    c.LowerFrequency_mhz = LowerFrequency_mhz;
    c.UpperFrequency_mhz = UpperFrequency_mhz;
    c.StepFrequency_mhz = StepFrequency_mhz;
}

// Covers the edit fields only. SamplingSource and SampleRate_mhz are absent because their handlers
// set them directly. Each range check directly follows the transfer of its own value; keep the
// pairs together.
void CCalCrossTalkConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_CLOCK, ClockFrequency_mhz);
    // In MHz, so the range runs from 1 Hz to 1e12 Hz. The sweep limits and the step use the same
    // bounds.
    DDV_MinMaxDouble(dx, ClockFrequency_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_AMPLITUDE, Amplitude_percent);
    DDV_MinMaxDouble(dx, Amplitude_percent, 0.0, 100.0);
    DDX_Text(dx, IDC_MAX_CROSS_TALK, MaxCrossTalk_decibels);
    // The limit is a level in decibels that cannot be positive; 0 is the loosest value accepted.
    DDV_MinMaxDouble(dx, MaxCrossTalk_decibels, -100.0, 0.0);
    DDX_Text(dx, IDC_LOWER, LowerFrequency_mhz);
    DDV_MinMaxDouble(dx, LowerFrequency_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_UPPER, UpperFrequency_mhz);
    DDV_MinMaxDouble(dx, UpperFrequency_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_STEP, StepFrequency_mhz);
    DDV_MinMaxDouble(dx, StepFrequency_mhz, 1e-6, 1e6);
}

bool CCalCrossTalkConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    ShowSource();
    // Reads SampleRate_mhz to choose the initial entry, so the fields must be loaded by now.
    FillRates();
    UpdateControls();
    return true;
}

void CCalCrossTalkConfigDlg::FillRates()
{
    // The driver's list repeats some ids; each rate is listed once, slowest first.
    std::vector<std::pair<double, kvx::sample_rate_id_t>> rates;
    for (kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        const auto hz = kvx::sample_rate_frequency(id);
        if (!hz)
            throw Tchar_exception("Sampling rate is invalid.");
        // Compares frequencies, not ids: when two ids give the same rate, the first one in the
        // driver's list is kept.
        if (std::none_of(rates.begin(), rates.end(), [&](const auto& r) { return r.first == *hz; }))
            rates.emplace_back(*hz, id);
    }
    // The search for the initial entry below relies on ascending order: the first rate that is
    // high enough is then also the smallest such rate.
    std::stable_sort(rates.begin(), rates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    auto* combo = Control<QComboBox>(IDC_RATE);
    combo->clear();
    int chosen = -1;
    for (const auto& [hz, id] : rates) {
        const int before = combo->count();
        combo->addItem(QString::fromStdString(FormatSiValue(hz, "S/s")), static_cast<int>(kvx::to_c(id)));
        // addItem returns nothing, so the grown count is the only sign that the entry went in. It
        // also guarantees that "before" is the index of the new entry.
        if (combo->count() != before + 1)
            throw Tchar_exception("Add string to combo box failed.");
        // The default user role already holds the driver's id, so the rate goes into the next
        // role, where the selection handler reads it.
        combo->setItemData(before, hz, Qt::UserRole + 1);
        // Picks the slowest rate not below the wanted one. With 100, 200 and 500 MS/s listed, a
        // wanted 150 MHz selects 200.
        if (chosen < 0 && hz >= SampleRate_mhz * kMHz)
            chosen = before;
    }
    // If every rate is too slow, the fastest is selected: a wanted 800 MHz in that example gives
    // 500. For an empty list the expression is -1, which means no selection.
    combo->setCurrentIndex(chosen >= 0 ? chosen : combo->count() - 1);
}

void CCalCrossTalkConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetCrossTalk();
}

// The radio buttons and the enabled state are not part of DoDataExchange, so they have to be
// brought in line with the reset source here.
void CCalCrossTalkConfigDlg::AfterReset()
{
    ShowSource();
    UpdateControls();
}

void CCalCrossTalkConfigDlg::ShowSource()
{
    // Sources 2 and 3 share the clock button, so 3 is clamped to index 2. The field itself keeps
    // its 3, and StoreTo writes it back unless a radio button or a reset changes it.
    CheckRadio({IDC_MAX_RATE, IDC_SELECT_RATE, IDC_SELECT_CLOCK}, std::min(SamplingSource, 2));
}

void CCalCrossTalkConfigDlg::SetSource(std::int32_t source)
{
    SamplingSource = source;
    ShowSource();
    UpdateControls();
}

void CCalCrossTalkConfigDlg::UpdateControls()
{
    // Sources 0 to 2 enable no more than the one input they use; the value in a disabled input is
    // kept.
    switch (SamplingSource) {
    case 0:
        EnableItem(IDC_RATE, false);
        EnableItem(IDC_CLOCK, false);
        break;
    case 1:
        EnableItem(IDC_RATE, true);
        EnableItem(IDC_CLOCK, false);
        break;
    case 2:
        EnableItem(IDC_RATE, false);
        EnableItem(IDC_CLOCK, true);
        break;
    default: // both keep their state
        break;
    }
}
