/*
 * Edits the trigger delay, trigger position and sample clock through a dialog that works on its
 * own copies of the settings. Refresh loads them from the master record and reads what the board
 * supports; the handlers change them and call UpdateControls, which enables the fields and sets
 * Apply by IsModified. Apply reads the fields back, refuses bad values before storing any setting,
 * then gives the open boards the same values, rearms them and has the host redraw. DelaySamples
 * holds the delay in samples whichever unit is shown. Refresh and the setters block notifications
 * so that handlers do not react to half-loaded fields.
 */
#include "mainwnd/HorizontalDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/WindowPosition.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardCapabilities.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/IToolWindowHost.h"
#include "platform/Format.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Row of the delay-unit combo that means samples. Another row is treated as seconds throughout
// this code.
constexpr int kUnitSamples = 1;
// Upper limit in nanoseconds of both clock durations. The spin ranges and the check in
// DoDataExchange use the same constant so that they cannot disagree.
constexpr std::uint32_t kMaxClockNs = 81915;

CBoardSystem* System()
{
    // Null while no board system is open, so callers test the result before they use it.
    return CGlobal::Instance().m_boardSystem.get();
}

CBoard* MasterBoard()
{
    CBoardSystem* system = System();
    return system ? system->GetMasterBoard() : nullptr;
}

// The master board's settings block: the open system's, else the first board's.
CBoardConfig& MasterRecord()
{
    CBoardSystem* system = System();
    // A missing system and a system without a master record both end at the first configuration
    // entry, so callers get a usable reference in either case.
    if (CBoardConfig* record = system ? system->GetMasterRecord() : nullptr)
        return *record;
    return CConfig::Instance().Boards[0];
}

// The leading number of an edit's text (0 when there is none).
double NumberOf(const std::string& text)
{
    return platform::ParseDouble(text.substr(0, 80));
}

} // namespace

