/*
 * Asks for the layout of a sample file whose parameters are not fully known, starting from presets
 * the caller puts in the members. OnInitDialog fills the two lists and enables only the fields
 * named in EnableMask. On OK, DoDataExchange checks each number by itself, and OnOK then reads the
 * lists and checks the numbers against each other and the file size. Refuse reports a broken rule
 * with the permitted limits and leaves the dialog open.
 */
#include "files/ui/ImportDlg.h"

#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "kvx/Electrical.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Picks the first range spanning 2 V peak to peak, which the list shows as 1 V because it displays
// half the span. Gives 0 when the driver offers none.
int DefaultRange()
{
    for (const kvx::input_range_t r : kvx::valid_input_ranges())
        if (kvx::input_range_pkpk_volts(r) == 2.0)
            return static_cast<int>(kvx::to_c(r));
    return 0;
}

// Peak-to-peak span of a driver value; NaN when it names no range.
double SpanOf(std::int32_t id)
{
    // The NaN result matters to both callers: OnOK tests for it, and in OnInitDialog it makes the
    // comparisons false, so no row matches.
    for (const kvx::input_range_t r : kvx::valid_input_ranges())
        if (static_cast<std::int32_t>(kvx::to_c(r)) == id)
            return kvx::input_range_pkpk_volts(r);
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

CImportDlg::CImportDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent), InputRangeId(DefaultRange())
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Please select the file parameters :"
    auto field = [this](QGridLayout* grid, int row, int edit, int spin) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        auto* e = Add<QLineEdit>(edit);
        grid->addWidget(e, row, 1);
        // A spin id of 0 means the row has no spin button.
        if (spin) {
            auto* s = Add<platform::SpinButton>(spin);
            s->SetBuddy(e);
            grid->addWidget(s, row, 2);
        }
    };
    auto combo = [this](QGridLayout* grid, int row, int id) {
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0);
        grid->addWidget(Add<QComboBox>(id), row, 1, 1, 2);
    };
    auto* acquisition = Add<QGroupBox>(platform::IDC_STATIC); // "Acquisition settings"
    auto* a = new QGridLayout(acquisition);
    field(a, 0, IDC_BITS, IDC_BITS_SPIN);
    field(a, 1, IDC_BYTES, IDC_BYTES_SPIN);
    field(a, 2, IDC_SAMPLES_PER_RECORD, IDC_SAMPLES_PER_RECORD_SPIN);
    field(a, 3, IDC_RATE, IDC_RATE_SPIN);
    field(a, 4, IDC_PRETRIGGER, IDC_PRETRIGGER_SPIN);
    combo(a, 5, IDC_INPUT_RANGE);
    combo(a, 6, IDC_PROBE);
    top->addWidget(acquisition);
    auto* span = Add<QGroupBox>(platform::IDC_STATIC); // "Samples from record in file"
    auto* s = new QGridLayout(span);
    field(s, 0, IDC_FIRST, IDC_FIRST_SPIN);
    field(s, 1, IDC_COUNT, IDC_COUNT_SPIN);
    top->addWidget(span);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    OnChanged(IDC_BITS, [this] { OnChangeBits(); });
}

// Checks fields one at a time; rules that join several fields are left to OnOK. The first sample
// and the pre-trigger count have no limits here, as theirs depend on the record length. The two
// lists are not exchanged here either.
void CImportDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_BITS, BitsPerSample);
    DDV_MinMaxInt(dx, BitsPerSample, 8, 16);
    DDX_Text(dx, IDC_BYTES, BytesPerSample);
    DDV_MinMaxInt(dx, BytesPerSample, 1, 2);
    DDX_Text(dx, IDC_SAMPLES_PER_RECORD, SamplesPerRecord);
    DDV_MinMaxUInt(dx, SamplesPerRecord, 16, 134217728);
    DDX_Text(dx, IDC_RATE, SamplesPerSecond);
    DDV_MinMaxDouble(dx, SamplesPerSecond, 10000.0, 1e10);
    DDX_Text(dx, IDC_PRETRIGGER, PreTriggerSamples);
    DDX_Text(dx, IDC_FIRST, FirstSample);
    DDX_Text(dx, IDC_COUNT, SampleCount);
    DDV_MinMaxInt(dx, SampleCount, 16, 2147483647);
}

