/*
 * Edits the digital filter settings of one channel at a time and writes them to that channel's
 * configuration record. LoadChannelSettings copies a record into the members and controls;
 * ApplyChannelSettings reads the controls back, checks them and only then updates the record.
 * m_shownChannel names the channel whose values are on screen, which differs from the combo's
 * selection while a channel change is being confirmed. The lists of modes and windows depend on
 * the channel's board and the chosen mode, so they are refilled before an index is selected in
 * them. UpdateStates then enables the fields that the current choices use.
 */
#include "analysis/ui/FilterDlg.h"

#include "dsp/FirFilter.h"
#include "analysis/ui/FilterResponseChart.h"
#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/FpSpinButtonCtrl.h"
#include "core/ui/ToolSelection.h"
#include "core/ui/WindowPosition.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The combo index is stored as FilterMode, so the order here is part of the saved setting.
constexpr const char* kModes[] = {"Software", "Hardware (FPGA)"};
constexpr const char* kTypes[] = {"Low pass", "High pass", "Band pass", "Band stop"};
// The combo index is used directly as the CFirFilter window number, so the order must match those
// constants. Kaiser stands last, so leaving it out in hardware mode doesn't shift the others.
constexpr const char* kWindows[] = {"None", "Bartlett", "Hanning", "Hamming", "Blackman", "Kaiser"};
constexpr int kHardware = 1;
constexpr int kKaiser = CFirFilter::WindowKaiser;
// Edited text is compared with stored doubles, so tiny formatting differences must not count as
// edits: 10.0004 against 10 is unchanged, 10.01 is a change.
constexpr double kTolerance = 0.001;
// Designs are defined below half the sample rate; the frequencies are in percent of it.
constexpr double kNyquistPercent = 50.0;

bool IsBandType(int type)
{
    return type == CFirFilter::BandPass || type == CFirFilter::BandStop;
}

} // namespace

CFilterDlg::CFilterDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The labels added as IDC_STATIC are numbered in creation order, and the IDC_..._LABEL
    // constants rely on it: this is StaticId(1), the ripple label StaticId(9). Inserting or moving
    // a label means renumbering those constants, or UpdateStates would enable the wrong ones.
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "&Filter"
    grid->addWidget(Add<QComboBox>(IDC_CHANNEL), 0, 1, 1, 2);
    grid->addWidget(Add<QCheckBox>(IDC_DISABLE), 1, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 2, 0); // "Filter &mode"
    grid->addWidget(Add<QComboBox>(IDC_MODE), 2, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 3, 0); // "Filter &type"
    grid->addWidget(Add<QComboBox>(IDC_TYPE), 3, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 4, 0); // "&Window type"
    grid->addWidget(Add<QComboBox>(IDC_WINDOW), 4, 1, 1, 2);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 5, 0); // "&Length (taps)"
    auto* length = Add<QLineEdit>(IDC_LENGTH);
    grid->addWidget(length, 5, 1);
    auto* lengthSpin = Add<platform::SpinButton>(IDC_LENGTH_SPIN);
    lengthSpin->SetBuddy(length);
    grid->addWidget(lengthSpin, 5, 2);
    const struct
    {
        int edit;
        int spin;
    } fpFields[] = {{IDC_FREQ1, IDC_FREQ1_SPIN},
                    {IDC_FREQ2, IDC_FREQ2_SPIN},
                    {IDC_WIDTH, IDC_WIDTH_SPIN},
                    {IDC_RIPPLE, IDC_RIPPLE_SPIN}};
    int row = 6;
    for (const auto& field : fpFields) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* edit = Add<QLineEdit>(field.edit);
        grid->addWidget(edit, row, 1);
        auto* spin = Add<CFpSpinButtonCtrl>(field.spin, field.spin);
        spin->SetBuddy(edit);
        grid->addWidget(spin, row, 2);
        ++row;
    }
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY, IDC_PROPERTIES}));

    // Changes that arrive before the window is visible are ignored; LoadChannelSettings calls
    // UpdateStates itself once everything is filled.
    const auto update = [this] {
        if (isVisible())
            UpdateStates();
    };
    OnClicked(IDC_DISABLE, update);
    for (int id : {IDC_TYPE, IDC_WINDOW, IDC_LENGTH, IDC_FREQ1, IDC_FREQ2, IDC_WIDTH, IDC_RIPPLE})
        OnChanged(id, update);
    OnChanged(IDC_MODE, [this] { OnModeChange(); });
    OnChanged(IDC_CHANNEL, [this] { OnChannelChange(); });
    // The target is the shown channel, not the Channel member, which UpdateData overwrites with
    // the combo's selection.
    OnClicked(IDC_APPLY, [this] { ApplyChannelSettings(m_shownChannel); });
    OnClicked(IDC_PROPERTIES, [this] { OnProperties(); });
}

