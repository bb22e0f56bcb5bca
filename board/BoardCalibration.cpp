// CBoard's calibration values: the EEPROM image tables of older boards and the calibration
// database of newer ones.

#include "board/Board.h"

#include "board/EepromImage.h"
#include "core/LogFile.h"
#include "core/NumericHelpers.h"
#include "core/PackedDate.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/KvxError.h"
#include "platform/Tick.h"

#include <chrono>
#include <initializer_list>

namespace {

using kvx::calibration_db_id_t;

// Each list entry is cast to unsigned so that the comparison happens in the type of m_boardType.
// An empty list matches nothing.
bool In(std::uint32_t type, std::initializer_list<int> types)
{
    for (const int t : types)
        if (static_cast<std::uint32_t>(t) == type)
            return true;
    return false;
}

// The three calibration values share the entry of their kinds; the map never lacks one asked.
constexpr std::initializer_list<calibration_db_id_t> kTableKinds = {
    calibration_db_id_t::gain, calibration_db_id_t::offset, calibration_db_id_t::position};

struct Ymd
{
    unsigned year, month, day;
};

// The year sits in the low 16 bits, the month in the next eight and the day in the top eight:
// 0x0F0307E8 gives year 0x07E8 = 2024, month 3, day 15. Because the day is highest, packed dates
// can't be compared as plain numbers and go through Earlier instead.
Ymd Unpack(std::uint32_t packed)
{
    return {packed & 0xFFFFu, (packed >> 16) & 0xFFu, packed >> 24};
}

// A word of zero fails here, since month 0 and day 0 don't exist, so a date that was never set
// counts as invalid.
bool IsValidDate(std::uint32_t packed)
{
    const Ymd d = Unpack(packed);
    return std::chrono::year_month_day{std::chrono::year(static_cast<int>(d.year)),
                                       std::chrono::month(d.month), std::chrono::day(d.day)}
        .ok();
}

// By year, then month, then day.
template <class A, class B> bool Earlier(const A& a, const B& b)
{
    if (a.year != b.year)
        return a.year < b.year;
    if (a.month != b.month)
        return a.month < b.month;
    // Equal dates end here and give false, so a date is not earlier than itself.
    return a.day < b.day;
}

std::chrono::year_month_day TodayUtc()
{
    // year_month_day is built from whole days, so the time of day has to be rounded away first.
    // The result is the UTC date, which can differ from the local one around midnight.
    return std::chrono::year_month_day{
        std::chrono::floor<std::chrono::days>(platform::WallClockNow())};
}

std::uint32_t TodayPacked()
{
    const auto t = TodayUtc();
    // A chrono year converts to int only, hence the two casts on the way to unsigned.
    return PackDate(static_cast<unsigned>(static_cast<int>(t.year())), static_cast<unsigned>(t.month()),
                    static_cast<unsigned>(t.day()));
}

kvx::date_t TodayDate(int addYears = 0)
{
    const auto t = TodayUtc();
    auto ymd = std::chrono::year_month_day{t.year() + std::chrono::years(addYears), t.month(), t.day()};
    // Only the year is moved, so 29 February 2024 plus one year names a day that 2025 lacks. The
    // last day of the same month, 28 February 2025, takes its place, and the result is a real
    // date.
    if (!ymd.ok()) // 29 February a year on
        ymd = std::chrono::year_month_day{ymd.year() / ymd.month() / std::chrono::last};
    return {static_cast<std::int16_t>(static_cast<int>(ymd.year())),
            static_cast<std::uint8_t>(unsigned(ymd.month())), static_cast<std::uint8_t>(unsigned(ymd.day()))};
}

// The counterpart for database dates, which arrive with separate fields and need no unpacking.
bool IsValidDate(const kvx::date_t& d)
{
    return std::chrono::year_month_day{std::chrono::year(d.year), std::chrono::month(d.month),
                                       std::chrono::day(d.day)}
        .ok();
}

} // namespace