bool CImportDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    Control<platform::SpinButton>(IDC_BITS_SPIN)->SetRange(8, 16);
    auto* ranges = Control<QComboBox>(IDC_INPUT_RANGE);
    ranges->clear();
    const double span = SpanOf(InputRangeId);
    int selected = -1;
    for (const kvx::input_range_t r : kvx::valid_input_ranges()) {
        const double p = kvx::input_range_pkpk_volts(r);
        ranges->addItem(QString::fromStdString(FormatSiValue(p / 2.0, "V")), static_cast<int>(kvx::to_c(r)));
        // Matches by span and not by id, with a tolerance of rounding size: for 2 V it is about
        // 4.4e-16. When several ranges have the same span, the first is selected.
        if (selected < 0 && std::fabs(p - span) <= std::fabs(span) * std::numeric_limits<double>::epsilon())
            selected = ranges->count() - 1;
    }
    // An id that names no range falls back to the last row. With an empty list this gives -1, no
    // selection.
    ranges->setCurrentIndex(selected >= 0 ? selected : ranges->count() - 1);
    FillComboSiValuesAtLeast(Control<QComboBox>(IDC_PROBE), CGlobal::Instance().ProbeTable, ProbeAttenuation,
                             "X");
    // The position in this table is the bit number in EnableMask, so the order must not change and
    // the loop's 9 must equal the number of rows. A mask of 5, binary 101, enables the bits and
    // the samples per record. A second id of 0 means there is no spin.
    const std::pair<int, int> fields[] = {
        {IDC_BITS, IDC_BITS_SPIN},
        {IDC_BYTES, IDC_BYTES_SPIN},
        {IDC_SAMPLES_PER_RECORD, IDC_SAMPLES_PER_RECORD_SPIN},
        {IDC_RATE, IDC_RATE_SPIN},
        {IDC_PRETRIGGER, IDC_PRETRIGGER_SPIN},
        {IDC_INPUT_RANGE, 0},
        {IDC_PROBE, 0},
        {IDC_FIRST, IDC_FIRST_SPIN},
        {IDC_COUNT, IDC_COUNT_SPIN},
    };
    for (int bit = 0; bit < 9; ++bit) {
        const bool on = (EnableMask >> bit) & 1u;
        Item(fields[bit].first)->setEnabled(on);
        if (fields[bit].second)
            Item(fields[bit].second)->setEnabled(on);
    }
    return true;
}

void CImportDlg::OnChangeBits()
{
    // Text set before the dialog is on screen must not replace the caller's preset for the bytes.
    if (!isVisible())
        return;
    const std::int32_t bits = platform::ParseInt(ItemText(IDC_BITS));
    // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2. The sum is made
    // in 64 bits so that a huge typed number cannot overflow it.
    SetItemText(IDC_BYTES, std::to_string((static_cast<std::int64_t>(bits) + 7) / 8));
}

// Shows the permitted limits and puts the focus on the field to correct. The message takes 32-bit
// numbers, so a limit of 5000000000 is shown as 4294967295 instead of being cut to its low bits.
bool CImportDlg::Refuse(std::uint32_t stringId, std::uint64_t low, std::uint64_t high, int focusId)
{
    const auto clamp = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
    };
    platform::AfxMessageBox(FormatResString(stringId, clamp(low), clamp(high)), platform::MB_OK);
    if (QWidget* control = Item(focusId))
        control->setFocus();
    return false;
}

void CImportDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    // The lists are read by hand. If nothing is selected, or the id names no range, the earlier
    // InputRangeId stays.
    const QVariant range = Control<QComboBox>(IDC_INPUT_RANGE)->currentData();
    if (range.isValid() && !std::isnan(SpanOf(range.toInt())))
        InputRangeId = range.toInt();
    if (const CIdValue<double>* row = GetComboSelRow<double>(Control<QComboBox>(IDC_PROBE)))
        ProbeAttenuation = row->m_value;
    // In 64 bits: the products and sums of 32-bit fields.
    const std::uint64_t bytes = static_cast<std::uint64_t>(BytesPerSample);
    const std::uint64_t count = static_cast<std::uint64_t>(SampleCount);
    // A FileSize of 0 skips this test. With 1000 bytes in the file, 2 bytes per sample and a count
    // of 600, 1200 bytes are needed, so the limit shown is 1000 / 2 = 500. The division is sound
    // because UpdateData has already held the bytes to 1 or 2.
    if (FileSize != 0 && FileSize < bytes * count) {
        Refuse(sid::EnterUnsignedBetween, 1, FileSize / bytes, IDC_COUNT);
        return;
    }
    // The subtraction cannot wrap below zero, since a record has at least 16 samples after
    // UpdateData.
    if (SamplesPerRecord < PreTriggerSamples) {
        Refuse(sid::EnterUnsignedBetween, 0, SamplesPerRecord - 1, IDC_PRETRIGGER);
        return;
    }
    // Has to come before the next test, whose limit SamplesPerRecord - count would wrap if count
    // were the larger.
    if (SamplesPerRecord < count) {
        Refuse(sid::EnterUnsignedBetween, 1, SamplesPerRecord, IDC_COUNT);
        return;
    }
    // The chosen span has to end within the record. With 1000 samples per record and a count of
    // 200, a first sample of 900 would reach 1100, so the highest start offered is 800.
    if (std::uint64_t{FirstSample} + count > SamplesPerRecord) {
        Refuse(sid::EnterIntegerBetween, 0, SamplesPerRecord - count, IDC_FIRST);
        return;
    }
    EndDialog(platform::IDOK);
}