CFilterDlg::~CFilterDlg() = default;

QComboBox* CFilterDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

double CFilterDlg::EditNumber(int id) const
{
    // atof never throws; text that doesn't start with a number reads as 0.
    return std::atof(ItemText(id).c_str());
}

CChannelConfig* CFilterDlg::Record(int channel) const
{
    if (channel < 0 || channel >= CConfig::kInputTraceCount)
        return nullptr;
    return CConfig::Instance().GetTrace(channel);
}

// Moves values between controls and members in either direction. The ranges apply to every field,
// even one the current type or window doesn't use. The 0 to 100 limit on the frequencies is only
// the coarse check; CheckNyquist narrows it to below 50 for those in use.
void CFilterDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Check(dx, IDC_DISABLE, Disabled);
    DDX_CBIndex(dx, IDC_CHANNEL, Channel);
    DDX_CBIndex(dx, IDC_MODE, Mode);
    DDX_Text(dx, IDC_LENGTH, Length);
    DDV_MinMaxInt(dx, Length, 3, 8191);
    DDX_CBIndex(dx, IDC_TYPE, Type);
    DDX_CBIndex(dx, IDC_WINDOW, Window);
    DDX_Text(dx, IDC_FREQ1, TransFreq1);
    DDV_MinMaxDouble(dx, TransFreq1, 0.0, 100.0);
    DDX_Text(dx, IDC_FREQ2, TransFreq2);
    DDV_MinMaxDouble(dx, TransFreq2, 0.0, 100.0);
    DDX_Text(dx, IDC_WIDTH, TransWidth);
    DDV_MinMaxDouble(dx, TransWidth, 0.001, 100.0);
    DDX_Text(dx, IDC_RIPPLE, Ripple);
    DDV_MinMaxDouble(dx, Ripple, 0.001, 100.0);
}

bool CFilterDlg::OnInitDialog()
{
    const int count = std::clamp(CConfig::Instance().ChannelCount, 0, CConfig::kInputTraceCount);
    // A channel number left over from a larger configuration falls back to the first channel.
    if (Channel < 0 || Channel >= count)
        Channel = 0;
    {
        QComboBox* channels = Combo(IDC_CHANNEL);
        // Blocking signals keeps the filling from running OnChannelChange before the other
        // controls are ready.
        const QSignalBlocker quiet(channels);
        FillComboTextsFirstN(channels, CGlobal::Instance().ChannelNameTable, count, Channel);
        QComboBox* types = Combo(IDC_TYPE);
        const QSignalBlocker quietTypes(types);
        for (const char* type : kTypes)
            types->addItem(type);
    }
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_LENGTH_SPIN)->SetRange(3, 8191);
    // This also fills the mode and window lists, which depend on the channel and so are not filled
    // above.
    LoadChannelSettings();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Offers hardware mode only when the channel's board reports an on-board FIR filter for it. With 8
// channels per board, channel 13 is input 5 of board 1, so bit 5 of that board's mask decides.
void CFilterDlg::FillModes()
{
    QComboBox* modes = Combo(IDC_MODE);
    const QSignalBlocker quiet(modes);
    modes->clear();
    modes->addItem(kModes[0]);
    const CConfig& config = CConfig::Instance();
    const int perBoard = config.ChannelsPerBoard;
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // Zero channels per board gives index -1, hence no board and an early return, so the modulo
    // below never divides by zero.
    const int boardIndex = perBoard > 0 ? Channel / perBoard : -1;
    // A channel of no open board (a system reopened with fewer boards) filters in software only.
    CBoard* board = system && boardIndex >= 0 && boardIndex < system->GetBoardCount()
                        ? system->GetBoard(boardIndex)
                        : nullptr;
    if (!board) {
        LogPrintf("Digital filter: Ch %d has no open board; software filtering only", Channel + 1);
        return;
    }
    const int inBoard = Channel % perBoard;
    // The bound keeps the shift inside a 32-bit mask; a larger shift would be undefined.
    if (inBoard < 32 && (board->GetOnBoardFirChannelMask() >> inBoard) & 1u)
        modes->addItem(kModes[kHardware]);
}

