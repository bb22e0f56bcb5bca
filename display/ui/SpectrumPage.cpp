/*
 * Edits the spectrum view's appearance and the FFT settings, and spreads the FFT settings to the
 * display channels on apply. Most values travel between CConfig, the members and the controls by
 * data exchange. The FFT length does not: the spin holds an exponent, EntriesStepped turns it into
 * MaxEntries, and ShowEntries writes the text of a read-only edit. ApplyPage first resolves the
 * window and reference rows to ids, then stores everything and reports colour and length changes
 * as bits.
 */
#include "display/ui/SpectrumPage.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/ui/ComboHelpers.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

// The row's id in the option table; a row outside it is an invalid argument.
std::int32_t RowId(const CArrayIdValue<std::string>& table, std::int32_t row)
{
    // A combo without a selection gives -1, which is rejected here like a row past the end.
    // Testing the sign first keeps the cast to an unsigned size meaningful.
    if (row < 0 || static_cast<std::size_t>(row) >= table.size())
        throw std::invalid_argument("option row outside its table");
    return table[static_cast<std::size_t>(row)].m_id;
}

} // namespace

CSpectrumPage::CSpectrumPage() : CViewPage(IDD, {IDC_BACKGROUND, IDC_FOREGROUND, IDC_TEXT})
{
    using platform::IDC_STATIC;
    auto* top = new QVBoxLayout(this);

    top->addWidget(AddColorGroup());

    top->addWidget(AddGraticuleGroup(IDC_GRATICULE_STYLE, IDC_EXPANSION, IDC_EXPANSION_SPIN));

    auto* fft = Add<QGroupBox>(IDC_STATIC); // "FFT"
    auto* fftGrid = new QGridLayout(fft);
    fftGrid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "Ma&ximum entries"
    auto* entries = Add<QLineEdit>(IDC_MAX_ENTRIES);
    // Holds shortened text such as "8 K", which is never read back as a number; MaxEntries carries
    // the value.
    entries->setReadOnly(true);
    fftGrid->addWidget(entries, 0, 1);
    // Not the edit's buddy: the edit shows the power of two, the spin its exponent.
    auto* entriesSpin = Add<platform::SpinButton>(IDC_MAX_ENTRIES_SPIN);
    entriesSpin->SetRange(kMinEntriesExponent, kMaxEntriesExponent);
    fftGrid->addWidget(entriesSpin, 0, 2);
    fftGrid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "Window functio&n"
    fftGrid->addWidget(Add<QComboBox>(IDC_WINDOW), 1, 1, 1, 2);
    fftGrid->addWidget(Add<QLabel>(IDC_STATIC), 2, 0); // "&Zero reference"
    fftGrid->addWidget(Add<QComboBox>(IDC_REFERENCE), 2, 1, 1, 2);
    fftGrid->addWidget(Add<QLabel>(IDC_STATIC), 3, 0); // "Records to a&verage"
    AddSpinEdit(fftGrid, 3, IDC_AVERAGE, IDC_AVERAGE_SPIN, 1, 1000000);
    top->addWidget(fft);
    top->addStretch(1);

    // The maximum entries are absent because EntriesStepped updates the modified mark for them.
    WatchChanges({IDC_GRATICULE_STYLE, IDC_EXPANSION, IDC_WINDOW, IDC_REFERENCE, IDC_AVERAGE}, {});
    connect(entriesSpin, &platform::SpinButton::PositionChanged, this,
            [this](int exponent) { EntriesStepped(exponent); });
}

CSpectrumPage::~CSpectrumPage() = default;

std::array<platform::COLORREF*, 3> CSpectrumPage::StoredColors() const
{
    CConfig& c = CConfig::Instance();
    return {&c.SpectrumBackgroundColor, &c.SpectrumGraticuleColor, &c.SpectrumCursorColor};
}

// For the powers of two the page steps through, the integer division is exact: 512 gives "512",
// 8192 gives "8 K" and 4194304 gives "4 M". Other lengths are cut down, so 1536 gives "1 K".
std::string CSpectrumPage::EntriesText(std::int32_t entries)
{
    if (entries < 1024)
        return platform::Format("%d", entries);
    if (entries < 1048576)
        return platform::Format("%d K", entries / 1024);
    return platform::Format("%d M", entries / 1048576);
}

bool CSpectrumPage::OnInitDialog()
{
    const CConfig& c = CConfig::Instance();
    const CGlobal& g = CGlobal::Instance();
    GraticuleStyle = c.SpectrumGraticuleStyle;
    ExpansionPercent = PercentOf(c.SpectrumExpansionPosFraction);
    // Caps the working length at 2^22 = 4194304, the largest the spin can reach. The stored
    // setting itself is unchanged until an apply.
    MaxEntries = std::min(c.FFTMaxEntries, std::int32_t{1} << kMaxEntriesExponent);
    WindowRow = c.FFTWindowListItem;
    ReferenceRow = c.FFTReferenceListItem;
    RecordsToAverage = c.FFTRecordsToAverage;
    FillComboTexts(Control<QComboBox>(IDC_GRATICULE_STYLE), g.GridStyleTable, GraticuleStyle);
    FillComboTexts(Control<QComboBox>(IDC_WINDOW), g.FftWindowTable, WindowRow);
    FillComboTexts(Control<QComboBox>(IDC_REFERENCE), g.FftReferenceTable, ReferenceRow);
    platform::PropertyPage::OnInitDialog();
    LoadColors();
    auto* entriesSpin = Control<platform::SpinButton>(IDC_MAX_ENTRIES_SPIN);
    // Finds the smallest exponent in the range whose power of two is at least MaxEntries. For 8192
    // the loop stops at 13, since 2^13 is no longer below it; for 300 it stays at 9.
    int exponent = kMinEntriesExponent;
    while (exponent < kMaxEntriesExponent && (std::int32_t{1} << exponent) < MaxEntries)
        ++exponent;
    entriesSpin->SetPos(exponent);
    // MaxEntries takes no part in DoDataExchange, so its text has to be set explicitly.
    ShowEntries();
    UpdateModified();
    return true;
}

