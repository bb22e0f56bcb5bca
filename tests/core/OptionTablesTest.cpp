/*
 * Checks the option tables that CGlobal::BuildValueTables fills with pairs of id and text or id
 * and number. Two lists of expectations name each table through a pointer to member, with its row
 * count and some sample rows, and one test walks both lists. The other tests cover properties that
 * samples miss: the 1-2-5 series, a repeated id, the locale-dependent language names and the
 * effect of a replaced string table. Order matters throughout: the locale hook and the string
 * table must be in place before the build, because the rows are filled at that moment.
 */
#include "core/Global.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using korvel::test::LogCapture;

namespace {

// One expected row. The position in the table and the id are kept apart because they often differ:
// "Channel C" is at position 2 with id 4.
struct TextRow
{
    std::size_t position;
    std::int32_t id;
    std::string text;
};

struct TextTable
{
    const char* name;
    // A pointer to member names the table without needing an object, so one static list serves
    // every CGlobal that a test makes.
    CArrayIdValue<std::string> CGlobal::*table;
    std::size_t rows;
    // Samples need not cover the whole table; the row count catches an added or lost row
    // elsewhere.
    std::vector<TextRow> samples;
};

struct ValueRow
{
    std::size_t position;
    std::int32_t id;
    double value;
};

// The counterpart of TextTable for tables of numbers. It is a separate type because the element
// type is part of the pointer to member.
struct ValueTable
{
    const char* name;
    CArrayIdValue<double> CGlobal::*table;
    std::size_t rows;
    std::vector<ValueRow> samples;
};

// The Korean row depends on the locale check. Made before a log capture: the constructor hooks
// the log's mirror.
std::unique_ptr<CGlobal> Make(bool localesInstalled = false)
{
    auto global = std::make_unique<CGlobal>();
    // Replacing the check makes the result independent of the locales on the machine. The flag is
    // captured by value because the hook outlives this call.
    global->m_hooks.isLocaleInstalled = [localesInstalled](std::uint16_t) { return localesInstalled; };
    return global;
}

// For tests that do not watch the log. A test that must see the messages of the build calls Make,
// starts the capture and then builds.
std::unique_ptr<CGlobal> Built(bool localesInstalled = false)
{
    auto global = Make(localesInstalled);
    global->BuildValueTables();
    return global;
}

const std::vector<TextTable>& TextTables()
{
    // The samples favour rows where the id departs from the position. In TriggerSource, ids 2 and
    // 3 belong to External and Disabled, so channel C at position 2 has id 4 and channel P at
    // position 15 has id 17; the 16 channels and three further sources make 19 rows. BoardType ids
    // start at 1, so the id is one above the position. FftWindow has id 5 in its second row, so
    // its ids do not follow the display order.
    static const std::vector<TextTable> tables = {
        {"Coupling", &CGlobal::CouplingTable, 3, {{0, 2, "DC"}, {1, 1, "AC"}, {2, 4, "GND"}}},
        {"TriggerMode", &CGlobal::TriggerModeTable, 3, {{0, 0, "Automatic"}, {2, 2, "Single"}}},
        {"TriggerEngine",
         &CGlobal::TriggerEngineTable,
         7,
         {{0, 0, "J Only"}, {3, 3, "J AND K"}, {5, 5, "J AND NOT K"}, {6, 6, "NOT J AND K"}}},
        {"TriggerSource",
         &CGlobal::TriggerSourceTable,
         19,
         {{0, 0, "Channel A"},
          {1, 1, "Channel B"},
          {2, 4, "Channel C"},
          {15, 17, "Channel P"},
          {16, 2, "External"},
          {17, 256, "PXI Star"},
          {18, 3, "Disabled"}}},
        {"TriggerSlope", &CGlobal::TriggerSlopeTable, 2, {{0, 1, "Rising"}, {1, 2, "Falling"}}},
        {"ExtTriggerCoupling", &CGlobal::ExtTriggerCouplingTable, 2, {{0, 2, "DC"}, {1, 1, "AC"}}},
        {"ClockSource", &CGlobal::ClockSourceTable, 2, {{0, 1, "Internal"}, {1, 2, "External"}}},
        {"ClockEdge", &CGlobal::ClockEdgeTable, 2, {{0, 0, "Rising"}, {1, 1, "Falling"}}},
        {"MathFunction",
         &CGlobal::MathFunctionTable,
         6,
         {{0, 0, "X + Y"}, {2, 2, "X * Y"}, {3, 4, "HIST X"}, {4, 5, "LSB 0"}, {5, 6, "LSB 1"}}},
        {"ChannelName", &CGlobal::ChannelNameTable, 64, {{0, 0, "Ch 1"}, {9, 9, "Ch 10"}, {63, 63, "Ch 64"}}},
        {"FftWindow",
         &CGlobal::FftWindowTable,
         6,
         {{0, 0, "None"}, {1, 5, "Bartlett"}, {2, 1, "Hanning"}, {5, 4, "Blackman-Harris"}}},
        {"HistogramEvent",
         &CGlobal::HistogramEventTable,
         7,
         {{0, 0, "Rising edge to rising edge"}, {4, 4, "Edge to edge"}, {6, 6, "Fall time"}}},
        {"TraceStyle",
         &CGlobal::TraceStyleTable,
         6,
         {{0, 0, "Points"}, {2, 2, "Lines with markers"}, {4, 4, "Extra-wide lines"}, {5, 5, "Markers"}}},
        {"GridStyle",
         &CGlobal::GridStyleTable,
         4,
         {{0, 0, "Full"}, {2, 2, "Grid dotted"}, {3, 3, "Cross hairs"}}},
        {"DisplayMode", &CGlobal::DisplayModeTable, 2, {{0, 0, "Sample"}, {1, 1, "Accumulate"}}},
        {"Language",
         &CGlobal::LanguageTable,
         9,
         {{0, 9, "English"},
          {1, 12, "Fran\u00E7ais"},
          {2, 7, "Deutsch"},
          {3, 16, "Italiano"},
          {4, 10, "Espa\u00F1ol"},
          {5, 18, "Korean"},
          {6, 17, "Japanese"},
          {7, 2052, "Simplified Chinese"},
          {8, 1028, "Traditional Chinese"}}},
        {"BoardType", &CGlobal::BoardTypeTable, 58, {{0, 1, "KV101"}, {30, 31, "KV131"}, {57, 58, "KV158"}}},
        {"ExportFormat",
         &CGlobal::ExportFormatTable,
         13,
         {{0, 6, "Text Records in Volts (*.txt)"},
          {4, 0, "Korvel Text Records (*.txt)"},
          {9, 5, "MATLAB Arrays in Samples (*.mat)"},
          {10, 11, "Korvel Binary Acquisition File (*.kvb)"},
          {11, 16, "Binary FFT data (*.bin)"},
          {12, 12, "Screen Capture (*.bmp)"}}},
        {"HorizontalUnit", &CGlobal::HorizontalUnitTable, 2, {{0, 0, "sec"}, {1, 1, "samples"}}},
        {"MeterStatistic", &CGlobal::MeterStatisticTable, 4, {{0, 0, "Minimum"}, {3, 3, "RMS"}}},
        {"AcquireMode", &CGlobal::AcquireModeTable, 2, {{0, 0, "Sample"}, {1, 1, "Average"}}},
        {"Bandwidth", &CGlobal::BandwidthTable, 2, {{0, 0, "Full"}, {1, 1, "20 MHz"}}},
        {"FftReference",
         &CGlobal::FftReferenceTable,
         2,
         {{0, 0, "Full scale (dBFS)"}, {1, 1, "Maximum signal (dBc)"}}},
        {"ExtClockType",
         &CGlobal::ExtClockTypeTable,
         8,
         {{0, 2, "External"}, {1, 5, "Fast AC"}, {3, 2, "Fast"}, {5, 4, "Slow"}, {7, 10, "10 MHz PXI"}}},
        {"SweepDirection", &CGlobal::SweepDirectionTable, 4, {{0, 0, "Up"}, {3, 3, "Down and up"}}},
        {"SimWaveform", &CGlobal::SimWaveformTable, 4, {{0, 0, "Sine"}, {2, 2, "Ramp"}, {3, 3, "Triangle"}}},
        {"SimModulation",
         &CGlobal::SimModulationTable,
         3,
         {{0, 0, "Amplitude"}, {1, 1, "Frequency"}, {2, 2, "Period"}}},
        {"RecordExportFormat",
         &CGlobal::RecordExportFormatTable,
         10,
         {{0, 6, "Text Records in Volts (*.txt)"}, {9, 5, "MATLAB Arrays in Samples (*.mat)"}}},
        {"TriggerIo", &CGlobal::TriggerIoTable, 2, {{0, 0, "Input"}, {1, 1, "Output"}}},
        {"PrintUnit", &CGlobal::PrintUnitTable, 3, {{0, 0, "inch"}, {1, 1, "mm"}, {2, 2, "cm"}}},
        {"SamplePacking",
         &CGlobal::SamplePackingTable,
         2,
         {{0, 1, "1 Byte per sample"}, {1, 2, "1.5 Bytes per sample"}}},
    };
    return tables;
}

const std::vector<ValueTable>& ValueTables()
{
    // The samples fix both ends of each series and some steps between. TimeDiv has three rows per
    // decade, so position 27 is nine decades above 1e-9, which is 1.0, and row 32 is 50. HzDiv
    // starts at 50, so its decades begin at position 1: position 13 is four decades above 100,
    // which is 1e6. SiPrefix rises by a factor of 1000 per row. Impedance has ids 2, 16 and 1,
    // which follow neither the position nor the value.
    static const std::vector<ValueTable> tables = {
        {"TimeDiv",
         &CGlobal::TimeDivTable,
         33,
         {{0, 0, 1e-9}, {1, 1, 2e-9}, {2, 2, 5e-9}, {3, 3, 1e-8}, {27, 27, 1.0}, {32, 32, 50.0}}},
        {"VoltsDiv",
         &CGlobal::VoltsDivTable,
         13,
         {{0, 0, 0.002}, {1, 1, 0.005}, {8, 8, 1.0}, {12, 12, 20.0}}},
        {"Impedance", &CGlobal::ImpedanceTable, 3, {{0, 2, 50.0}, {1, 16, 100.0}, {2, 1, 1000000.0}}},
        {"Probe", &CGlobal::ProbeTable, 3, {{0, 0, 1.0}, {1, 1, 10.0}, {2, 2, 100.0}}},
        {"DbDiv", &CGlobal::DbDivTable, 5, {{0, 0, 10.0}, {2, 2, 50.0}, {4, 4, 200.0}}},
        {"HzDiv",
         &CGlobal::HzDivTable,
         21,
         {{0, 0, 50.0}, {1, 1, 100.0}, {13, 13, 1e6}, {14, 14, 2e6}, {20, 20, 2e8}}},
        {"SiPrefix",
         &CGlobal::SiPrefixTable,
         9,
         {{0, 0, 1e-12}, {2, 2, 1e-6}, {4, 4, 1.0}, {5, 5, 1e3}, {8, 8, 1e12}}},
    };
    return tables;
}

} // namespace