// Rebuilds the window list for a mode, keeping the selection by index. If Kaiser (5) were still
// selected when switching to hardware, the five remaining entries would cap it at 4, Blackman;
// OnModeChange therefore selects Hamming first. An empty list has index -1, which stays -1.
void CFilterDlg::FillWindows(int mode)
{
    QComboBox* windows = Combo(IDC_WINDOW);
    const QSignalBlocker quiet(windows);
    const int selected = windows->currentIndex();
    windows->clear();
    for (int w = 0; w < 6; ++w)
        if (w != kKaiser || mode != kHardware)
            windows->addItem(kWindows[w]);
    windows->setCurrentIndex(std::min(selected, windows->count() - 1));
}

void CFilterDlg::LoadChannelSettings()
{
    // Setting the controls below would otherwise raise change notifications, which act on
    // half-loaded values.
    const NotifyBlocker quiet(*this);
    // Without a record the members keep their present values, and those are shown.
    if (const CChannelConfig* record = Record(Channel)) {
        Disabled = record->FilterDisabled ? 1 : 0;
        Mode = record->FilterMode;
        Length = record->FilterLength;
        Type = record->FilterType;
        Window = record->FilterWindow;
        TransFreq1 = record->TransFreq1_percentFs;
        TransFreq2 = record->TransFreq2_percentFs;
        TransWidth = record->TransWidth_percentFs;
        Ripple = record->Ripple_percent;
    }
    // The order matters: the mode list limits Mode, and the limited Mode decides the window list.
    // A stored hardware mode on a channel without that support shows as software. The record
    // itself stays untouched, so the difference counts as a modification until it is applied.
    FillModes();
    Mode = std::clamp(Mode, 0, Combo(IDC_MODE)->count() - 1);
    FillWindows(Mode);
    // A stored Kaiser window in hardware mode (which the list no longer offers) shows as Hamming.
    if (Window < 0 || Window >= Combo(IDC_WINDOW)->count())
        Window = CFirFilter::WindowHamming;
    Type = std::clamp(Type, 0, 3);
    // The members go to the controls only now, because an index can be selected only in a list
    // that already holds it.
    UpdateData(false);
    const struct
    {
        int spin;
        double value;
    } spins[] = {{IDC_FREQ1_SPIN, TransFreq1},
                 {IDC_FREQ2_SPIN, TransFreq2},
                 {IDC_WIDTH_SPIN, TransWidth},
                 {IDC_RIPPLE_SPIN, Ripple}};
    for (const auto& s : spins) {
        auto* spin = Control<CFpSpinButtonCtrl>(s.spin);
        spin->SetRange(0.0, 100.0, 1.0);
        spin->SetPos(s.value);
    }
    Control<platform::SpinButton>(IDC_LENGTH_SPIN)->SetPos(Length);
    // Must be set before UpdateStates, whose IsModified compares the controls with the record of
    // m_shownChannel.
    m_shownChannel = Channel;
    m_previousMode = Mode;
    UpdateStates();
}