CHorizontalDlg::CHorizontalDlg(IToolWindowHost* host, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    using platform::IDC_STATIC;
    auto* top = new QVBoxLayout(this);
    auto* trigger = Add<QGroupBox>(IDC_STATIC); // "Trigger"
    auto* tgrid = new QGridLayout(trigger);
    tgrid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "&Trigger delay"
    tgrid->addWidget(Add<QLineEdit>(IDC_DELAY), 0, 1);
    tgrid->addWidget(Add<QComboBox>(IDC_DELAY_UNIT), 0, 2);
    tgrid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "&Position in record (%)"
    tgrid->addWidget(Add<QLineEdit>(IDC_POSITION), 1, 1);
    tgrid->addWidget(Add<platform::SpinButton>(IDC_POSITION_SPIN), 1, 2);
    tgrid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0); // "Pre-trigger samples"
    Add<QLineEdit>(IDC_PRETRIGGER)->setReadOnly(true);
    tgrid->addWidget(Item(IDC_PRETRIGGER), 2, 1);
    top->addWidget(trigger);

    auto* clock = Add<QGroupBox>(IDC_STATIC); // "Sample clock"
    auto* grid = new QGridLayout(clock);
    int row = 0;
    grid->addWidget(Add<QRadioButton>(IDC_INTERNAL), row, 0);
    grid->addWidget(Add<QRadioButton>(IDC_EXTERNAL), row++, 1);
    auto* internal = new QGroupBox(clock);
    auto* igrid = new QGridLayout(internal);
    igrid->addWidget(Add<QRadioButton>(IDC_AUTOMATIC), 0, 0, 1, 2);
    igrid->addWidget(Add<QRadioButton>(IDC_SELECT_RATE), 1, 0);
    igrid->addWidget(Add<QComboBox>(IDC_RATE), 1, 1);
    igrid->addWidget(Add<QRadioButton>(IDC_SELECT_PLL), 2, 0);
    auto* pll = Add<QLineEdit>(IDC_PLL);
    igrid->addWidget(pll, 2, 1);
    auto* pllSpin = Add<platform::SpinButton>(IDC_PLL_SPIN);
    // The PLL, decimation and level spins are tied to their edits through SetBuddy. The position
    // and clock-duration spins have no buddy; their PositionChanged signals are connected to
    // handlers further down.
    pllSpin->SetBuddy(pll);
    igrid->addWidget(pllSpin, 2, 2);
    grid->addWidget(internal, row++, 0, 1, 3);
    // Places a label, its field and an optional spin on the current grid row and then moves on. It
    // shares the row counter by reference with the code around it, so rows must be added from top
    // to bottom.
    const auto line = [&](int label, QWidget* field, platform::SpinButton* spin = nullptr) {
        grid->addWidget(Add<QLabel>(label), row, 0);
        grid->addWidget(field, row, 1);
        if (spin)
            grid->addWidget(spin, row, 2);
        ++row;
    };
    line(IDC_CLOCK_TYPE_LABEL, Add<QComboBox>(IDC_CLOCK_TYPE));
    line(IDC_EXT_MHZ_LABEL, Add<QLineEdit>(IDC_EXT_MHZ));
    auto* decimation = Add<QLineEdit>(IDC_DECIMATION);
    auto* decimationSpin = Add<platform::SpinButton>(IDC_DECIMATION_SPIN);
    decimationSpin->SetBuddy(decimation);
    line(IDC_DECIMATION_LABEL, decimation, decimationSpin);
    line(IDC_EDGE_LABEL, Add<QComboBox>(IDC_EDGE));
    auto* level = Add<QLineEdit>(IDC_LEVEL);
    auto* levelSpin = Add<platform::SpinButton>(IDC_LEVEL_SPIN);
    levelSpin->SetBuddy(level);
    line(IDC_LEVEL_LABEL, level, levelSpin);
    grid->addWidget(Add<QCheckBox>(IDC_OCT_IGNORE), row++, 0, 1, 3);
    line(IDC_GOOD_LABEL, Add<QLineEdit>(IDC_GOOD), Add<platform::SpinButton>(IDC_GOOD_SPIN));
    line(IDC_BAD_LABEL, Add<QLineEdit>(IDC_BAD), Add<platform::SpinButton>(IDC_BAD_SPIN));
    grid->addWidget(Add<QCheckBox>(IDC_DUAL_EDGE), row++, 0, 1, 3);
    top->addWidget(clock);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    // A value of -1 means leave that setting alone. Choosing the PLL passes (-1, 0, 1): Internal
    // stays, Automatic becomes 0 and PllMode 1. Choosing the external clock passes (0, -1, 0):
    // only Internal changes, and the third argument is ignored because automatic is negative. The
    // internal mode is therefore still there when the user switches back.
    const auto choose = [this](int internalFlag, int automatic, int pllMode) {
        if (internalFlag >= 0)
            Internal = internalFlag;
        if (automatic >= 0) {
            Automatic = automatic;
            PllMode = pllMode;
        }
        UpdateControls();
    };
    OnClicked(IDC_INTERNAL, [choose] { choose(1, -1, 0); });
    OnClicked(IDC_EXTERNAL, [choose] { choose(0, -1, 0); });
    OnClicked(IDC_AUTOMATIC, [choose] { choose(-1, 1, 0); });
    OnClicked(IDC_SELECT_RATE, [choose] { choose(-1, 0, 0); });
    OnClicked(IDC_SELECT_PLL, [choose] { choose(-1, 0, 1); });
    OnChanged(IDC_RATE, [this] { OnSelchangeSampleRate(); });
    OnChanged(IDC_DELAY_UNIT, [this] { OnSelchangeDelayUnit(); });
    OnChanged(IDC_CLOCK_TYPE, [this] { OnSelchangeClockType(); });
    OnChanged(IDC_EDGE, [this] { UpdateControls(); });
    OnClicked(IDC_DUAL_EDGE, [this] { UpdateControls(); });
    OnClicked(IDC_OCT_IGNORE, [this] {
        OctIgnore = Checked(IDC_OCT_IGNORE) ? 1 : 0;
        UpdateControls();
    });
    OnClicked(IDC_APPLY, [this] { Apply(); });
    for (int id : {IDC_DECIMATION, IDC_EXT_MHZ, IDC_DELAY, IDC_LEVEL, IDC_PLL, IDC_GOOD, IDC_BAD})
        OnChanged(id, [this] {
            // Text changes made while the dialog is hidden are not evaluated; Refresh calls
            // UpdateControls itself once the fields are loaded.
            if (isVisible())
                UpdateControls();
        });
    OnChanged(IDC_POSITION, [this] { OnChangePosition(); });
    connect(Control<platform::SpinButton>(IDC_POSITION_SPIN), &platform::SpinButton::PositionChanged, this,
            [this](int pos) { RunGuarded([this, pos] { OnDeltaposPosition(pos); }); });
    for (const auto [spinId, editId] :
         {std::pair{IDC_GOOD_SPIN, IDC_GOOD}, std::pair{IDC_BAD_SPIN, IDC_BAD}}) {
        auto* spin = Control<platform::SpinButton>(spinId);
        // The binding is copied into a new capture of the same name because C++17 lambdas cannot
        // capture a structured binding directly.
        connect(spin, &platform::SpinButton::PositionChanged, this,
                [this, editId = editId](int pos) { OnDeltaposClockDuration(editId, pos); });
    }
}

CHorizontalDlg::~CHorizontalDlg() = default;

QComboBox* CHorizontalDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

bool CHorizontalDlg::Checked(int id) const
{
    return Control<QAbstractButton>(id)->isChecked();
}

// Only the way the delay is shown changes, not the delay itself. At 1000000 samples per second,
// 500 samples becomes 0.000500000 when seconds are chosen.
void CHorizontalDlg::OnSelchangeDelayUnit()
{
    DelayUnit = Combo(IDC_DELAY_UNIT)->currentIndex();
    ShowDelay();
}

void CHorizontalDlg::OnSelchangeClockType()
{
    // Without a selected row the previous clock type id is kept.
    if (const CIdValue<std::string>* row = GetComboSelRow<std::string>(Combo(IDC_CLOCK_TYPE)))
        ClockTypeId = row->m_id;
    UpdateControls();
}

void CHorizontalDlg::OnDeltaposPosition(int pos)
{
    // The spin delivers whole numbers, so using it replaces a fractional percentage that was typed
    // before.
    PositionPercent = ClampTriggerPosition(pos);
    ShowPosition();
    UpdateControls();
}