// Turns channel, range and impedance into the position of the calibration entry in the EEPROM
// image. Each family of board types has its own layout, a linear formula with a fixed stride per
// channel. entry is written only on success, so callers must check the result before using it.
bool CBoard::GetCalTableEntryBase(std::int32_t channelId, std::int32_t r, std::int32_t z,
                                  std::uint32_t& entry)
{
    int a = -1;
    // The exception is turned into -1 so that an unknown id and a channel beyond this board's
    // count end in the same message and result below.
    try {
        a = ChannelIndexFromId(channelId);
    } catch (const kvx::kvx_error&) {
        a = -1; // an id that is no channel
    }
    if (a < 0 || a >= m_channelCount) {
        LogPrintf("[888] Unsupported channel Id %d", channelId);
        return false;
    }
    if (!IsInputRangeIdSupported(r, z)) {
        LogPrintf("[889] Unsupported input range Id %d impedance Id %d", r, z);
        return false;
    }
    // A range can pass the support check above and still have no place in the layout of its board
    // family; those branches report it the same way.
    const auto unsupportedRange = [&] {
        LogPrintf("[889] Unsupported input range Id %d impedance Id %d", r, z);
        return false;
    };
    // The slot shared by several layouts: 49 positions per channel and 3 per impedance, with
    // impedance ids counted from 1. Channel index 1 with z = 2 gives 6 + 49 - 3 = 52.
    const std::int32_t d = 3 * z + 49 * a - 3;
    std::int32_t index = 0;
    const std::uint32_t type = m_boardType;

    if (In(type, {1, 2, 3, 32, 34})) {
        // Here the impedance plays no part: 80 positions per channel, 4 per range. Channel index 1
        // with r = 3 gives 80 + 12 - 4 = 88.
        index = 80 * a + 4 * r - 4;
    } else if (In(type, {7, 8, 28})) {
        // 96 positions per channel, 6 per range and 3 per impedance; r = 1, z = 1 on channel index
        // 0 lands on 0.
        index = 6 * r + 3 * z + 96 * a - 9;
    } else if (In(type, {9, 11, 20})) {
        // The seven accepted ranges are packed 14 apart although their ids have gaps. With a = 0
        // and z = 1, ranges 6, 7, 9, 11, 12, 14 and 18 give 0, 14, 28, 42, 56, 70 and 84, which
        // fills the channel stride of 7 * 14 = 98.
        const std::int32_t g = 98 * a + 7 * z;
        if (r == 6 || r == 7)
            index = g + 14 * r - 91;
        else if (r == 9)
            index = g + 21;
        else if (r == 11 || r == 12)
            index = g + 14 * r - 119;
        else if (r == 14)
            index = g + 63;
        else if (r == 18)
            index = g + 77;
        else
            return unsupportedRange();
    } else if (In(type, {13, 14, 15, 18, 19, 21})) {
        bool done = false;
        // With this option set, type 13 places seven ranges of its own 6 apart: 3, 40, 48, 8, 33,
        // 37 and 13 take d, d + 6 and so on up to d + 36. A range outside that list clears done
        // and falls back to the common layout below.
        if (type == 13 && m_boardOption64) {
            done = true;
            switch (r) {
            case 3:
                index = d;
                break;
            case 8:
                index = d + 18;
                break;
            case 13:
                index = d + 36;
                break;
            case 33:
                index = d + 24;
                break;
            case 37:
                index = d + 30;
                break;
            case 40:
                index = d + 6;
                break;
            case 48:
                index = d + 12;
                break;
            default:
                done = false;
                break;
            }
        }
        if (!done) {
            // Measured from d, ranges 5, 6 and 7 come to d + 6, d + 12 and d + 18, and ranges 10,
            // 11 and 12 to d + 24, d + 30 and d + 36. Other supported ranges share d itself.
            if (r >= 5 && r <= 7)
                index = 6 * r + 3 * z + 49 * a - 27;
            else if (r >= 10 && r <= 12)
                index = 3 * (z + 2 * r - 12) + 49 * a - 3;
            else
                index = d;
        }
    } else if (In(type, {16, 17})) {
        // Range 48 uses the entry of range 6. The slots are 4 apart, with 10 to 12 following
        // directly on 5 to 7 and the impedance ignored: on channel index 1, range 48 gives 27 + 4
        // = 31 and range 10 gives 27 + 12 = 39.
        const std::int32_t rr = r == 48 ? 6 : r;
        if (rr >= 5 && rr <= 7)
            index = 27 * a + 4 * (rr - 5);
        else if (rr >= 10 && rr <= 12)
            index = 27 * a + 4 * (rr - 7);
        else
            return unsupportedRange();
    } else if (In(type, {22, 24, 25, 27, 29, 33, 42})) {
        // The range doesn't enter here, so the ranges of a channel share one entry per impedance.
        index = d;
    } else if (type == 26) {
        // Nine slots of 6 fill the stride of 54. With a = 0 and z = 1, ranges 5 to 7 give 6, 12
        // and 18, ranges 10 to 12 give 24, 30 and 36, ranges 15 and 16 give 42 and 48, and the
        // remaining ranges share 0.
        const std::int32_t g = 3 * z + 54 * a;
        if (r >= 5 && r <= 7)
            index = g + 6 * r - 27;
        else if (r >= 10 && r <= 12)
            index = g + 6 * r - 39;
        else if (r == 15 || r == 16)
            index = g + 6 * r - 51;
        else
            index = g - 3;
    } else if (type == 30) {
        if (r == 7 || r == 10) {
            index = 6 * a;
        } else if (r == 58 || r == 60) {
            index = 6 * a + 3;
        } else {
            // A range outside the two pairs is logged but still succeeds with the channel's first
            // entry.
            LogPrintf("Board::GetCalTableEntryBase: Unknown range for KV130");
            index = 6 * a;
        }
    } else {
        LogPrintf("[890] Unsupported board type %d", type);
        return false;
    }
    // The formulas count ids from 1, so an id of 0 can take them below zero: z = 0 on channel
    // index 0 makes d = -3. Without this test the cast below would turn that into a huge position.
    if (index < 0)
        return unsupportedRange();
    entry = static_cast<std::uint32_t>(index);
    return true;
}