// Enables the controls that the current choices use. A Kaiser design takes ripple and transition
// width instead of a length, so those fields swap, and the second frequency serves only the band
// types. The channel list and the disable box are left alone, so a filter can be switched on
// again.
void CFilterDlg::UpdateStates()
{
    const bool on = !Control<QCheckBox>(IDC_DISABLE)->isChecked();
    const bool kaiser = Combo(IDC_WINDOW)->currentIndex() == kKaiser;
    const bool band = IsBandType(Combo(IDC_TYPE)->currentIndex());
    for (int id : {IDC_MODE, IDC_MODE_LABEL, IDC_TYPE, IDC_TYPE_LABEL, IDC_WINDOW, IDC_WINDOW_LABEL,
                   IDC_FREQ1, IDC_FREQ1_LABEL, IDC_FREQ1_SPIN, IDC_PROPERTIES})
        EnableItem(id, on);
    for (int id : {IDC_FREQ2, IDC_FREQ2_LABEL, IDC_FREQ2_SPIN})
        EnableItem(id, on && band);
    for (int id : {IDC_LENGTH, IDC_LENGTH_LABEL, IDC_LENGTH_SPIN})
        EnableItem(id, on && !kaiser);
    for (int id : {IDC_WIDTH, IDC_WIDTH_LABEL, IDC_WIDTH_SPIN, IDC_RIPPLE, IDC_RIPPLE_LABEL, IDC_RIPPLE_SPIN})
        EnableItem(id, on && kaiser);
    // Does not depend on the disable box, because switching the filter off is itself a change to
    // apply.
    EnableItem(IDC_APPLY, IsModified());
}

// Reads the controls directly rather than through UpdateData, so asking neither validates the
// input nor alters the members. The numbers in the edit fields are compared within kTolerance, the
// length and the list choices exactly.
bool CFilterDlg::IsModified() const
{
    if (!isVisible())
        return false;
    const CChannelConfig* record = Record(m_shownChannel);
    if (!record)
        return false;
    const auto differs = [this](int id, double stored) {
        return std::fabs(EditNumber(id) - stored) > kTolerance;
    };
    return Control<QCheckBox>(IDC_DISABLE)->isChecked() != record->FilterDisabled ||
           Combo(IDC_MODE)->currentIndex() != record->FilterMode ||
           Combo(IDC_TYPE)->currentIndex() != record->FilterType ||
           Combo(IDC_WINDOW)->currentIndex() != record->FilterWindow ||
           std::atoi(ItemText(IDC_LENGTH).c_str()) != record->FilterLength ||
           differs(IDC_FREQ1, record->TransFreq1_percentFs) ||
           differs(IDC_FREQ2, record->TransFreq2_percentFs) ||
           differs(IDC_WIDTH, record->TransWidth_percentFs) || differs(IDC_RIPPLE, record->Ripple_percent);
}

void CFilterDlg::OnModeChange()
{
    const int mode = Combo(IDC_MODE)->currentIndex();
    // The window list differs only between hardware and software, so it is rebuilt only when
    // hardware mode is entered or left.
    if (mode == kHardware || m_previousMode == kHardware) {
        QComboBox* windows = Combo(IDC_WINDOW);
        if (mode == kHardware && windows->currentIndex() == kKaiser) {
            platform::AfxMessageBox(LoadResString(sid::FilterKaiserNotInFpga), platform::MB_OK);
            // UpdateStates runs at the end anyway; blocking the signal avoids running it on the
            // old window list.
            const QSignalBlocker quiet(windows);
            windows->setCurrentIndex(CFirFilter::WindowHamming);
        }
        FillWindows(mode);
    }
    m_previousMode = mode;
    UpdateStates();
}

// Always returns false, so a check can show its message, move the focus and fail in one return
// statement.
bool CFilterDlg::Refuse(const std::string& text, int focusId)
{
    platform::AfxMessageBox(text, platform::MB_OK);
    if (QWidget* control = Item(focusId))
        control->setFocus();
    return false;
}

bool CFilterDlg::CheckNyquist()
{
    if (TransFreq1 >= kNyquistPercent)
        return Refuse(LoadResString(sid::FilterFrequencyBelowNyquist), IDC_FREQ1);
    if (IsBandType(Type) && TransFreq2 >= kNyquistPercent)
        return Refuse(LoadResString(sid::FilterFrequencyBelowNyquist), IDC_FREQ2);
    return true;
}