// Turns the spin's absolute position into a step from the last one seen, kept in the spin's "last"
// property, and adds that step to the duration. A property not yet set reads as 0. Going from 5 to
// 3 gives -2; cast to unsigned and added, it wraps round so that a duration of 5 becomes 3.
void CHorizontalDlg::OnDeltaposClockDuration(int editId, int pos)
{
    std::uint32_t& member = editId == IDC_GOOD ? GoodClockNs : BadClockNs;
    auto* updown = Control<platform::SpinButton>(editId == IDC_GOOD ? IDC_GOOD_SPIN : IDC_BAD_SPIN);
    const int step = pos - updown->property("last").toInt();
    updown->setProperty("last", pos);
    member += static_cast<std::uint32_t>(step);
    SetItemText(editId, platform::Format("%d", static_cast<int>(member)));
}

void CHorizontalDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_EDGE, EdgePosition);
    DDX_CBIndex(dx, IDC_RATE, RatePosition);
    DDX_Text(dx, IDC_DECIMATION, Decimation);
    // Each range check comes after the exchange of the same field, so when saving it tests the
    // value just read.
    DDV_MinMaxInt(dx, Decimation, 1, 100000);
    DDX_Text(dx, IDC_EXT_MHZ, ExternalMHz);
    DDX_CBIndex(dx, IDC_DELAY_UNIT, DelayUnit);
    // ParseTriggerDelay reads the delay; its text must be a number, as every other field's.
    if (dx.m_bSaveAndValidate) {
        // The numbers read here go into locals and are dropped; the exchange serves only to check
        // the text. The type follows the unit, a whole number for samples and a fraction for
        // seconds, so DelayUnit has to be exchanged before this.
        if (DelayUnit == kUnitSamples) {
            std::int64_t samples = 0;
            DDX_Text(dx, IDC_DELAY, samples);
        } else {
            double seconds = 0.0;
            DDX_Text(dx, IDC_DELAY, seconds);
        }
    }
    DDX_Text(dx, IDC_POSITION, PositionPercent);
    DDV_MinMaxDouble(dx, PositionPercent, 0.0, 100.0);
    DDX_CBIndex(dx, IDC_CLOCK_TYPE, ClockTypePosition);
    DDX_Text(dx, IDC_LEVEL, LevelPercent);
    DDV_MinMaxInt(dx, LevelPercent, 0, 100);
    DDX_Text(dx, IDC_GOOD, GoodClockNs);
    DDV_MinMaxUInt(dx, GoodClockNs, 0, kMaxClockNs);
    DDX_Text(dx, IDC_BAD, BadClockNs);
    DDV_MinMaxUInt(dx, BadClockNs, 0, kMaxClockNs);
    DDX_Text(dx, IDC_PLL, PllMHz);
    DDV_MinMaxInt(dx, PllMHz, 1, 100000);
    DDX_Check(dx, IDC_DUAL_EDGE, DualEdge);
}

bool CHorizontalDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_PLL_SPIN)->SetRange(1, 10000);
    Control<platform::SpinButton>(IDC_DECIMATION_SPIN)->SetRange(1, 100000);
    Control<platform::SpinButton>(IDC_LEVEL_SPIN)->SetRange(0, 100);
    Control<platform::SpinButton>(IDC_GOOD_SPIN)->SetRange(0, static_cast<int>(kMaxClockNs));
    Control<platform::SpinButton>(IDC_BAD_SPIN)->SetRange(0, static_cast<int>(kMaxClockNs));
    // The clock edges are the same for each board, so this combo is filled once here. Refresh only
    // moves its selection, and depends on the rows being there.
    FillComboTexts(Combo(IDC_EDGE), CGlobal::Instance().ClockEdgeTable, EdgePosition);
    Refresh();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Converts a position in the record to a sample count, rounded down to the alignment. The mask
// works for an alignment that is a power of two. With 1000 samples, 50 percent and alignment 16,
// the 500 samples become 496. An alignment below 1 is treated as 1, which leaves the count as it
// is.
std::uint32_t CHorizontalDlg::PreTriggerSamples(double percent)
{
    const CConfig& config = CConfig::Instance();
    const double p = std::clamp(percent, 0.0, 100.0);
    auto samples = static_cast<std::uint32_t>(config.SamplesPerRecord * p / 100.0);
    const auto alignment = static_cast<std::uint32_t>(std::max(config.PreTriggerAlignment, 1));
    return samples & ~(alignment - 1);
}

// Limits a percentage to what the configuration allows and, as a side effect, sets the spin's
// range to the same limit, since the limit can change with other settings. With a maximum of
// 93.75, a position of 98 becomes 93.75 and the spin runs from 0 to 93.
double CHorizontalDlg::ClampTriggerPosition(double percent)
{
    const double maximum = CConfig::Instance().GetMaxPreTriggerPercent();
    const double x = std::clamp(percent, 0.0, 100.0);
    Control<platform::SpinButton>(IDC_POSITION_SPIN)->SetRange(0, static_cast<int>(maximum));
    return std::min(maximum, x);
}

void CHorizontalDlg::ShowPosition()
{
    SetItemText(IDC_POSITION, platform::Format("%.6lf", PositionPercent));
    SetItemText(IDC_PRETRIGGER, platform::Format("%u", PreTriggerSamples(PositionPercent)));
}