// Takes the values from the calibration database where the board uses one, and otherwise from the
// given image. The coupling matters only for the database, as image entries don't distinguish it.
// On failure the three outputs keep what the caller had in them.
bool CBoard::GetCalTableEntry(const EepromImage& image, int channelId, int rangeId, int impedanceId,
                              int couplingId, int& gain, int& offset, int& position)
{
    if (UsesBoardDatabases()) {
        try {
            ReadCalValuesFromDb(
                kvx::calibration_db_location_t::store_2, kvx::from_c<kvx::channel_t>(channelId),
                kvx::from_c<kvx::input_range_t>(rangeId), kvx::from_c<kvx::impedance_t>(impedanceId),
                kvx::from_c<kvx::coupling_t>(couplingId), gain, offset, position);
            return true;
        } catch (const Tchar_exception& e) {
            LogPrintf("%s", e.Message());
        } catch (const kvx::kvx_error& e) {
            LogPrintf("%s", e.what());
        }
        return false;
    }
    std::uint32_t e = 0;
    if (!GetCalTableEntryBase(channelId, rangeId, impedanceId, e))
        return false;
    // Byte entries are used only when both the offset and the gain DAC have at most 8 bits; one
    // wider DAC switches the whole entry to words. SetCalTableEntry makes the same test, and the
    // two must stay alike or entries would be read in another form than they were written.
    if (GetCalDacBits() <= 8 && m_gainDacBits <= 8) {
        const auto entry = eeprom::ReadByteEntry(image, e);
        gain = static_cast<int>(entry.gain);
        offset = static_cast<int>(entry.offset);
        position = static_cast<int>(entry.position);
        return true;
    }
    const auto entry = eeprom::ReadWordEntry(image, e);
    // On these types the gain word carries two gains: from 0xA055, channel index 0 takes 0xA0 =
    // 160 and the other channels take 0x55 = 85.
    if (In(m_boardType, {13, 21, 26}))
        gain = static_cast<int>(ChannelIndexFromId(channelId) == 0 ? (entry.gain >> 8) & 0xFF
                                                                   : entry.gain & 0xFF);
    else
        gain = static_cast<int>(entry.gain & (m_gainDacBits > 8 ? 0xFFFFu : 0xFFu));
    offset = static_cast<int>(entry.offset & 0xFFFFu);
    // Gain and position lose their upper byte when their DAC has 8 bits or fewer, whereas the
    // offset keeps 16 bits in every word entry.
    position = static_cast<int>(entry.position & (m_positionDacBits > 8 ? 0xFFFFu : 0xFFu));
    return true;
}

