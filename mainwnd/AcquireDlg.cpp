/*
 * Lets the user set record, buffer and waveform counts for an acquisition and accepts only
 * combinations that pass the checks for the master board. Radio clicks and the waveform combo feed
 * UpdateControls, which enables the fields that apply; edits to the sample or record count are
 * trimmed while typing. OK first moves the controls into the members, then runs the checks for the
 * chosen mode, and closes the dialog when they pass. DualPorted selects between the two sets of
 * fields and limits throughout.
 */
#include "mainwnd/AcquireDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/WindowPosition.h"
#include "mainwnd/AdmaOptionsDlg.h"
#include "mainwnd/RadioGroup.h"
#include "mainwnd/ToolBoards.h"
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
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

// Spin ranges are int while sample limits are 64-bit, so an oversized limit saturates: 4294967296
// becomes 2147483647 instead of wrapping to 0.
int SpinLimit(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// Narrows numbers for the message texts; a larger value shows as 4294967295.
std::uint32_t U32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

} // namespace

CAcquireDlg::CAcquireDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    // A label names the edit it leads to, so its mnemonic reaches it.
    QLabel* label = nullptr;
    // Adds an edit with its spin button in one grid cell. The label is captured by reference, so
    // the edit becomes the buddy of whichever label was assigned last; the label has to be created
    // before the call.
    const auto edit = [this, &label](QGridLayout* grid, int row, int column, int id, int spinId) {
        auto* field = Add<QLineEdit>(id);
        if (label)
            label->setBuddy(field);
        auto* spin = Add<platform::SpinButton>(spinId);
        spin->SetBuddy(field);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(field);
        pair->addWidget(spin);
        grid->addLayout(pair, row, column);
    };

    auto* samples = Add<QGroupBox>(platform::IDC_STATIC); // "Sample points"
    auto* sampleGrid = new QGridLayout(samples);
    // The assignment inside the argument sets the label that the following edit call picks up.
    // Swapping the two lines would tie the edit to an earlier label.
    sampleGrid->addWidget(label = Add<QLabel>(platform::IDC_STATIC), 0, 0); // "&Samples per record"
    edit(sampleGrid, 0, 1, IDC_SAMPLES, IDC_SAMPLES_SPIN);
    sampleGrid->addWidget(Add<QRadioButton>(IDC_SINGLE_PORTED), 1, 0, 1, 2);
    sampleGrid->addWidget(label = Add<QLabel>(IDC_RECORDS_LABEL), 2, 0);
    edit(sampleGrid, 2, 1, IDC_RECORDS, IDC_RECORDS_SPIN);
    sampleGrid->addWidget(Add<QCheckBox>(IDC_PIXFOLD), 3, 0, 1, 2);
    sampleGrid->addWidget(Add<QRadioButton>(IDC_DUAL_PORTED), 4, 0, 1, 2);
    sampleGrid->addWidget(label = Add<QLabel>(IDC_BUFFER_RECORDS_LABEL), 5, 0);
    edit(sampleGrid, 5, 1, IDC_BUFFER_RECORDS, IDC_BUFFER_RECORDS_SPIN);
    sampleGrid->addWidget(label = Add<QLabel>(IDC_BUFFERS_LABEL), 6, 0);
    edit(sampleGrid, 6, 1, IDC_BUFFERS, IDC_BUFFERS_SPIN);
    sampleGrid->addWidget(Add<QPushButton>(IDC_OPTIONS), 7, 1);

    auto* waveform = Add<QGroupBox>(platform::IDC_STATIC); // "Waveform points"
    auto* waveformGrid = new QGridLayout(waveform);
    label = Add<QLabel>(platform::IDC_STATIC); // "&Waveform type"
    waveformGrid->addWidget(label, 0, 0);
    waveformGrid->addWidget(Add<QComboBox>(IDC_WAVEFORM_TYPE), 0, 1);
    // Set by hand, because the edit helper makes line edits and this label leads to a combo box.
    label->setBuddy(Item(IDC_WAVEFORM_TYPE));
    waveformGrid->addWidget(label = Add<QLabel>(IDC_WAVEFORM_RECORDS_LABEL), 1, 0);
    edit(waveformGrid, 1, 1, IDC_WAVEFORM_RECORDS, IDC_WAVEFORM_RECORDS_SPIN);

    auto* acquisitions = Add<QGroupBox>(platform::IDC_STATIC); // "Acquisitions"
    auto* acquisitionGrid = new QGridLayout(acquisitions);
    acquisitionGrid->addWidget(Add<QRadioButton>(IDC_UNTIL_STOP), 0, 0, 1, 2);
    acquisitionGrid->addWidget(Add<QRadioButton>(IDC_UNTIL_COUNT), 1, 0, 1, 2);
    acquisitionGrid->addWidget(label = Add<QLabel>(IDC_ACQUISITIONS_LABEL), 2, 0);
    edit(acquisitionGrid, 2, 1, IDC_ACQUISITIONS, IDC_ACQUISITIONS_SPIN);

    auto* top = new QVBoxLayout(this);
    top->addWidget(samples);
    top->addWidget(waveform);
    top->addWidget(acquisitions);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    // The radio handlers write the members themselves, since DoDataExchange does not cover the
    // radio buttons.
    OnClicked(IDC_SINGLE_PORTED, [this] {
        DualPorted = 0;
        UpdateControls();
    });
    OnClicked(IDC_DUAL_PORTED, [this] {
        DualPorted = 1;
        UpdateControls();
    });
    OnClicked(IDC_UNTIL_STOP, [this] {
        UntilStop = 1;
        UpdateControls();
    });
    OnClicked(IDC_UNTIL_COUNT, [this] {
        UntilStop = 0;
        UpdateControls();
    });
    OnChanged(IDC_WAVEFORM_TYPE, [this] { UpdateControls(); });
    OnClicked(IDC_OPTIONS, [this] { OnOptions(); });
    // Changes made while the dialog is still hidden, such as the initial filling of the fields,
    // must not trigger the trimming.
    OnChanged(IDC_RECORDS, [this] {
        if (isVisible())
            OnRecordsChanged();
    });
    OnChanged(IDC_SAMPLES, [this] {
        if (isVisible())
            OnSamplesChanged();
    });
}

