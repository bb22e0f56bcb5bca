/*
 * Builds and serves the table of sensor channels for one board, ten entries per device in device
 * order. Initialisation finds the family of the board type, fills the entries from its rows, then
 * attaches the board and has it read its sensors; a failure at any of these steps leaves the table
 * empty. The lookups need only the filled table, while fetching an actual value also needs the
 * attached board.
 */
#include "board/PsuSensorChannels.h"

#include "board/Board.h"
#include "board/PsuSensorFamilies.h"
#include "core/LogFile.h"

namespace {

const char* const kChipChannelNames[10] = {
    "VDD", "Internal Temperature", "AIN1", "AIN2", "AIN3", "AIN4", "AIN5", "AIN6", "AIN7", "AIN8"};

// False when a voltage entry's default band lies wholly outside what its input can read: every
// reading would fail it.
bool DefaultBandReadable(const CPsuSensorChannelInfo& entry)
{
    // The two end codes give the input's span. With a full scale of 2.25 and no offset it reaches
    // about 2.248, so an ideal of 3.3 with a 10 % band (2.97 to 3.63) is unreadable, while 2.4
    // (2.16 to 2.64) still overlaps.
    double lowest = 0, highest = 0;
    entry.CodeToValue(0, &lowest);
    entry.CodeToValue(1023, &highest);
    return entry.limitHigh >= lowest && entry.limitLow <= highest;
}

void Fill(CPsuSensorChannelInfo& entry, int index, const PsuSensorRow& row)
{
    // Index 23 becomes device 3, chip channel 3, which is "AIN2".
    entry.device = index / 10 + 1;
    entry.chipChannel = index % 10;
    entry.name = kChipChannelNames[entry.chipChannel];
    entry.description = row.description;
    entry.type = row.type;
    entry.fullScale = row.fullScale;
    entry.offset = row.offset;
    entry.ideal = row.ideal;
    if (row.type == CPsuSensorChannelInfo::TypeDiodeTemperature) {
        entry.gain = row.gain;
        entry.diodeOffset = row.diodeOffset;
    }
    // Current channels take their levels from the row, because the defaults by type would set them
    // all to zero.
    if (row.type == CPsuSensorChannelInfo::TypeCurrent) {
        entry.SetLimits(row.limitHigh, row.limitLow, row.warningHigh, row.warningLow);
        return;
    }
    entry.SetDefaultLimits();
    // "N1V5_P3V3_AMP" of KV130: its ideal lies far beyond its input's span. The ripple check
    // judges it instead; limits the chip holds still apply.
    if (entry.type == CPsuSensorChannelInfo::TypeVoltage && !DefaultBandReadable(entry))
        entry.SetLimits(0.0, 0.0, 0.0, 0.0);
}

} // namespace

CPsuSensorChannels::~CPsuSensorChannels()
{
    Clear();
}

bool CPsuSensorChannels::InitChannelInfoArray(CBoard* board)
{
    Clear();
    if (!board) {
        LogPrintf("[1380] Null pointer");
        return false;
    }
    const std::int32_t devices = board->GetPsuSensorDeviceCount();
    if (devices <= 0)
        return false; // a board without sensors
    if (!FillFromFamily(board->GetBoardType(), devices))
        return false;
    // Set only after the fill, which clears the table first and would reset this pointer to null.
    m_board = board;
    if (!board->ReadPsuSensors()) {
        Clear();
        return false;
    }
    return true;
}

bool CPsuSensorChannels::FillFromFamily(std::uint32_t boardType, std::int32_t deviceCount)
{
    Clear();
    if (deviceCount <= 0)
        return false;
    m_deviceCount = deviceCount;
    m_channels.assign(static_cast<std::size_t>(deviceCount) * 10, CPsuSensorChannelInfo{});
    const PsuSensorFamily* family = FindPsuSensorFamily(boardType);
    if (!family) {
        LogPrintf("[1381] Unexpected board type family %d", boardType);
        Clear();
        return false;
    }
    // The rows are indexed by the same running index as the channels, so a differing device count
    // would pair channels with wrong or nonexistent rows.
    if (family->devices != deviceCount) {
        LogPrintf(family->wrongCountFormat, deviceCount);
        Clear();
        return false;
    }
    for (int i = 0; i < GetCount(); ++i)
        Fill(m_channels[static_cast<std::size_t>(i)], i, family->rows[static_cast<std::size_t>(i)]);
    return true;
}

void CPsuSensorChannels::Clear()
{
    m_board = nullptr;
    m_deviceCount = 0;
    m_channels.clear();
}

CPsuSensorChannelInfo* CPsuSensorChannels::GetChannelInfo(int index)
{
    // The pointer refers into the table itself and is invalid once the table is cleared or
    // refilled.
    return index >= 0 && index < GetCount() ? &m_channels[index] : nullptr;
}

const CPsuSensorChannelInfo* CPsuSensorChannels::GetChannelInfo(int index) const
{
    return index >= 0 && index < GetCount() ? &m_channels[index] : nullptr;
}

bool CPsuSensorChannels::GetActualValue(int index, double* value)
{
    CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    // A table filled without a board has names and limits but cannot be read.
    if (!entry || !m_board)
        return false;
    std::int32_t code = 0;
    if (!m_board->ReadPsuSensorChannel(index, code))
        return false;
    // Reached only after a successful read, so a failed one keeps the previous actual value and
    // leaves the caller's variable untouched.
    entry->CodeToValue(code, &entry->actual);
    if (value)
        *value = entry->actual;
    return true;
}

bool CPsuSensorChannels::GetChannelName(int index, std::string& name) const
{
    const CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    if (!entry)
        return false;
    name = entry->name;
    return true;
}

bool CPsuSensorChannels::GetChannelDescription(int index, std::string& description) const
{
    const CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    if (!entry)
        return false;
    description = entry->description;
    return true;
}

bool CPsuSensorChannels::GetChannelType(int index, std::int32_t& type) const
{
    const CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    if (!entry)
        return false;
    type = entry->type;
    return true;
}

bool CPsuSensorChannels::GetIdealValue(int index, double& ideal) const
{
    const CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    if (!entry)
        return false;
    ideal = entry->ideal;
    return true;
}

bool CPsuSensorChannels::GetLimits(int index, double& high, double& low) const
{
    const CPsuSensorChannelInfo* entry = GetChannelInfo(index);
    // False has two meanings: for a bad index the outputs stay untouched, for a channel without
    // limits they are still written.
    return entry && entry->GetLimits(high, low);
}
