/*
 * Turns a board type number, and for type 29 also a revision, into a filled set of model
 * constants. A linear search picks one row of a static table, whose columns are copied or turned
 * into 0/1 flags. The remaining values come from short type lists tested in place, from the kvu
 * functions for that type, or from the defaults of the result struct. A type in no row shares one
 * fallback row, recognised by its address, so both public functions agree on which types are
 * rowless. Nothing is cached or modified, so the calls may come in any order.
 */
#include "board/BoardModelProperties.h"

#include "kvx/BoardCapabilities.h"
#include "kvx/Electrical.h"

#include <algorithm>
#include <initializer_list>

namespace {

// One row of the model table; 'r' in N and O (type 29) depends on the revision.
struct ModelRow
{
    // The types listed together share every column. A type that needs even one different cell must
    // move to a row of its own.
    std::initializer_list<int> types;
    double minMHz;
    double maxMHz;
    // Kept apart from maxMHz because neither follows from the other: types 8 and 28 pair 125 MHz
    // with 2.5e8, while type 50 pairs 2000 MHz with 1e9.
    double rateHz;
    std::uint32_t tick;
    // Selects one of two sample limits: true gives 4194304 (4 Mi), false gives 1073741824 (1 Gi).
    bool sample4M;
    bool aux;
    std::int32_t f;
    std::int32_t gain;
    std::int32_t pos;
    std::int32_t lanes;
    // '1' sets the flag and '0' clears it; 'r' sets it unless the revision is 1.7.
    char n; // '1', '0' or 'r'
    char o;
    bool p;
    bool pll;
};

// clang-format off
const ModelRow kRows[] = {
    //  types         min     max   rate     tick 4M     aux    F   gain pos L   N    O    P      pll
    {{1},            0.001,   50,   5e7,     4, true,  false, 16, 8,  8,  0,  '0', '1', false, false},
    {{2},            0,       20,   2e7,     2, true,  false, 16, 8,  8,  0,  '0', '1', false, false},
    {{3},            0,       50,   5e7,     2, true,  false, 16, 8,  8,  0,  '0', '1', false, false},
    {{7},            0.001,   125,  1.25e8,  2, true,  true,  16, 8,  8,  0,  '0', '1', false, false},
    {{8, 28},        0.001,   125,  2.5e8,   4, true,  true,  16, 8,  8,  0,  '0', '1', false, false},
    {{9},            0.001,   125,  1.25e8,  2, true,  true,  16, 8,  8,  0,  '0', '1', false, false},
    {{11, 20},       0.001,   180,  1.8e8,   2, false, true,  16, 8,  8,  4,  '0', '1', false, false},
    {{12},           0.001,   250,  2.5e8,   2, false, true,  16, 8,  8,  4,  '0', '1', false, false},
    {{13},           0.001,   1000, 1e9,     2, false, true,  8,  8,  16, 8,  '0', '1', false, true},
    {{14},           0.001,   500,  5e8,     2, false, true,  8,  8,  16, 8,  '0', '1', false, true},
    {{15},           0.001,   250,  2.5e8,   2, false, true,  8,  8,  16, 8,  '0', '1', false, true},
    {{16, 17},       0.001,   125,  1.25e8,  1, false, true,  16, 16, 16, 8,  '0', '1', true,  true},
    {{18},           0.001,   500,  5e8,     2, false, true,  8,  8,  16, 8,  '1', '1', false, true},
    {{19},           0.001,   100,  1e8,     2, false, true,  8,  8,  16, 8,  '0', '1', false, true},
    {{21},           0.001,   500,  5e8,     2, false, true,  8,  8,  16, 8,  '0', '1', false, true},
    {{22},           0.001,   250,  2.5e8,   4, false, true,  8,  16, 8,  8,  '0', '0', false, true},
    {{24},           0.001,   250,  2.5e8,   4, false, true,  8,  16, 16, 8,  '1', '1', false, true},
    {{25},           0,       1800, 1.8e9,   8, false, true,  8,  14, 16, 8,  '1', '1', true,  true},
    {{26, 45, 48},   0.001,   1000, 1e9,     2, false, true,  8,  8,  16, 4,  '0', '1', false, true},
    {{27},           0,       2000, 4e9,     8, false, true,  8,  14, 16, 8,  '1', '1', true,  true},
    {{29},           0,       2000, 4e9,     8, false, true,  8,  15, 16, 8,  'r', 'r', true,  true},
    {{30},           0,       100,  1e8,     8, false, true,  24, 16, 16, 8,  '0', '1', true,  true},
    {{31, 40},       200,     370,  3.7e8,   4, false, true,  8,  0,  16, 8,  '0', '1', false, true},
    {{32},           0,       20,   2e7,     2, false, true,  18, 8,  8,  1,  '0', '1', false, false},
    {{33, 43},       0,       1000, 1e9,     8, false, true,  8,  15, 16, 8,  '1', '1', true,  true},
    {{34},           0,       50,   5e7,     2, false, true,  18, 8,  8,  1,  '0', '1', false, false},
    {{35},           0,       500,  5e8,     2, false, true,  5,  15, 16, 4,  '0', '1', true,  true},
    {{36},           1000,    3000, 3e9,     4, false, true,  6,  16, 16, 8,  '1', '0', false, true},
    {{37},           0.001,   125,  1.25e8,  2, false, true,  16, 8,  8,  1,  '0', '1', false, true},
    {{38},           0,       500,  5e8,     2, false, true,  0,  0,  0,  4,  '0', '0', false, false},
    {{41},           100,     180,  1.8e8,   4, false, true,  8,  0,  16, 8,  '0', '1', false, true},
    {{42},           0,       1000, 1e9,     8, false, true,  8,  14, 16, 8,  '1', '1', true,  true},
    {{44},           0,       500,  5e8,     2, false, true,  5,  15, 16, 4,  '1', '1', true,  true},
    {{46},           1200,    1500, 1.5e9,   4, false, true,  0,  0,  0,  16, '0', '0', false, true},
    {{47},           0.001,   250,  2.5e8,   4, false, true,  8,  16, 16, 8,  '0', '1', false, true},
    {{49},           2400,    3000, 3e9,     4, false, true,  0,  0,  0,  16, '0', '0', false, true},
    {{50},           10,      2000, 1e9,     4, false, true,  0,  0,  0,  16, '1', '0', false, true},
    {{51},           0,       1000, 1e9,     8, false, true,  8,  15, 16, 8,  '0', '0', true,  true},
    {{52},           0.001,   250,  2.5e8,   2, false, true,  16, 8,  8,  1,  '0', '1', false, true},
    {{53},           0,       1000, 1e9,     8, false, true,  8,  15, 16, 4,  '1', '1', true,  true},
    {{54},           0.001,   125,  1.25e8,  4, false, true,  16, 16, 16, 4,  '0', '1', true,  true},
    {{55},           800,     3200, 6.4e9,   4, false, true,  0,  0,  0,  16, '0', '0', false, true},
    {{58},           0,       750,  7.5e8,   8, false, true,  8,  15, 16, 4,  '1', '1', true,  true},
};
// Must stay a separate object outside kRows, since its address is what marks a type as rowless.
// Its empty type list is never searched.
const ModelRow kRowless =
    {{},             0.001,   125,  1e7,     2, true,  false, 16, 8,  8,  0,  '0', '1', false, false};
// clang-format on

const ModelRow& RowOf(std::uint32_t type)
{
    // The first match wins, so a type belongs in one row only; a second entry would be ignored.
    // The row is returned by reference because callers compare its address with that of kRowless,
    // and a copy would break that test.
    for (const ModelRow& row : kRows)
        if (std::find(row.types.begin(), row.types.end(), static_cast<int>(type)) != row.types.end())
            return row;
    return kRowless;
}

bool In(std::uint32_t type, std::initializer_list<int> types)
{
    // A number too large for int turns negative in the cast and matches no list, so it counts as
    // an ordinary miss.
    return std::find(types.begin(), types.end(), static_cast<int>(type)) != types.end();
}

std::int32_t ReferenceInputRange()
{
    // The exact comparisons work because 0.0 and 4.0 have exact binary forms. The result does not
    // depend on the board type, and it is 0 when no valid range fits.
    for (const kvx::input_range_t range : kvx::valid_input_ranges())
        if (kvx::input_range_offset_volts(range) == 0.0 && kvx::input_range_pkpk_volts(range) == 4.0)
            return static_cast<std::int32_t>(range);
    return 0;
}

} // namespace