TEST(OptionTables, ThirtyEightTablesWithTheirRowCountsAndRows)
{
    const auto global = Make();
    LogCapture log;
    // Built inside the capture, so that the check at the end of the test can see texts reported as
    // missing.
    global->BuildValueTables();
    // 31 text tables and 7 number tables. This counts the two lists above, not the members of
    // CGlobal, so a new table must be added to a list here to be tested.
    EXPECT_EQ(TextTables().size() + ValueTables().size(), 38u);
    for (const TextTable& t : TextTables()) {
        const auto& table = (*global).*(t.table);
        // The size must be asserted and not just expected: the samples index into the table, and a
        // short table would be read past its end.
        ASSERT_EQ(table.size(), t.rows) << t.name;
        for (const TextRow& row : t.samples) {
            EXPECT_EQ(table[row.position].m_id, row.id) << t.name << " row " << row.position;
            EXPECT_EQ(table[row.position].m_value, row.text) << t.name << " row " << row.position;
        }
    }
    for (const ValueTable& t : ValueTables()) {
        const auto& table = (*global).*(t.table);
        ASSERT_EQ(table.size(), t.rows) << t.name;
        for (const ValueRow& row : t.samples) {
            EXPECT_EQ(table[row.position].m_id, row.id) << t.name << " row " << row.position;
            // Allows for the last bits of rounding, so the table may hold a computed value such as
            // 5 times a power of ten.
            EXPECT_DOUBLE_EQ(table[row.position].m_value, row.value) << t.name << " row " << row.position;
        }
    }
    // Every English text is there: nothing read as missing.
    for (const std::string& line : log.Lines())
        EXPECT_NE(line.rfind("[185]", 0), 0u) << line;
}