void CHorizontalDlg::ShowDelay()
{
    if (DelayUnit == kUnitSamples) {
        SetItemText(IDC_DELAY, platform::Format("%u", DelaySamples));
        return;
    }
    // Seconds depend on the rate now chosen in the dialog. A rate of 0, as with an empty external
    // frequency, shows a delay of 0 instead of dividing by zero.
    const double rate = GetSampleRate();
    SetItemText(IDC_DELAY, platform::Format("%.9lf", rate > 0.0 ? DelaySamples / rate : 0.0));
}

void CHorizontalDlg::Refresh()
{
    // Without this, each field written below could run its change handler while other members and
    // fields still hold old values.
    const NotifyBlocker quiet(*this);
    const CConfig& config = CConfig::Instance();
    const CBoardConfig& master = MasterRecord();
    DelayUnit = config.TrigDelayUnits;
    PositionPercent = ClampTriggerPosition(master.PreTrigPercent);
    DelaySamples = master.TrigDelaySamples;
    Internal = master.UseIntClockSource ? 1 : 0;
    InternalMHz = master.InternalClockMHz;
    ExternalMHz = master.ExternalClockMHz;
    Decimation = master.ExternalClockDecimation;
    LevelPercent = master.ExternalClockReferenceLevel_percent;
    EdgePosition = master.ClockEdgeListItem;
    ClockTypeId = master.ExtClockTypeId;
    GoodClockNs = master.GoodClockDuration_ns;
    BadClockNs = master.BadClockDuration_ns;
    Automatic = config.SetSampleRateFromScale ? 1 : 0;

    CBoard* board = MasterBoard();
    // Without a board these flags stay false, which disables the options that depend on them.
    m_selectableClockTypes = board && board->HasSelectableExternalClockTypes();
    m_externalLevel = board && board->SupportsExternalClockLevel();
    m_intClkPll = board && board->SupportsIntClkPll();
    m_octSupported = board && board->SupportsOctIgnoreBadClock();
    m_dualEdgeSupported = false;
    if (board) {
        try {
            // If the query throws for this board type, the flag keeps the false set above and
            // dual-edge sampling is treated as unsupported.
            m_dualEdgeSupported =
                kvu::supports_dual_edge_sampling(static_cast<kvx::board_type_t>(board->GetBoardType()),
                                                 board->GetBoardOptions(), board->GetBoardRevision());
        } catch (const std::exception&) {
        }
    }
    // A setting counts as on only if the board supports it. A record that asks for the PLL on a
    // board without one is shown with PllMode 0.
    OctIgnore = m_octSupported && master.EnableOCTIgnoreBadClock ? 1 : 0;
    PllMode = m_intClkPll && master.UseIntClkPll ? 1 : 0;
    PllMHz = static_cast<std::int32_t>(master.IntPllFreq_mhz);
    DualEdge = m_dualEdgeSupported && master.UseDualEdgeSampling ? 1 : 0;
    // IsModified compares these fields with the values as loaded, not with the record, so a
    // setting switched off for lack of support does not look like a user's change.
    m_loadedLevel = LevelPercent;
    m_loadedGood = GoodClockNs;
    m_loadedBad = BadClockNs;
    m_loadedDualEdge = DualEdge;

    // The fields have to be written before ShowDelay runs, because with an external clock
    // GetSampleRate reads the frequency and decimation from the edits.
    UpdateData(false);
    Control<QCheckBox>(IDC_OCT_IGNORE)->setChecked(OctIgnore != 0);
    Control<QRadioButton>(Internal ? IDC_INTERNAL : IDC_EXTERNAL)->setChecked(true);
    // The PLL takes precedence here: when PllMode is set its button is ticked even if Automatic is
    // set too.
    Control<QRadioButton>(PllMode ? IDC_SELECT_PLL : (Automatic ? IDC_AUTOMATIC : IDC_SELECT_RATE))
        ->setChecked(true);

    FillSampleRates();
    Combo(IDC_EDGE)->setCurrentIndex(EdgePosition);
    FillComboTexts(Combo(IDC_DELAY_UNIT), CGlobal::Instance().HorizontalUnitTable, kUnitSamples);
    Combo(IDC_DELAY_UNIT)->setCurrentIndex(DelayUnit);
    ShowDelay();
    Control<platform::SpinButton>(IDC_POSITION_SPIN)->SetPos(static_cast<int>(PositionPercent));
    FillClockTypes();
    ShowPosition();
    UpdateControls();
}

