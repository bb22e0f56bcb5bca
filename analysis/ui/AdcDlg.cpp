/*
 * Runs a spectrum analysis on one selected channel and lists the resulting figures as rows of name
 * and value. Opening the dialog fills the channel list, which sets Channel, and then analyses it;
 * choosing another channel or pressing Apply analyses again. The leakage and harmonic settings
 * live in members that the analysis reads, while edits stay in the boxes until a data exchange
 * copies them over. m_used keeps the settings of the latest analysis, and Apply is enabled while
 * the boxes differ from them.
 */
#include "analysis/ui/AdcDlg.h"

#include "dsp/SpectrumAnalysis.h"
#include "analysis/ui/IAdcDlgHost.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"
#include "resources/CommandIds.h"
#include "resources/MenuResources.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

namespace {

// Shared by the exchange checks and the spin buttons, so both accept the same values.
constexpr int kLeakageLimit = 16384;
constexpr int kHarmonicLimit = 16;

// Channel numbers run through inputs, then math, then references: 0 gives "Ch 1", kFirstMath gives
// "Math A" and kFirstReference gives "Ref R".
std::string ChannelName(int channel)
{
    if (channel < CAdcDlg::kFirstMath)
        return platform::Format("Ch %d", channel + 1);
    if (channel < CAdcDlg::kFirstReference)
        return platform::Format("Math %c", static_cast<char>('A' + channel - CAdcDlg::kFirstMath));
    return platform::Format("Ref %c", static_cast<char>('R' + channel - CAdcDlg::kFirstReference));
}

// unit is a printf format that takes the level, not a bare suffix: "%.4g dBFS" with -1.02345 gives
// "-1.023 dBFS".
std::string AtLevel(double frequency, double level, const char* unit, bool plusSign = false)
{
    return FormatSiValue(frequency, "Hz", plusSign) + " @ " + platform::Format(unit, level);
}

} // namespace

CAdcDlg::CAdcDlg(IAdcDlgHost& host, QWidget* parent) : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    auto* data = Add<QGroupBox>(platform::IDC_STATIC); // "Data"
    auto* dataGrid = new QGridLayout(data);
    dataGrid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Channel"
    dataGrid->addWidget(Add<QComboBox>(IDC_CHANNEL), 0, 1);
    auto* list = Add<QTreeWidget>(IDC_RESULTS);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(2);
    dataGrid->addWidget(list, 1, 0, 1, 2);
    top->addWidget(data);

    auto* options = Add<QGroupBox>(platform::IDC_STATIC); // "Options"
    auto* grid = new QGridLayout(options);
    const struct
    {
        int edit;
        int spin;
    } fields[] = {{IDC_DC_LEAKAGE, IDC_DC_LEAKAGE_SPIN},
                  {IDC_FUNDAMENTAL_LEAKAGE, IDC_FUNDAMENTAL_LEAKAGE_SPIN},
                  {IDC_HARMONIC_LEAKAGE, IDC_HARMONIC_LEAKAGE_SPIN},
                  {IDC_MAX_HARMONICS, IDC_MAX_HARMONICS_SPIN}};
    int row = 0;
    for (const auto& field : fields) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* edit = Add<QLineEdit>(field.edit);
        grid->addWidget(edit, row, 1);
        auto* spin = Add<platform::SpinButton>(field.spin);
        spin->SetBuddy(edit);
        grid->addWidget(spin, row, 2);
        ++row;
        // Changes made while the dialog is hidden are ignored here; OnInitDialog sets the Apply
        // state itself once m_used is filled.
        OnChanged(field.edit, [this] {
            if (isVisible())
                UpdateApply();
        });
    }
    top->addWidget(options);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    OnChanged(IDC_CHANNEL, [this] { OnChannelChange(); });
    OnClicked(IDC_APPLY, [this] { OnApply(); });
    // The key table's F9 closes the dialog as Cancel, after the current event.
    OnClicked(static_cast<int>(cmd::SpectrumInformationClose), [this] {
        QMetaObject::invokeMethod(
            this, [this] { OnCommand(platform::IDCANCEL); }, Qt::QueuedConnection);
    });
}

CAdcDlg::~CAdcDlg() = default;