CAcquireDlg::~CAcquireDlg() = default;

// Moves values between controls and members, with each range check directly after the field it
// concerns. RecordsPerAcquisition has no range check here; OnOK checks it in the single-ported
// branch, where the limit also depends on the sample count.
void CAcquireDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_RECORDS, RecordsPerAcquisition);
    DDX_Text(dx, IDC_SAMPLES, SamplesPerRecord);
    DDV_MinMaxLongLong(dx, SamplesPerRecord, MinSamples, MaxSamples);
    DDX_Text(dx, IDC_BUFFER_RECORDS, RecordsPerBuffer);
    DDV_MinMaxInt(dx, RecordsPerBuffer, 1, MaxRecords);
    DDX_Text(dx, IDC_WAVEFORM_RECORDS, RecordsPerWaveform);
    DDV_MinMaxInt(dx, RecordsPerWaveform, 1, MaxRecords);
    DDX_Text(dx, IDC_ACQUISITIONS, Acquisitions);
    DDV_MinMaxInt(dx, Acquisitions, 1, 2147483646);
    DDX_Text(dx, IDC_BUFFERS, BuffersPerAcquisition);
    DDX_Check(dx, IDC_PIXFOLD, Pixfold);
    DDX_CBIndex(dx, IDC_WAVEFORM_TYPE, WaveformType);
}