// Changes the image in memory only; UpdateEepromCalibrationDates is what carries its tables to the
// board.
bool CBoard::SetCalTableEntry(EepromImage& image, std::int32_t channelId, std::int32_t rangeId,
                              std::int32_t impedanceId, std::int32_t gain, std::int32_t offset,
                              std::int32_t position)
{
    // Reports success without touching the image, so callers need no special case; database values
    // are written through WriteCalTableEntryToDb.
    if (UsesBoardDatabases())
        return true;
    std::uint32_t e = 0;
    if (!GetCalTableEntryBase(channelId, rangeId, impedanceId, e))
        return false;
    const auto g = static_cast<std::uint32_t>(gain);
    const auto o = static_cast<std::uint32_t>(offset);
    const auto p = static_cast<std::uint32_t>(position);
    if (GetCalDacBits() <= 8 && m_gainDacBits <= 8) {
        eeprom::WriteByteEntry(image, e, {g, o, p});
        return true;
    }
    std::uint32_t gainWord = g;
    if (In(m_boardType, {13, 21, 26})) {
        // One word holds channel A's gain in its high byte and another channel's in its low one.
        const std::uint32_t old = eeprom::ReadWordEntry(image, e).gain;
        // The old word is read first so that the other channel's byte survives. With 0x1234 stored
        // and a new gain of 0xAB, channel index 0 produces 0xAB34 and the others 0x12AB.
        gainWord = ChannelIndexFromId(channelId) == 0 ? (old & 0x00FFu) | ((g & 0xFFu) << 8)
                                                      : (old & 0xFF00u) | (g & 0xFFu);
    }
    eeprom::WriteWordEntry(image, e, {gainWord, o, p});
    return true;
}

bool CBoard::SetEepromChannelTrim(EepromImage& image, std::int32_t channelId, std::int32_t kind,
                                  std::int32_t value)
{
    // This returns before channel, board type and kind are checked, so with databases even an
    // unknown kind succeeds.
    if (UsesBoardDatabases())
        return true;
    int i = -1;
    try {
        i = ChannelIndexFromId(channelId);
    } catch (const kvx::kvx_error&) {
        i = -1;
    }
    if (i < 0 || i >= m_channelCount) {
        LogPrintf("[888] Unsupported channel Id %d", channelId);
        return false;
    }
    if (!In(m_boardType, {32, 34, 37}))
        return false;
    // Each channel owns two neighbouring positions, kind 2 before kind 1: channel index 0 uses 227
    // and 228, index 1 uses 229 and 230. Only the low 16 bits of the value are kept.
    if (kind == 1)
        eeprom::SetWord(image, 228 + 2 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(value));
    else if (kind == 2)
        eeprom::SetWord(image, 227 + 2 * static_cast<std::size_t>(i), static_cast<std::uint16_t>(value));
    else
        return false;
    return true;
}

void CBoard::ReadCalValuesFromDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                 kvx::input_range_t range, kvx::impedance_t impedance,
                                 kvx::coupling_t coupling, std::int32_t& gain, std::int32_t& offset,
                                 std::int32_t& position)
{
    // The three kinds are asked for together because each call fetches the whole store from the
    // driver. A kind the database lacks comes back as 0, so a zero here doesn't prove that a value
    // exists; HasCalValue can tell.
    const auto values =
        m_databaseHandle.read_calibration_values(location, channel, range, impedance, coupling, kTableKinds);
    gain = values.at(calibration_db_id_t::gain);
    offset = values.at(calibration_db_id_t::offset);
    position = values.at(calibration_db_id_t::position);
}

void CBoard::ReadNullOffsetFromDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                  kvx::input_range_t range, kvx::impedance_t impedance,
                                  kvx::coupling_t coupling, std::int32_t& nullOffset)
{
    // As with the other values, 0 is also the answer when no null offset exists for this
    // combination.
    nullOffset = m_databaseHandle
                     .read_calibration_values(location, channel, range, impedance, coupling,
                                              {calibration_db_id_t::null_offset})
                     .at(calibration_db_id_t::null_offset);
}