void CHorizontalDlg::FillSampleRates()
{
    CBoard* master = MasterBoard();
    if (!master)
        return;
    QComboBox* combo = Combo(IDC_RATE);
    // Filling the combo must not run OnSelchangeSampleRate, which would overwrite InternalMHz with
    // whatever row happened to be current.
    const QSignalBlocker quiet(combo);
    combo->clear();
    std::vector<kvx::sample_rate_id_t> ids = kvx::valid_sample_rate_ids();
    // Sorting by id brings duplicates together, which std::unique needs to remove them. The second
    // sort puts the rates in ascending order for the search below; an id without a frequency
    // counts as -1 and comes first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::stable_sort(ids.begin(), ids.end(), [](kvx::sample_rate_id_t a, kvx::sample_rate_id_t b) {
        return kvx::sample_rate_frequency(a).value_or(-1.0) < kvx::sample_rate_frequency(b).value_or(-1.0);
    });
    for (kvx::sample_rate_id_t id : ids) {
        const auto rateId = static_cast<std::int32_t>(kvx::to_c(id));
        if (!master->IsSampleRateIdSupported(rateId, 1))
            continue;
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        if (!hz)
            throw Tchar_exception("Sampling rate is invalid.");
        combo->addItem(QString::fromStdString(FormatSiValue(*hz, "S/s")), rateId);
    }
    // Picks the first rate that is not below the stored one, or the highest if all are below. With
    // 50, 100 and 125 MS/s on offer, a stored 110 MHz selects 125 and 200 also selects 125.
    // InternalMHz itself is not changed, and an empty list ends with index -1, no selection.
    int selected = -1;
    for (int i = 0; i < combo->count() && selected < 0; ++i)
        if (kvx::sample_rate_frequency(kvx::from_c<kvx::sample_rate_id_t>(combo->itemData(i).toInt()))
                .value_or(0.0) >= InternalMHz * 1000000.0)
            selected = i;
    combo->setCurrentIndex(selected >= 0 ? selected : combo->count() - 1);
}

void CHorizontalDlg::FillClockTypes()
{
    CBoard* master = MasterBoard();
    if (!master)
        return;
    QComboBox* combo = Combo(IDC_CLOCK_TYPE);
    const QSignalBlocker quiet(combo);
    combo->clear();
    const auto& table = CGlobal::Instance().ExtClockTypeTable;
    int remembered = -1;
    for (std::size_t r = 0; r < table.size(); ++r) {
        // Row 0 stands for boards without a choice of clock type, the later rows for boards with
        // one. If types are selectable, row 0 is skipped; if not, all rows but row 0 are. Rows for
        // which the board reports no range are then left out too, so combo positions differ from
        // table rows and the id is kept with each item.
        if ((r == 0) == m_selectableClockTypes)
            continue;
        double minimum = 0.0, maximum = 0.0;
        bool integers = false;
        if (!master->GetExtClockRangeByType(table[r].m_id, minimum, maximum, integers))
            continue;
        AddComboRow(combo, QString::fromStdString(table[r].m_value), table[r]);
        if (table[r].m_id == ClockTypeId && remembered < 0)
            remembered = combo->count() - 1;
    }
    // A stored type that is not on offer gives way to the first one, and ClockTypeId follows so
    // that it names the item shown. With an empty combo the stored id stays.
    if (combo->count() > 0) {
        combo->setCurrentIndex(remembered >= 0 ? remembered : 0);
        ClockTypePosition = combo->currentIndex();
        ClockTypeId = GetComboSelRow<std::string>(combo)->m_id;
    }
    // Taken after the selection is settled, so falling back to the first type does not count as a
    // user's change.
    m_loadedClockTypePosition = combo->currentIndex();
}

double CHorizontalDlg::GetSampleRate() const
{
    if (Internal)
        return Automatic ? CConfig::Instance().SampleRateHz : InternalMHz * 1000000.0;
    // The texts are read instead of the members so that the rate follows what is being typed. 100
    // MHz with decimation 4 gives 25 MS/s. A missing or non-positive number in either field gives
    // 0, which callers treat as an unknown rate.
    const double mhz = NumberOf(ItemText(IDC_EXT_MHZ));
    const int decimation = platform::ParseInt(ItemText(IDC_DECIMATION));
    return mhz > 0.0 && decimation > 0 ? mhz * 1000000.0 / decimation : 0.0;
}

double CHorizontalDlg::SetTriggerPosition(double percent)
{
    PositionPercent = percent;
    Control<platform::SpinButton>(IDC_POSITION_SPIN)->SetPos(static_cast<int>(percent));
    if (isVisible()) {
        // OnChangePosition would otherwise parse the text just written and replace the exact
        // position with its rounded form.
        const NotifyBlocker quiet(*this);
        ShowPosition();
    }
    return PositionPercent;
}

void CHorizontalDlg::SetTriggerDelay(std::uint32_t samples)
{
    DelaySamples = samples;
    const NotifyBlocker quiet(*this);
    if (isVisible()) {
        // The unit is switched together with the text; a number of samples under a seconds unit
        // would be read back as a different delay.
        Combo(IDC_DELAY_UNIT)->setCurrentIndex(kUnitSamples);
        DelayUnit = kUnitSamples;
        SetItemText(IDC_DELAY, platform::Format("%u", samples));
    } else {
        const double rate = GetSampleRate();
        SetItemText(IDC_DELAY, platform::Format("%.9lf", rate > 0.0 ? samples / rate : 0.0));
    }
}

void CHorizontalDlg::SyncTriggerPosition()
{
    Control<platform::SpinButton>(IDC_POSITION_SPIN)->SetPos(static_cast<int>(PositionPercent));
    if (isVisible()) {
        const NotifyBlocker quiet(*this);
        ShowPosition();
    }
}