TEST(OptionTables, SeriesRunOneTwoFiveWithIdsInRowOrder)
{
    const auto global = Built();
    // The other number tables are left out because they do not follow the 1-2-5 pattern;
    // Impedance, for one, goes 50, 100, 1000000.
    for (const auto* table : {&global->TimeDivTable, &global->VoltsDivTable, &global->HzDivTable}) {
        for (std::size_t i = 0; i < table->size(); ++i) {
            EXPECT_EQ((*table)[i].m_id, static_cast<std::int32_t>(i));
            const double value = (*table)[i].m_value;
            // Divides by the power of ten below the value: for 0.005 the logarithm is about -2.3,
            // the floor -3 and the result 5. The added 1e-9 covers exact powers of ten whose
            // logarithm comes out a hair too small; without it the floor would drop a decade and
            // the result would be 10 instead of 1.
            const double mantissa = value / std::pow(10.0, std::floor(std::log10(value) + 1e-9));
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                        std::abs(mantissa - 5) < 1e-9)
                << i << " " << value;
            if (i > 0) {
                // The mantissa test alone would accept a repeated or skipped row. The steps 1 to 2
                // and 5 to 10 have ratio 2 and the step 2 to 5 has 2.5, while a jump from 1 to 5
                // gives 5 and fails.
                const double ratio = value / (*table)[i - 1].m_value;
                EXPECT_TRUE(std::abs(ratio - 2.0) < 1e-9 || std::abs(ratio - 2.5) < 1e-9)
                    << i << " " << ratio;
            }
        }
    }
}