bool CAcquireDlg::OnInitDialog()
{
    CBoard* master = OpenMasterBoard();
    // The board decides which modes are offered, so without one the dialog is cancelled before its
    // controls are set up.
    if (!master) {
        LogPrintf("CAcquireDlg::OnInitDialog() could not retrieve board\n");
        EndDialog(platform::IDCANCEL);
        return false;
    }
    Control<platform::SpinButton>(IDC_ACQUISITIONS_SPIN)->SetRange(1, 2147483647);
    Control<platform::SpinButton>(IDC_BUFFERS_SPIN)->SetRange(1, 2147483647);
    Control<platform::SpinButton>(IDC_SAMPLES_SPIN)->SetRange(SpinLimit(MinSamples), SpinLimit(MaxSamples));
    for (const int id : {IDC_RECORDS_SPIN, IDC_BUFFER_RECORDS_SPIN, IDC_WAVEFORM_RECORDS_SPIN})
        Control<platform::SpinButton>(id)->SetRange(1, MaxRecords);
    // The combo's entries and the spin ranges are in place before the base class initialises the
    // dialog.
    FillComboTexts(Control<QComboBox>(IDC_WAVEFORM_TYPE), CGlobal::Instance().AcquireModeTable, WaveformType);
    CHtmlHelpDialog::OnInitDialog();

    // The order of the two checks matters. A board without Pixfold is first switched to
    // dual-ported, but lacking auto DMA then switches it back, so a board with neither ends up
    // single-ported with both buttons disabled.
    if (!master->SupportsPixfold()) {
        DualPorted = 1;
        EnableItem(IDC_SINGLE_PORTED, false);
    }
    if (master->SupportsAutoDma()) {
        EnableItem(IDC_SINGLE_PORTED, false);
    } else {
        DualPorted = 0;
        EnableItem(IDC_DUAL_PORTED, false);
    }
    // Run after the capability checks, so that the checked button reflects a mode they may have
    // changed.
    CheckRadioInGroup(*this, {IDC_SINGLE_PORTED, IDC_DUAL_PORTED},
                      DualPorted ? IDC_DUAL_PORTED : IDC_SINGLE_PORTED);
    CheckRadioInGroup(*this, {IDC_UNTIL_STOP, IDC_UNTIL_COUNT}, UntilStop ? IDC_UNTIL_STOP : IDC_UNTIL_COUNT);
    UpdateControls();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Derives the enabled state of the dependent controls afresh from DualPorted, UntilStop and the
// combo, so it can be called after each change without tracking what was enabled before.
void CAcquireDlg::UpdateControls()
{
    CBoard* master = OpenMasterBoard();
    if (!master) {
        LogPrintf("CAcquireDlg::UpdateControls() could not retrieve board\n");
        return;
    }
    for (const int id : {IDC_ACQUISITIONS_LABEL, IDC_ACQUISITIONS, IDC_ACQUISITIONS_SPIN})
        EnableItem(id, !UntilStop);
    for (const int id : {IDC_RECORDS_LABEL, IDC_RECORDS, IDC_RECORDS_SPIN})
        EnableItem(id, !DualPorted);
    // The limit itself is not enough: a board with exactly 1048576 samples per channel keeps the
    // box disabled.
    EnableItem(IDC_PIXFOLD, !DualPorted && master->GetMaxSamplesPerChannel() > 1048576);
    for (const int id : {IDC_BUFFER_RECORDS_LABEL, IDC_BUFFERS_LABEL, IDC_BUFFER_RECORDS, IDC_BUFFERS,
                         IDC_BUFFER_RECORDS_SPIN, IDC_BUFFERS_SPIN, IDC_OPTIONS})
        EnableItem(id, DualPorted != 0);
    // Reads the combo and not WaveformType, because the member is updated by the data exchange and
    // can lag behind the selection.
    const bool average = Control<QComboBox>(IDC_WAVEFORM_TYPE)->currentIndex() == 1;
    for (const int id : {IDC_WAVEFORM_RECORDS_LABEL, IDC_WAVEFORM_RECORDS, IDC_WAVEFORM_RECORDS_SPIN})
        EnableItem(id, average);
}

// Reads the edit directly, so half-typed text raises no message; unreadable text gives 0. The cap
// keeps the product with a record count, at most 2147483647, within 64 bits.
std::uint64_t CAcquireDlg::SamplesText() const
{
    bool ok = false;
    const qulonglong value = QString::fromStdString(ItemText(IDC_SAMPLES)).trimmed().toULongLong(&ok);
    return ok ? std::min<qulonglong>(value, UINT32_MAX) : 0;
}

// Like SamplesText, but negative input is kept and clamped to the int range, so callers have to
// test the sign before casting to unsigned.
std::int64_t CAcquireDlg::RecordsText() const
{
    bool ok = false;
    const qlonglong value = QString::fromStdString(ItemText(IDC_RECORDS)).trimmed().toLongLong(&ok);
    return ok ? std::clamp<qlonglong>(value, INT_MIN, INT_MAX) : 0;
}

// Lowers the record count when samples times records exceeds MaxSamples or the count exceeds
// MaxRecords. With MaxSamples 1000000, 2000 samples and 600 records make 1200000, so the count
// becomes 500 if MaxRecords allows it.
void CAcquireDlg::OnRecordsChanged()
{
    const std::uint64_t s = SamplesText();
    const std::int64_t r = RecordsText();
    // Zero samples would divide by zero below, and a count of one or less cannot usefully be
    // lowered.
    if (s == 0 || r <= 1 ||
        (r <= MaxRecords && s * static_cast<std::uint64_t>(r) <= static_cast<std::uint64_t>(MaxSamples)))
        return;
    const std::int64_t fit = std::min<std::int64_t>(MaxSamples / static_cast<std::int64_t>(s), MaxRecords);
    // A change raised by this new text ends at the test above, because the trimmed count already
    // fits.
    SetItemText(IDC_RECORDS, std::to_string(fit));
    Item(IDC_RECORDS)->setFocus();
}

// The counterpart of OnRecordsChanged: keeps the record count and lowers the samples. With
// MaxSamples 1000000 and 400 records, 5000 samples become 2500.
void CAcquireDlg::OnSamplesChanged()
{
    const std::uint64_t s = SamplesText();
    const std::int64_t r = RecordsText();
    // A sample count below the minimum may be a number still being typed, so it is left alone
    // until OK. A record count of zero or less would make the division below meaningless.
    if (r <= 0 || s < static_cast<std::uint64_t>(MinSamples))
        return;
    if (s <= static_cast<std::uint64_t>(MaxSamples) &&
        s * static_cast<std::uint64_t>(r) <= static_cast<std::uint64_t>(MaxSamples))
        return;
    SetItemText(IDC_SAMPLES, std::to_string(MaxSamples / r));
    Item(IDC_SAMPLES)->setFocus();
}

// The options dialog works on copies of the members, which are written back after OK, so
// cancelling it leaves the settings unchanged.
void CAcquireDlg::OnOptions()
{
    CAdmaOptionsDlg options(this);
    options.RecordHeaders = RecordHeaders;
    options.Footers = Footers;
    options.SampleInterleave = SampleInterleave;
    options.SamplePacking = SamplePacking;
    options.Mode = AutoDmaMode;
    options.FifoSource = FifoSource;
    options.PackMode = PackMode;
    if (options.DoModal() != platform::IDOK)
        return;
    RecordHeaders = options.RecordHeaders;
    Footers = options.Footers;
    SampleInterleave = options.SampleInterleave;
    SamplePacking = options.SamplePacking;
    AutoDmaMode = options.Mode;
    FifoSource = options.FifoSource;
    PackMode = options.PackMode;
}

// Shows the reason and puts the focus on the field to correct. It does not close the dialog or
// stop the caller, so each check returns right after calling it.
void CAcquireDlg::Refuse(const std::string& message, int focusId)
{
    platform::AfxMessageBox(message, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (QWidget* control = Item(focusId))
        control->setFocus();
}

void CAcquireDlg::OnOK()
{
    // The checks below read members, so the controls have to be transferred first; a failed
    // transfer leaves the dialog open.
    if (!UpdateData(true))
        return;
    // With this debug flag set, the board-dependent checks are skipped, and so is saving the
    // window position.
    if (CConfig::Instance().DebugFlags & kNoLimitsFlag) {
        EndDialog(platform::IDOK);
        return;
    }
    CBoard* master = OpenMasterBoard();
    if (!master) {
        LogPrintf("CAcquireDlg::OnOK() could not retrieve board\n");
        return;
    }
    const std::uint64_t s = SamplesPerRecord;
    const auto maxSamples = static_cast<std::uint64_t>(MaxSamples);
    const auto maxBuffer = static_cast<std::uint64_t>(MaxBufferSamples);
    if (!DualPorted) {
        const std::int64_t r = RecordsPerAcquisition;
        const std::uint32_t a = master->GetRecordSizeAlignment(false);
        // An alignment of 0 means no restriction and also has to be excluded before the remainder
        // is taken.
        if (a > 0 && s % a != 0) {
            std::uint64_t lower = 0, higher = 0;
            Suggest(
                s, a, [a](std::uint64_t v) { return v % a == 0; }, lower, higher);
            Refuse(FormatResMessage(sid::EnterIntegerDivisibleTry, U32(MinSamples), U32(maxSamples), a,
                                    U32(lower), U32(higher)),
                   IDC_SAMPLES);
            return;
        }
        // A positive count is required before the cast, as a negative one would turn into a huge
        // unsigned number. Counts below one are refused by the next check.
        if (r > 0 && s * static_cast<std::uint64_t>(r) > maxSamples) {
            Refuse(FormatResString(sid::ReduceSamplesPerAcquisition, U32(maxSamples)), IDC_SAMPLES);
            return;
        }
        if (r < 1 || r > MaxRecords) {
            const std::int64_t top =
                s != 0 && r > 1
                    ? std::min<std::int64_t>(static_cast<std::int64_t>(maxSamples / s), MaxRecords)
                    : MaxRecords;
            Refuse(FormatResString(sid::EnterIntegerBetween, 1, static_cast<std::int32_t>(top)), IDC_RECORDS);
            return;
        }
    } else {
        const std::int64_t b = RecordsPerBuffer;
        if (s < static_cast<std::uint64_t>(MinSamples) || s > maxBuffer) {
            Refuse(FormatResString(sid::EnterUnsignedBetween, U32(MinSamples), U32(maxBuffer)), IDC_SAMPLES);
            return;
        }
        // The test for b below 1 comes first, so a negative count does not reach the unsigned
        // product. With a buffer limit of 1000000 and 4096 samples, the message offers 1 to 244.
        if (b < 1 || s * static_cast<std::uint64_t>(b) > maxBuffer) {
            Refuse(FormatResString(sid::EnterIntegerBetween, 1,
                                   static_cast<std::int32_t>(s ? maxBuffer / s : 0)),
                   IDC_BUFFER_RECORDS);
            return;
        }
        const std::uint32_t a = master->GetRecordSizeAlignment(AutoDmaMode == 1);
        const bool pcie = HasPcieLink(master->GetBoardType());
        const bool header = RecordHeaders && AutoDmaMode == 0 && !pcie;
        // The floor of 1 prevents a division by zero in the next line.
        const int bytes = std::max(master->GetBytesPerSample(), 1);
        // 16 bytes expressed in samples, counted per record when headers apply: 8 samples at two
        // bytes each, 16 at one.
        const std::uint64_t g = header ? static_cast<std::uint64_t>(16 / bytes) : 0;
        // Without a PCIe link the whole buffer has to be aligned, so the record count multiplies
        // the length; with one, a single record is tested.
        const std::uint64_t f = header || !pcie ? static_cast<std::uint64_t>(b) : 1;
        // With alignment 32, two records per buffer and 8 header samples, 100 samples give 2 * 108
        // = 216 and fail, while 104 give 224 and pass.
        const auto aligned = [a, f, g](std::uint64_t v) { return (f * (v + g)) % a == 0; };
        if (a > 0 && !aligned(s)) {
            std::uint64_t lower = 0, higher = 0;
            // The search gets the same predicate as the check, so that the suggested lengths
            // follow the same header and record-count rule.
            Suggest(s, a, aligned, lower, higher);
            if (header)
                Refuse(FormatResMessage(sid::SamplesPlusHeaderDivisible, static_cast<std::int32_t>(g), a,
                                        U32(lower), U32(higher)),
                       IDC_SAMPLES);
            else
                Refuse(FormatResMessage(sid::EnterIntegerDivisibleTry, U32(MinSamples), U32(maxBuffer), a,
                                        U32(lower), U32(higher)),
                       IDC_SAMPLES);
            return;
        }
    }
    if (WaveformType == 1) {
        // A waveform is assembled from the records of one buffer in dual-ported mode and of one
        // acquisition otherwise.
        const std::int32_t n = DualPorted ? RecordsPerBuffer : RecordsPerAcquisition;
        if (RecordsPerWaveform > n) {
            Refuse(FormatResString(sid::EnterIntegerBetween, 1, n), IDC_WAVEFORM_RECORDS);
            return;
        }
        // The records must divide evenly into waveforms: of 100 records, 25 per waveform is
        // accepted and 30 refused. Testing for less than 1 first keeps the remainder from dividing
        // by zero.
        if (RecordsPerWaveform < 1 || n % RecordsPerWaveform != 0) {
            Refuse(FormatResMessage(sid::EnterIntegerDivisibleBy, 1, n, n), IDC_WAVEFORM_RECORDS);
            return;
        }
    }
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDOK);
}