// Reads the delay edit into DelaySamples. Seconds are multiplied by the current rate and the
// fraction of a sample is dropped: at 1000000 samples per second, 0.5 gives 500000 samples. Text
// without a leading number counts as 0. A negative delay shows a warning, leaves DelaySamples as
// it was and returns false.
bool CHorizontalDlg::ParseTriggerDelay()
{
    const std::string text = ItemText(IDC_DELAY).substr(0, 80);
    double samples = 0.0;
    if (Combo(IDC_DELAY_UNIT)->currentIndex() == kUnitSamples)
        samples = static_cast<double>(std::strtoll(text.c_str(), nullptr, 10));
    else
        samples = std::trunc(GetSampleRate() * NumberOf(text));
    if (samples < 0.0) {
        platform::AfxMessageBox("Trigger delay cannot be negative",
                                platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    // A delay beyond what 32 bits hold is the largest one.
    DelaySamples = samples >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                                           : static_cast<std::uint32_t>(samples);
    return true;
}

void CHorizontalDlg::UpdateControls()
{
    const bool internal = Internal != 0;
    for (int id : {IDC_AUTOMATIC, IDC_SELECT_RATE, IDC_SELECT_PLL})
        EnableItem(id, internal);
    EnableItem(IDC_RATE, internal && !Automatic && !PllMode);
    for (int id : {IDC_EXT_MHZ_LABEL, IDC_EXT_MHZ, IDC_DECIMATION_LABEL, IDC_DECIMATION, IDC_DECIMATION_SPIN,
                   IDC_EDGE_LABEL, IDC_EDGE, IDC_CLOCK_TYPE_LABEL, IDC_CLOCK_TYPE})
        EnableItem(id, !internal);
    // This has to follow the loop above, which enabled the PLL button for the internal clock
    // without asking whether the board has a PLL.
    EnableItem(IDC_SELECT_PLL, m_intClkPll && internal);
    EnableItem(IDC_PLL, m_intClkPll && internal && !Automatic && PllMode);
    EnableItem(IDC_PLL_SPIN, m_intClkPll && internal && !Automatic && PllMode);
    // Clock types 7 and 10 take no level here. They are also the types whose external frequency
    // Apply checks against the PLL rates.
    const bool level = m_externalLevel && !internal && ClockTypeId != 7 && ClockTypeId != 10;
    for (int id : {IDC_LEVEL_LABEL, IDC_LEVEL, IDC_LEVEL_SPIN})
        EnableItem(id, level);
    EnableItem(IDC_OCT_IGNORE, m_octSupported && !internal);
    const bool durations = m_octSupported && !internal && Checked(IDC_OCT_IGNORE);
    for (int id : {IDC_GOOD_LABEL, IDC_GOOD, IDC_GOOD_SPIN, IDC_BAD_LABEL, IDC_BAD, IDC_BAD_SPIN})
        EnableItem(id, durations);
    // With the internal clock, dual-edge sampling needs the PLL chosen by hand; with an external
    // clock it is open to types other than 4. If it is not allowed the box is cleared as well as
    // disabled, so the next exchange does not read a tick the user cannot remove.
    const bool dualAllowed = internal ? (PllMode && !Automatic) : ClockTypeId != 4;
    EnableItem(IDC_DUAL_EDGE, m_dualEdgeSupported && dualAllowed);
    if (!(m_dualEdgeSupported && dualAllowed))
        Control<QCheckBox>(IDC_DUAL_EDGE)->setChecked(false);
    // The delay and position are brought up to date before IsModified compares them. The result is
    // not used, since a refused delay simply leaves the old number of samples; Apply parses again
    // and does stop on it.
    ParseTriggerDelay();
    PositionPercent = ClampTriggerPosition(PositionPercent);
    EnableItem(IDC_APPLY, IsModified());
}

void CHorizontalDlg::OnChangePosition()
{
    PositionPercent = ClampTriggerPosition(NumberOf(ItemText(IDC_POSITION)));
    if (isVisible()) {
        const NotifyBlocker quiet(*this);
        // Only the sample count is rewritten. Replacing the position text as well would disturb
        // the user in the middle of typing.
        SetItemText(IDC_PRETRIGGER, platform::Format("%u", PreTriggerSamples(PositionPercent)));
        UpdateControls();
    }
}

void CHorizontalDlg::OnSelchangeSampleRate()
{
    const QComboBox* combo = Combo(IDC_RATE);
    std::optional<double> hz;
    if (combo->currentIndex() >= 0) {
        // An id that cannot be converted is treated like an empty selection, and both end in the
        // exception below before InternalMHz is touched.
        try {
            hz = kvx::sample_rate_frequency(kvx::from_c<kvx::sample_rate_id_t>(combo->currentData().toInt()));
        } catch (const std::exception&) {
        }
    }
    if (!hz)
        throw Tchar_exception("Sampling rate is invalid.");
    InternalMHz = *hz / 1000000.0;
    UpdateControls();
}

bool CHorizontalDlg::IsModified() const
{
    // A hidden dialog reports no change, so Apply stays disabled while Refresh loads the fields
    // before the window appears.
    if (!isVisible())
        return false;
    const CConfig& config = CConfig::Instance();
    const CBoardConfig& master = MasterRecord();
    const double pllText = NumberOf(ItemText(IDC_PLL));
    // A delay that is no number is a change, for Apply to refuse rather than drop.
    const std::string delay = QString::fromStdString(ItemText(IDC_DELAY)).trimmed().toStdString();
    // The count of characters read must cover the whole trimmed text. For "12x" it is 2 of 3, so
    // the delay counts as changed although its leading number may equal the stored one.
    std::size_t consumed = 0;
    platform::ParseDouble(delay, &consumed);
    // Positions are compared as aligned sample counts, so the rounding of the percentage text is
    // no change unless it moves the trigger to another sample. The edits are parsed directly
    // because their members are filled only when Apply runs the exchange. Level, durations, clock
    // type and dual edge are compared with the values Refresh or the last Apply kept.
    return consumed == 0 || consumed != delay.size() || DelaySamples != master.TrigDelaySamples ||
           PreTriggerSamples(master.PreTrigPercent) != PreTriggerSamples(PositionPercent) ||
           Internal != (master.UseIntClockSource ? 1 : 0) ||
           Automatic != (config.SetSampleRateFromScale ? 1 : 0) || PllMode != (master.UseIntClkPll ? 1 : 0) ||
           InternalMHz != master.InternalClockMHz ||
           PllMHz != static_cast<std::int32_t>(master.IntPllFreq_mhz) || pllText != master.IntPllFreq_mhz ||
           Combo(IDC_CLOCK_TYPE)->currentIndex() != m_loadedClockTypePosition ||
           NumberOf(ItemText(IDC_EXT_MHZ)) != master.ExternalClockMHz ||
           platform::ParseInt(ItemText(IDC_DECIMATION)) != master.ExternalClockDecimation ||
           platform::ParseInt(ItemText(IDC_LEVEL)) != m_loadedLevel ||
           Combo(IDC_EDGE)->currentIndex() != master.ClockEdgeListItem ||
           OctIgnore != master.EnableOCTIgnoreBadClock ||
           static_cast<std::uint32_t>(platform::ParseInt(ItemText(IDC_GOOD))) != m_loadedGood ||
           static_cast<std::uint32_t>(platform::ParseInt(ItemText(IDC_BAD))) != m_loadedBad ||
           (Checked(IDC_DUAL_EDGE) ? 1 : 0) != m_loadedDualEdge;
}

bool CHorizontalDlg::Refuse(const std::string& text, int focusId)
{
    platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (QWidget* control = Item(focusId))
        control->setFocus();
    // The result is false in each case, so that a check can show its message, set the focus and
    // leave Apply in one return statement.
    return false;
}

bool CHorizontalDlg::CheckPllRate(CBoard& master, double minimum, double maximum, int mhz, int focusId)
{
    if (master.IsPllSampleRateSupported(mhz))
        return true;
    // Looks for the nearest usable rates on both sides to offer in the message. If 1003 is refused
    // and 1000 and 1010 are the nearest supported rates, those two are named. Each search ends at
    // the limit of the range, so it stops even when it finds nothing.
    int lower = mhz;
    while (lower > minimum && !master.IsPllSampleRateSupported(lower))
        --lower;
    int upper = mhz;
    while (upper < maximum && !master.IsPllSampleRateSupported(upper))
        ++upper;
    return Refuse(FormatResMessage(sid::PllRateUnavailable, static_cast<unsigned>(mhz),
                                   static_cast<unsigned>(lower), static_cast<unsigned>(upper)),
                  focusId);
}

bool CHorizontalDlg::Apply()
{
    if (!UpdateData(true) || !ParseTriggerDelay())
        return false;
    {
        // The position is rewritten in its standard format, with the sample count, without running
        // the handler that would parse it again.
        const NotifyBlocker quiet(*this);
        ShowPosition();
    }
    CConfig& config = CConfig::Instance();
    CBoard* master = MasterBoard();
    double minimum = 0.0, maximum = 0.0;
    bool integers = false;
    if (!Internal) {
        // With no range known for this clock type, the frequency checks are skipped but decimation
        // is still checked; without a board there is nothing to check against. Some types accept
        // whole MHz only, so 500.5 is refused for them even inside the range. The PLL check comes
        // last, since it searches within that range.
        if (master && master->GetExtClockRangeByType(ClockTypeId, minimum, maximum, integers)) {
            if (ExternalMHz < minimum || ExternalMHz > maximum)
                return Refuse(FormatResString(sid::EnterFrequencyBetween, minimum, maximum), IDC_EXT_MHZ);
            if (integers && ExternalMHz != std::trunc(ExternalMHz))
                return Refuse(FormatResString(sid::EnterIntegerBetween, static_cast<int>(minimum),
                                              static_cast<int>(maximum)),
                              IDC_EXT_MHZ);
            if ((ClockTypeId == 7 || ClockTypeId == 10) &&
                !CheckPllRate(*master, minimum, maximum, static_cast<int>(ExternalMHz), IDC_EXT_MHZ))
                return false;
        }
        if (master) {
            const std::uint32_t most = master->GetMaxDecimation(ClockTypeId);
            if (Decimation < 1 || static_cast<std::uint32_t>(Decimation) > most)
                return Refuse(FormatResString(sid::EnterIntegerBetween, 1, static_cast<int>(most)),
                              IDC_DECIMATION);
            if (!master->IsDecimationSupported(ClockTypeId, static_cast<std::uint32_t>(Decimation)))
                return Refuse(FormatResString(sid::UnsupportedDecimation, static_cast<unsigned>(Decimation)),
                              IDC_DECIMATION);
        }
        // Asked only when the first board is now on its internal clock. A Yes is remembered, so
        // later uses of Apply do not ask again; No leaves before a setting is stored.
        if (config.Boards[0].UseIntClockSource && !m_externalConfirmed) {
            if (platform::AfxMessageBox(LoadResString(sid::ConfirmExternalClock),
                                        platform::MB_YESNO | platform::MB_ICONQUESTION |
                                            platform::MB_DEFBUTTON2) != platform::IDYES)
                return false;
            m_externalConfirmed = true;
        }
    } else if (PllMode && master && master->GetExtClockRange(minimum, maximum, integers)) {
        if (PllMHz < minimum || PllMHz > maximum)
            return Refuse(FormatResString(sid::EnterFrequencyBetween, minimum, maximum), IDC_PLL);
        if (!CheckPllRate(*master, minimum, maximum, PllMHz, IDC_PLL))
            return false;
    }
    const CBoardConfig& masterRecord = MasterRecord();
    if (DualEdge && !masterRecord.UseDualEdgeSampling && !m_dualEdgeConfirmed) {
        // Finds the largest number of enabled channels on one board, because the question matters
        // only if a board has more than one. With 2 boards of 2 channels, traces 0 and 2 enabled
        // gives 1 on each and no question; traces 0 and 1 gives 2 and asks. Only turning dual-edge
        // sampling on leads here, not leaving it on.
        int enabled = 0;
        for (int b = 0; b < CConfig::kMaxBoards && b < config.BoardCount; ++b) {
            int count = 0;
            for (int c = 0; c < config.ChannelsPerBoard; ++c)
                if (const CChannelConfig* trace = config.GetTrace(b * config.ChannelsPerBoard + c);
                    trace && !trace->Disabled)
                    ++count;
            enabled = std::max(enabled, count);
        }
        if (enabled > 1) {
            if (platform::AfxMessageBox(LoadResString(sid::ConfirmDualEdge),
                                        platform::MB_YESNO | platform::MB_ICONQUESTION |
                                            platform::MB_DEFBUTTON2) != platform::IDYES) {
                Control<QCheckBox>(IDC_DUAL_EDGE)->setChecked(false);
                DualEdge = 0;
                Item(IDC_DUAL_EDGE)->setFocus();
                return false;
            }
            m_dualEdgeConfirmed = true;
        }
    }

    // The checks above can still refuse, and none of them writes to the configuration, so a
    // refused Apply leaves it as it was. New checks belong above this point.
    config.SetSampleRateFromScale = Automatic != 0;
    config.TrigDelayUnits = DelayUnit;
    config.TrigDelaySamples = DelaySamples;
    config.SetPreTriggerPercent(PositionPercent);
    CBoardSystem* system = System();
    const int boards = system ? system->GetBoardCount() : 0;
    // The open boards all get the same values, so the master record and the others cannot differ
    // in these settings. With no system open, only the general settings above are stored.
    for (int b = 0; b < boards && b < CConfig::kMaxBoards; ++b) {
        CBoardConfig& record = config.Boards[b];
        record.TrigDelaySamples = DelaySamples;
        record.PreTrigPercent = PositionPercent;
        record.UseIntClockSource = Internal;
        record.InternalClockMHz = InternalMHz;
        record.ExternalClockMHz = ExternalMHz;
        record.ExternalClockDecimation = Decimation;
        record.ExternalClockReferenceLevel_percent = LevelPercent;
        record.ClockEdgeListItem = EdgePosition;
        record.ExtClockTypeId = ClockTypeId;
        record.GoodClockDuration_ns = GoodClockNs;
        record.BadClockDuration_ns = BadClockNs;
        record.EnableOCTIgnoreBadClock = OctIgnore ? 1 : 0;
        record.UseIntClkPll = PllMode != 0;
        record.IntPllFreq_mhz = PllMHz;
        record.UseDualEdgeSampling = DualEdge != 0;
    }
    // The host works out the rate after the records are written and before the boards are rearmed.
    // The redraw waits until both are done.
    if (m_host)
        m_host->ToolUpdateSampleRate();
    for (int b = 0; b < boards; ++b) {
        if (b >= CBoardSystem::kMaxBoards)
            throw std::invalid_argument("board index");
        // Clock and trigger settings both changed, so the two flags are combined and each board is
        // rearmed once.
        RearmBoard(system->GetBoard(b), kRearmClock | kRearmTrigger);
    }
    if (m_host)
        m_host->ToolRefreshDisplay();
    // The applied values become the new basis for comparison, so that IsModified does not report
    // them again.
    m_loadedClockTypePosition = Combo(IDC_CLOCK_TYPE)->currentIndex();
    m_loadedLevel = LevelPercent;
    m_loadedGood = GoodClockNs;
    m_loadedBad = BadClockNs;
    m_loadedDualEdge = DualEdge;
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

void CHorizontalDlg::OnOK()
{
    // Unchanged settings are not written again. If Apply refuses, the dialog stays open with the
    // user's input so that it can be corrected.
    if (IsModified() && !Apply())
        return;
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDOK);
}

void CHorizontalDlg::OnCancel()
{
    // The window position is kept on this way out too. Settings stored by an earlier Apply are not
    // taken back.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDCANCEL);
}