TEST(OptionTables, ExternalClockTypeHoldsId2Twice)
{
    const auto global = Built();
    const auto& table = global->ExtClockTypeTable;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].m_id == 2)
            positions.push_back(i);
    // The repeated id is deliberate test data for callers: row 0 is "External" and row 3 is
    // "Fast", so a search by id that stops at the first match does not reach row 3. The position
    // is needed to tell them apart.
    EXPECT_EQ(positions, (std::vector<std::size_t>{0, 3}));
}

TEST(OptionTables, InstalledLocalesShowTheLanguagesOwnName)
{
    // The hook answers yes for any locale, so each of the four rows shows its own name followed by
    // the English one in brackets. With the hook answering no, the same rows hold the English name
    // alone.
    const auto global = Built(true);
    const auto& table = global->LanguageTable;
    EXPECT_EQ(table[5].m_value, "\uD55C\uAD6D\uC5B4 (Korean)");
    EXPECT_EQ(table[6].m_value, "\u65E5\u672C\u8A9E (Japanese)");
    EXPECT_EQ(table[7].m_value, "\u7B80\u4F53\u4E2D\u6587 (Simplified Chinese)");
    EXPECT_EQ(table[8].m_value, "\u7E41\u4F53\u4E2D\u6587 (Traditional Chinese)");
}

TEST(OptionTables, TextsComeFromTheTableInForce)
{
    // A language table without 2823: the row reads the placeholder, the others translate.
    static const ResourceString german[] = {{sid::TriggerSourceDisabled, "Aus"},
                                            {sid::TriggerSourceExternal, "Extern"},
                                            {sid::TriggerSourceChannel, "Kanal %c"}};
    const auto global = Make();
    LogCapture log;
    // The replacement must be installed before the build, which looks the texts up.
    SetResourceStringTable(german, std::size(german));
    global->BuildValueTables();
    // Puts English back before the first check, so a failing check cannot leave the German table
    // to later tests. The rows already built are strings of their own and stay German.
    SetResourceStringTable(nullptr, 0);

    const auto& sources = global->TriggerSourceTable;
    // Row 2 is the third channel, so the format "Kanal %c" receives the letter C.
    EXPECT_EQ(sources[2].m_value, "Kanal C");
    EXPECT_EQ(sources[16].m_value, "Extern");
    // The placeholder is the id padded with zeros to eight digits.
    EXPECT_EQ(sources[17].m_value, "STRING_00002823");
    EXPECT_EQ(sources[18].m_value, "Aus");
    EXPECT_TRUE(log.Has("[185] LoadString 2823 failed -- 2"));

    // Rebuilding empties each table first.
    global->BuildValueTables();
    // Appending to the earlier rows would give 38. The English text in row 17 shows that the
    // second build looked the texts up again.
    EXPECT_EQ(global->TriggerSourceTable.size(), 19u);
    EXPECT_EQ(global->TriggerSourceTable[17].m_value, "PXI Star");
}