void CAdcDlg::DoDataExchange(platform::DataExchange& dx)
{
    // Each value is checked right after its own exchange. A harmonic limit of 17, for instance,
    // lies outside 0..16.
    DDX_Text(dx, IDC_DC_LEAKAGE, DcLeakageBins);
    DDV_MinMaxInt(dx, DcLeakageBins, 0, kLeakageLimit);
    DDX_Text(dx, IDC_FUNDAMENTAL_LEAKAGE, FundamentalLeakageBins);
    DDV_MinMaxInt(dx, FundamentalLeakageBins, 0, kLeakageLimit);
    DDX_Text(dx, IDC_HARMONIC_LEAKAGE, HarmonicLeakageBins);
    DDV_MinMaxInt(dx, HarmonicLeakageBins, 0, kLeakageLimit);
    DDX_Text(dx, IDC_MAX_HARMONICS, MaxHarmonicOrder);
    DDV_MinMaxInt(dx, MaxHarmonicOrder, 0, kHarmonicLimit);
}

bool CAdcDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    // Must come before Analyze, which works on the Channel chosen here.
    FillChannels();

    auto* list = Control<QTreeWidget>(IDC_RESULTS);
    list->setHeaderLabels({"Parameter", "Value"});
    const int half = list->viewport()->width() / 2;
    list->setColumnWidth(0, half);
    // The extra pixel makes up for the halving of an odd width: 301 splits into 150 and 151.
    list->setColumnWidth(1, half + 1);

    Control<platform::SpinButton>(IDC_DC_LEAKAGE_SPIN)->SetRange(0, kLeakageLimit);
    Control<platform::SpinButton>(IDC_FUNDAMENTAL_LEAKAGE_SPIN)->SetRange(0, kLeakageLimit);
    Control<platform::SpinButton>(IDC_HARMONIC_LEAKAGE_SPIN)->SetRange(0, kLeakageLimit);
    Control<platform::SpinButton>(IDC_MAX_HARMONICS_SPIN)->SetRange(0, kHarmonicLimit);

    // The key table is read before the controls see a key.
    installEventFilter(this);
    // Qt sends a key to the focused widget, so a filter on the dialog alone would miss keys typed
    // into its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // Fills m_used, which UpdateApply then compares with the boxes.
    Analyze();
    UpdateApply();
    return true;
}

bool CAdcDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const platform::Accelerator& accel : AcceleratorResource(kAdcAcceleratorTable)) {
            // The comparison includes the modifiers, so a key pressed with an additional Ctrl does
            // not match its plain entry. Returning true keeps the matched key from the control.
            if (platform::AcceleratorKeys(accel) == pressed) {
                OnCommand(static_cast<int>(accel.cmd));
                return true;
            }
        }
    }
    return CHtmlHelpDialog::eventFilter(watched, event);
}

void CAdcDlg::FillChannels()
{
    auto* combo = Control<QComboBox>(IDC_CHANNEL);
    // Clearing the combo and adding items change its current index; blocked signals keep that from
    // starting an analysis through OnChannelChange.
    QSignalBlocker block(combo);
    combo->clear();
    // Without captured data only the reference channels have something to analyse.
    const int first = m_host.HaveCapturedData() ? 0 : kFirstReference;
    int preferredIndex = -1;
    for (int channel = first; channel < kChannelCount; ++channel) {
        if (!m_host.IsChannelEnabled(channel))
            continue;
        // The position in the list differs from the channel number once channels are skipped: with
        // channels 0 and 2 enabled, channel 2 sits at index 1. The number is therefore stored as
        // item data.
        if (channel == PreferredChannel)
            preferredIndex = combo->count();
        combo->addItem(QString::fromStdString(ChannelName(channel)), channel);
    }
    // With no channel to offer, Channel keeps its earlier value.
    if (combo->count() == 0)
        return;
    const int index = preferredIndex >= 0 ? preferredIndex : 0;
    combo->setCurrentIndex(index);
    // Set directly, since the blocked signals do not report the new selection.
    Channel = combo->itemData(index).toInt();
}

// Gives the channel number stored with the current item, or -1 without a selection, which Analyze
// logs and rejects.
int CAdcDlg::SelectedChannel() const
{
    const auto* combo = Control<QComboBox>(IDC_CHANNEL);
    const int index = combo->currentIndex();
    return index < 0 ? -1 : combo->itemData(index).toInt();
}