void CSpectrumPage::DoDataExchange(platform::DataExchange& dx)
{
    DDX_CBIndex(dx, IDC_GRATICULE_STYLE, GraticuleStyle);
    DDX_Text(dx, IDC_EXPANSION, ExpansionPercent);
    DDV_MinMaxInt(dx, ExpansionPercent, 0, 100);
    DDX_CBIndex(dx, IDC_WINDOW, WindowRow);
    DDX_CBIndex(dx, IDC_REFERENCE, ReferenceRow);
    DDX_Text(dx, IDC_AVERAGE, RecordsToAverage);
    // The same limits as the spin's range, applied to a typed number as well.
    DDV_MinMaxInt(dx, RecordsToAverage, 1, 1000000);
}

void CSpectrumPage::EntriesStepped(int exponent)
{
    // The spin's range keeps the exponent within 9..22: a step beyond either end changes
    // nothing and never arrives here.
    if (exponent < kMinEntriesExponent || exponent > kMaxEntriesExponent)
        return;
    // A step from 13 to 14 makes this 16384, shown as "16 K". The largest exponent, 22, is well
    // within 32 bits.
    MaxEntries = std::int32_t{1} << exponent;
    ShowEntries();
    UpdateModified();
}

void CSpectrumPage::ShowEntries()
{
    SetItemText(IDC_MAX_ENTRIES, EntriesText(MaxEntries));
}

// MaxEntries is compared as a member because its edit holds only the shortened text; the other
// values are read from their controls.
bool CSpectrumPage::ControlsDiffer() const
{
    const CConfig& c = CConfig::Instance();
    return ColorsDiffer() || ComboRow(IDC_GRATICULE_STYLE) != c.SpectrumGraticuleStyle ||
           EditInt(IDC_EXPANSION) != PercentOf(c.SpectrumExpansionPosFraction) ||
           MaxEntries != c.FFTMaxEntries || ComboRow(IDC_WINDOW) != c.FFTWindowListItem ||
           ComboRow(IDC_REFERENCE) != c.FFTReferenceListItem || EditInt(IDC_AVERAGE) != c.FFTRecordsToAverage;
}

// Throws std::invalid_argument when the window or reference combo has no valid row. Only the
// colours and the FFT length set bits; the remaining settings are stored silently.
std::uint32_t CSpectrumPage::ApplyPage()
{
    CConfig& c = CConfig::Instance();
    const CGlobal& g = CGlobal::Instance();
    // Checked before anything is stored, so a bad row leaves the settings as they were.
    const std::int32_t windowId = RowId(g.FftWindowTable, WindowRow);
    const std::int32_t referenceId = RowId(g.FftReferenceTable, ReferenceRow);
    std::uint32_t bits = 0;
    if (ColorsDiffer()) {
        StoreColors();
        bits |= kColorsChanged;
    }
    // An unselected graticule style keeps the stored one. The window and reference rows need no
    // such test, as RowId has already refused negative ones.
    if (GraticuleStyle >= 0)
        c.SpectrumGraticuleStyle = GraticuleStyle;
    c.SpectrumExpansionPosFraction = FractionOf(ExpansionPercent);
    if (MaxEntries != c.FFTMaxEntries) {
        c.FFTMaxEntries = MaxEntries;
        bits |= kFftLengthChanged;
    }
    // The row and the id are stored as a pair: OnInitDialog selects the combo by row, while the id
    // comes from the table entry at that row. Writing one without the other would let them
    // disagree.
    c.FFTWindowListItem = WindowRow;
    c.FFTWindowId = windowId;
    c.FFTReferenceListItem = ReferenceRow;
    c.FFTReferenceId = referenceId;
    c.FFTRecordsToAverage = RecordsToAverage;
    // Every display channel computes its spectrum with these. The trace table has no record
    // behind the entries a system without that many channels lacks: those are skipped.
    for (int trace = 0; trace < CConfig::kFirstTriggerEngineTrace; ++trace) {
        CChannelConfig* channel = c.GetTrace(trace);
        if (!channel)
            continue;
        // Written on every apply, whether or not a value changed, so a channel that differed from
        // the page is brought into line too.
        channel->FFTWindowListItem = WindowRow;
        channel->FFTWindowId = windowId;
        channel->FFTReferenceListItem = ReferenceRow;
        channel->FFTReferenceId = referenceId;
        channel->FFTMaxEntries = MaxEntries;
        channel->RecordsToAverage = RecordsToAverage;
    }
    return bits;
}