bool CBoard::GetNominalCalValues(kvx::channel_t channel, kvx::input_range_t range, kvx::impedance_t impedance,
                                 kvx::coupling_t coupling, std::int32_t& gain, std::int32_t& offset,
                                 std::int32_t& position)
{
    // Unlike GetCalTableEntry, this lets exceptions from the database read pass to the caller.
    if (UsesBoardDatabases()) {
        ReadCalValuesFromDb(kvx::calibration_db_location_t::store_4, channel, range, impedance, coupling,
                            gain, offset, position);
        return true;
    }
    // Without a database the nominal value is half of the DAC's span: 8 bits give 128, 12 bits
    // give 2048. Widths outside 1 to 31 give 0, which also keeps the shift within what a 32-bit
    // integer allows.
    const auto midScale = [](std::int32_t bits) {
        return bits > 0 && bits < 32 ? std::int32_t{1} << (bits - 1) : 0;
    };
    gain = midScale(m_gainDacBits);
    offset = midScale(GetCalDacBits());
    position = midScale(m_positionDacBits);
    return true;
}

// Either pointer may be null when only one limit is wanted. When the database has no matching
// entry the result is false and neither target is written.
bool CBoard::GetCalValueRange(kvx::calibration_db_id_t kind, kvx::channel_t channel, kvx::input_range_t range,
                              kvx::impedance_t impedance, kvx::coupling_t coupling, std::int32_t* first,
                              std::int32_t* second)
{
    const auto info = m_databaseHandle.find_calibration_info(kind, channel, range, impedance, coupling);
    if (!info)
        return false;
    if (first)
        *first = calibration_value_to_int(info->min);
    if (second)
        *second = calibration_value_to_int(info->max);
    return true;
}

bool CBoard::HasCalValue(kvx::calibration_db_id_t kind, kvx::channel_t channel, kvx::input_range_t range,
                         kvx::impedance_t impedance, kvx::coupling_t coupling)
{
    // Without databases the answer depends on the kind alone; channel, range, impedance and
    // coupling aren't checked.
    if (!UsesBoardDatabases())
        return kind != calibration_db_id_t::amplitude_uV;
    return m_databaseHandle.find_calibration_info(kind, channel, range, impedance, coupling).has_value();
}

bool CBoard::WriteCalTableEntryToDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                    kvx::input_range_t range, kvx::impedance_t impedance,
                                    kvx::coupling_t coupling, std::int32_t gain, std::int32_t offset,
                                    std::int32_t position)
{
    // Kinds without a database entry are skipped, so true means that at least one of the three was
    // written, not necessarily all. A failing driver write throws instead of returning false.
    return m_databaseHandle.write_calibration_values(location, channel, range, impedance, coupling,
                                                     {{calibration_db_id_t::gain, gain},
                                                      {calibration_db_id_t::offset, offset},
                                                      {calibration_db_id_t::position, position}});
}

bool CBoard::WriteNullOffsetCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                     kvx::input_range_t range, kvx::impedance_t impedance,
                                     kvx::coupling_t coupling, std::int32_t value)
{
    // With a single kind in the list, false means there was no entry to change for this
    // combination.
    return m_databaseHandle.write_calibration_values(location, channel, range, impedance, coupling,
                                                     {{calibration_db_id_t::null_offset, value}});
}

bool CBoard::WriteVaricapCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                  kvx::input_range_t range, kvx::impedance_t impedance,
                                  kvx::coupling_t coupling, std::int32_t value)
{
    return m_databaseHandle.write_calibration_values(location, channel, range, impedance, coupling,
                                                     {{calibration_db_id_t::varicap, value}});
}

bool CBoard::WriteAmplitudeCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                    kvx::input_range_t range, kvx::impedance_t impedance,
                                    kvx::coupling_t coupling, std::int32_t value)
{
    // The one kind that HasCalValue denies to boards without databases.
    return m_databaseHandle.write_calibration_values(location, channel, range, impedance, coupling,
                                                     {{calibration_db_id_t::amplitude_uV, value}});
}

bool CBoard::StageCalTableEntry(std::uint32_t channelId, std::int32_t gain, std::int32_t offset,
                                std::int32_t position)
{
    // The mask is assigned, not combined, so staging a table entry replaces a value staged by
    // StageCalValue. Nothing is sent to the board here.
    m_pendingCalMask = 7;
    m_pendingCalChannel = channelId;
    m_pendingCalValues[0] = gain;
    m_pendingCalValues[1] = offset;
    m_pendingCalValues[2] = position;
    return true;
}

bool CBoard::StageCalValue(std::uint32_t identifier, std::int32_t value)
{
    m_pendingCalMask = 16;
    // The identifier goes into the field that otherwise holds the channel, so the mask has to be
    // consulted before that field is interpreted.
    m_pendingCalChannel = identifier;
    m_pendingCalValue = value;
    return true;
}