bool IsBoardTypeWithoutModelRow(std::uint32_t boardType)
{
    return &RowOf(boardType) == &kRowless;
}

BoardModelProperties GetBoardModelProperties(std::uint32_t boardType, kvu::version_pair_t revision)
{
    // The cast checks nothing, so the kvu functions below can receive a number that names no board
    // type.
    const auto type = static_cast<kvx::board_type_t>(boardType);
    const ModelRow& row = RowOf(boardType);
    const bool rowless = &row == &kRowless;

    // constantC, constantD, maxTriggerDelay and recordLimit are not assigned below; they keep the
    // struct's defaults for every type.
    BoardModelProperties p;
    // Rowless types get 16 bits without a library query.
    p.bitsPerSample = rowless ? 16 : kvu::bits_per_sample(type);
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, and 8 bits give 15 / 8 = 1.
    p.bytesPerSample = (p.bitsPerSample + 7) / 8;
    p.constantA = In(boardType, {22, 24, 47}) ? 0x80000000u : 0;
    // Reports at least two channels even when the library counts fewer.
    p.channelCount = std::max(2, kvu::channel_count(type));
    // The || binds tighter than the conditional, so rowless types get 1 as well as the listed
    // ones; flagJ and decimationAdjustment below work the same way.
    p.constantB = rowless || In(boardType, {37, 52}) ? 1 : 0;
    p.minClockMHz = row.minMHz;
    p.maxClockMHz = row.maxMHz;
    p.samplesPerTimestampTick = row.tick;
    p.auxIo = row.aux ? 1 : 0;
    // auxIo, dreqAssert and extendedAuxOutput all come from the one aux column and cannot differ
    // here.
    p.dreqAssert = p.auxIo;
    p.sampleLimit = row.sample4M ? 4194304u : 1073741824u;
    p.constantF = row.f;
    p.gainDacBits = row.gain;
    p.positionDacBits = row.pos;
    p.varicapDacMask = In(boardType, {32, 34}) ? 0x30000u : 0;
    p.constantH = In(boardType, {32, 34}) ? 10 : 0;
    p.flagJ =
        rowless || In(boardType, {7, 8, 9, 11, 12, 13, 16, 17, 20, 21, 26, 28, 37, 45, 48, 52, 54}) ? 1 : 0;
    p.extendedAuxOutput = p.auxIo;
    p.decimationAdjustment = rowless || In(boardType, {8, 9, 11, 20, 28}) ? 1 : 0;
    p.maxRateHz = row.rateHz;
    p.pcieLinkWidth = row.lanes;
    p.perCouplingFlag = In(boardType, {16, 17, 54}) ? 1 : 0;
    const bool revision17 = revision == kvu::version_pair_t{1, 7};
    // Only type 29 has 'r' cells. At revision 1.7 its revisionFlag and flagO are both 0, at any
    // other revision both are 1; the revision passed for other types has no effect.
    const auto flag = [&](char cell) { return cell == '1' || (cell == 'r' && !revision17) ? 1 : 0; };
    p.revisionFlag = flag(row.n);
    p.flagO = flag(row.o);
    p.boardOption128 = row.p ? 1 : 0;
    p.fastRateFlag = In(boardType, {27, 29}) ? 1 : 0;
    p.pllInternalClock = row.pll ? 1 : 0;
    p.referenceInputRange = ReferenceInputRange();
    // One bit per channel: type 9 gives 1, the lowest bit alone, while types 11 and 20 give 3, the
    // lowest two bits.
    p.onBoardFirChannelMask = boardType == 9 ? 1u : In(boardType, {11, 20}) ? 3u : 0u;
    return p;
}