void CAdcDlg::Analyze()
{
    auto* list = Control<QTreeWidget>(IDC_RESULTS);
    list->clear();
    // Recorded before the early returns, so settings that gave no result still count as applied
    // and Apply does not stay enabled for them.
    m_used[0] = DcLeakageBins;
    m_used[1] = FundamentalLeakageBins;
    m_used[2] = HarmonicLeakageBins;
    m_used[3] = MaxHarmonicOrder;
    if (Channel < 0 || Channel >= kChannelCount) {
        LogPrintf("[502] Invalid channel - %d", Channel);
        return;
    }
    std::uint32_t samples = 0;
    double sampleRate = 0;
    const CFFT* spectrum = m_host.ChannelSpectrum(Channel, samples, sampleRate);
    // The list has already been cleared, so a channel without a spectrum shows no rows rather than
    // those of the previous channel.
    if (!spectrum)
        return;
    CSpectrumAnalysis analysis;
    if (!analysis.Analyze(*spectrum, samples, sampleRate, DcLeakageBins, FundamentalLeakageBins,
                          HarmonicLeakageBins, MaxHarmonicOrder, kPhaseNoisePoints))
        return;

    // Rows are collected first and inserted in one call, after which the tree owns the items.
    QList<QTreeWidgetItem*> rows;
    const auto add = [&rows](const std::string& name, const std::string& value) {
        rows.append(new QTreeWidgetItem({QString::fromStdString(name), QString::fromStdString(value)}));
    };
    int order = 0;
    double frequency = 0;
    double level = 0;
    // The three variables are reused by the getters below; a getter that returns false gets no
    // row.
    for (int i = 0; i < analysis.GetComponentCount(); ++i) {
        if (!analysis.GetComponent(i, order, frequency, level))
            continue;
        // Order 1 is stated relative to full scale, the other orders relative to the carrier.
        if (order == 1)
            add("Fundamental", AtLevel(frequency, level, "%.4g dBFS"));
        else
            add(platform::Format("Harmonic %d", order), AtLevel(frequency, level, "%.4g dBc"));
    }
    if (analysis.GetMaxSpur(frequency, level))
        add("Worst spur", AtLevel(frequency, level, "%.4g dBc"));
    if (analysis.GetSfdr(level))
        add("SFDR", platform::Format("%.4g dBc", level));
    if (analysis.GetThd(level))
        add("THD", platform::Format("%.4g dBc", level));
    if (analysis.GetSnr(level))
        add("SNR", platform::Format("%.4g dB", level));
    if (analysis.GetSnrFs(level))
        add("SNRFS", platform::Format("%.4g dBFS", level));
    if (analysis.GetSinad(level))
        add("SINAD", platform::Format("%.4g dB", level));
    if (analysis.GetEnob(level))
        add("ENOB", platform::Format("%.2lf", level));
    if (analysis.GetNoiseFloor(level))
        add("Average noise", platform::Format("%.4g dBFS", level));
    add("Bin width", FormatSiValue(analysis.GetBinWidth(), "Hz"));
    // The number follows the point's index, so if the second point has no value the rows read 1
    // and 3.
    for (int i = 0; i < analysis.GetPhaseNoiseCount(); ++i)
        if (analysis.GetPhaseNoise(i, frequency, level))
            add(platform::Format("Phase noise %d", i + 1), AtLevel(frequency, level, "%.4g dBc", true));
    list->addTopLevelItems(rows);
}

void CAdcDlg::OnChannelChange()
{
    const int channel = SelectedChannel();
    // Selecting the same channel again does not repeat the analysis. A new one is analysed with
    // the member settings, so edits not yet applied stay pending and Apply keeps its state.
    if (channel == Channel)
        return;
    Channel = channel;
    Analyze();
}

void CAdcDlg::UpdateApply()
{
    // Reads the box text directly, without the range checks of DoDataExchange, so it can run while
    // a number is being typed. Empty text counts as 0 and matches a used value of 0.
    const auto differs = [this](int id, std::int32_t used) {
        return std::atoi(ItemText(id).c_str()) != used;
    };
    EnableItem(IDC_APPLY, differs(IDC_DC_LEAKAGE, m_used[0]) || differs(IDC_FUNDAMENTAL_LEAKAGE, m_used[1]) ||
                              differs(IDC_HARMONIC_LEAKAGE, m_used[2]) ||
                              differs(IDC_MAX_HARMONICS, m_used[3]));
}

void CAdcDlg::OnApply()
{
    // If the exchange fails, the shown results and the Apply state stay as they are.
    if (!UpdateData(true))
        return;
    Channel = SelectedChannel();
    Analyze();
    // The boxes have just been copied into the members and analysed, so nothing is pending.
    EnableItem(IDC_APPLY, false);
    // Apply may hold the focus and has just been disabled, so the focus moves to OK where that
    // button exists.
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
}