std::int32_t CBoard::GetCalDacBits() const
{
    return kvu::offset_dac_bits(static_cast<kvx::board_type_t>(m_boardType));
}

int CBoard::GetCalPolarity3()
{
    // The list of types below applies only to boards without databases.
    if (UsesBoardDatabases())
        return 1;
    return In(m_boardType, {9, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 29, 30, 33, 42})
               ? -1
               : 1;
}

bool CBoard::UpdateEepromCalibrationDates(const EepromImage& image, bool flag)
{
    EepromImage current{};
    if (!ReadEeprom(current))
        return false;
    // Only the part from the calibration tables onward comes from the caller's image; what lies
    // before it stays as just read from the board. The dates and the flag are set after this copy,
    // so it can't overwrite them.
    std::copy(image.begin() + eeprom::kCalTables, image.end(), current.begin() + eeprom::kCalTables);

    const std::uint32_t today = TodayPacked();
    std::uint32_t first = eeprom::Date(current, eeprom::kFirstCalDate);
    const std::uint32_t reference = eeprom::Date(current, eeprom::kReferenceDate);
    // The first calibration date is kept unless it is invalid or lies before the reference date: 1
    // May 2019 with a reference of 10 January 2020 is replaced by today.
    if (!IsValidDate(first) || Earlier(Unpack(first), Unpack(reference)))
        first = today;
    eeprom::SetDate(current, eeprom::kFirstCalDate, first);
    eeprom::SetDate(current, eeprom::kLastCalDate, today);
    // The sense is inverted: a true flag clears the bit and a false one sets it.
    if (flag)
        current[eeprom::kFlags] &= static_cast<std::uint8_t>(~eeprom::kCalibrationFlagBit);
    else
        current[eeprom::kFlags] |= eeprom::kCalibrationFlagBit;
    return WriteEeprom(current);
}

bool CBoard::WriteCalibrationDataBase(bool flag)
{
    if (!UsesBoardDatabases())
        return false;
    try {
        const kvx::date_t today = TodayDate();
        const kvx::date_t next = TodayDate(1);
        using kvx::config_db_id_t;
        const auto tested = m_databaseHandle.get_board_config_date(config_db_id_t::test_date);
        const auto first = m_databaseHandle.get_board_config_date(config_db_id_t::first_cal_date);
        // An existing first date is replaced when it is invalid or earlier than the test date.
        // With neither date in the database, nothing is changed here.
        if ((first && !IsValidDate(*first)) || (tested && (!first || Earlier(*first, *tested))))
            if (!m_databaseHandle.set_board_config_date(config_db_id_t::first_cal_date, today))
                return false;
        if (!m_databaseHandle.set_board_config_date(config_db_id_t::last_cal_date, today))
            return false;
        // set_board_config_date fails for an entry that doesn't exist, so the next date is written
        // only where the database has one; otherwise its absence would abort the whole update.
        if (m_databaseHandle.find_board_config_value(config_db_id_t::next_cal_date))
            if (!m_databaseHandle.set_board_config_date(config_db_id_t::next_cal_date, next))
                return false;
        // The option is the inverse of the flag, in line with the flag bit in
        // UpdateEepromCalibrationDates: true removes it, false adds it.
        if (!m_databaseHandle.set_board_option(kvx::high_option_t::oem_fpga, !flag))
            return false;
        // Committing comes last, so the calibration values are copied on only after the dates and
        // the option were accepted. Entries written before a failing step are not rolled back.
        return m_databaseHandle.commit_calibration();
    } catch (const Tchar_exception& e) {
        LogPrintf("%s", e.Message());
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
    return false;
}

bool CBoard::ExportBoardDataBases(const std::string& folder)
{
    try {
        // A database the board doesn't have is passed over, so a board with neither returns true
        // without exporting. If the configuration export fails, the calibration export isn't
        // tried.
        if (m_configDatabase && !m_databaseHandle.export_board_config(folder))
            return false;
        if (m_calibrationDatabase && !m_databaseHandle.export_calibration(folder))
            return false;
        return true;
    } catch (const Tchar_exception& e) {
        LogPrintf("%s", e.Message());
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
    }
    return false;
}