// All checks come before the first write, so a refused value leaves the record as it was. The
// channel is a parameter because, during a channel change, the combo already shows the new channel
// while the values on screen belong to the old one.
bool CFilterDlg::ApplyChannelSettings(int channel)
{
    if (!UpdateData(true) || !CheckNyquist())
        return false;
    if (Mode == kHardware) {
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        // The FPGA's length limits narrow the general range of 3 to 8191. Without a master board,
        // or when it gives no limits, only the general range applies.
        if (CBoard* master = system ? system->GetMasterBoard() : nullptr) {
            int minimum = 0;
            int maximum = 0;
            if (master->GetFirLengthLimit(minimum, maximum) && (Length < minimum || Length > maximum))
                return Refuse(FormatResString(sid::EnterIntegerBetween, minimum, maximum), IDC_LENGTH);
        }
        if (Window == kKaiser)
            return Refuse(LoadResString(sid::FilterKaiserNotInFpga), IDC_WINDOW);
    }
    // A linear-phase FIR with an even number of taps has zero gain at half the sample rate, which
    // rules out high pass and band stop. The check covers band pass too: 40 taps are refused and
    // 39 accepted, while low pass takes either.
    if (Type != CFirFilter::LowPass && Length % 2 == 0)
        return Refuse(LoadResString(sid::FilterOddLength), IDC_LENGTH);
    // Equal frequencies are refused as well, since 20 and 20 would leave a band of no width.
    if (IsBandType(Type) && !(TransFreq1 < TransFreq2))
        return Refuse(LoadResString(sid::FilterFrequencyOrder), IDC_FREQ2);

    CChannelConfig* record = Record(channel);
    if (!record)
        return false;
    record->FilterDisabled = Disabled != 0;
    record->FilterMode = Mode;
    record->FilterLength = Length;
    record->FilterType = Type;
    record->FilterWindow = Window;
    record->TransFreq1_percentFs = TransFreq1;
    record->TransFreq2_percentFs = TransFreq2;
    record->TransWidth_percentFs = TransWidth;
    record->Ripple_percent = Ripple;
    // Last: the board redesigns the filter from the fields above when it sees the flag.
    record->FilterFlag = 1;
    // The channel's board reads its settings through its snapshot when it next configures.
    const int perBoard = CConfig::Instance().ChannelsPerBoard;
    // With no open board for the channel, the settings are still stored in the record; only the
    // publishing is skipped.
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get(); system && perBoard > 0)
        if (const int b = channel / perBoard; b < system->GetBoardCount())
            if (CBoard* board = system->GetBoard(b))
                board->GetSettings().PublishSnapshot();
    // The controls now match the record. The focus moves to OK because the disabled Apply button
    // can't hold it.
    EnableItem(IDC_APPLY, false);
    if (QWidget* ok = Item(platform::IDOK))
        ok->setFocus();
    return true;
}

// Switches to the channel picked in the list, after settling unsaved edits of the one shown. The
// callback receives the shown channel, so the edits go to their own record. If the change is not
// confirmed, nothing is loaded and m_shownChannel stays.
void CFilterDlg::OnChannelChange()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    if (channels->currentIndex() != m_shownChannel &&
        !ConfirmToolSelection(channels, m_shownChannel, IsModified(), sid::ApplyChannelChanges,
                              [this](int shown) { return ApplyChannelSettings(shown); }))
        return;
    Channel = channels->currentIndex();
    LoadChannelSettings();
    channels->setFocus();
}

// Designs a filter from the values on screen and charts it without storing them, so edits can be
// tried before Apply.
void CFilterDlg::OnProperties()
{
    if (!UpdateData(true) || !CheckNyquist())
        return;
    CFirFilter filter;
    // The frequencies are percentages, so a sample rate of 100.0 puts them on the right scale: 10
    // means a tenth of the sample rate. The Kaiser design gets ripple and width in place of
    // Length.
    const bool designed = Window == kKaiser
                              ? filter.CreateKaiser(Type, TransFreq1, TransFreq2, Ripple, TransWidth, 100.0)
                              : filter.Create(Type, Length, TransFreq1, TransFreq2, 100.0, Window);
    if (!designed) {
        platform::AfxMessageBox("Error: Create coefficients failed", platform::MB_OK);
        return;
    }
    // The taps belong to the local filter, which lives until this call returns.
    ShowFilterResponseChart(filter.GetTaps(), filter.GetTapCount(), std::string(), this);
}

void CFilterDlg::Close(int result)
{
    // The position is saved first, while the window still exists.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CFilterDlg::OnOK()
{
    // When a value is refused the dialog stays open, with the focus on the offending field if
    // there is one.
    if (ApplyChannelSettings(m_shownChannel))
        Close(platform::IDOK);
}

// Drops edits made since the last Apply; settings already applied stay in the record.
void CFilterDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
