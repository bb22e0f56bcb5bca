/*
 * Asks the driver about a board and turns its raw answers, a bit field, an array of C records and
 * a plain word, into the library's own types. The status of a query is compared with kSuccess
 * straight after the call, and raise turns a different code into an exception, so no output is
 * used after a failed call. The board lookup yields a handle and no status, so nothing is checked
 * there.
 */
#include "kvx/DriverQueries.h"

#include "kvx/DriverEntries.h"
#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

namespace kvx {

namespace {

constexpr std::uint32_t kSuccess = 512;

// Raises the driver's failure: an unlisted code is refused by the conversion itself (574).
[[noreturn]] void raise(std::uint32_t code, const char* entry)
{
    const return_code_t listed = from_c<return_code_t>(static_cast<std::int32_t>(code));
    throw kvx_error(static_cast<std::int32_t>(listed), entry);
}

} // namespace

void* get_board_by_system_id(std::uint32_t systemId, std::uint32_t boardId) noexcept
{
    return KorvelGetBoardBySystemID(id_to_c(systemId), id_to_c(boardId));
}

std::set<driver_feature_t> get_supported_driver_features(void* board)
{
    std::uint8_t bits[64] = {};
    const std::uint32_t rc = KorvelGetSupportedDriverFeatures(board, bits, sizeof bits);
    if (rc != kSuccess)
        raise(rc, "KorvelGetSupportedDriverFeatures");
    std::set<driver_feature_t> features;
    // Bit n sits in byte n / 8 at position n % 8, so feature 3 is mask 8 in bits[0]. Bits above 6
    // are ignored.
    for (int n = 0; n <= 6; ++n)
        if (bits[n / 8] & (1u << (n % 8)))
            features.insert(from_c<driver_feature_t>(n));
    return features;
}

std::vector<power_monitor_channel_t> get_power_monitor_channels(void* board)
{
    std::uint32_t count = 0;
    std::uint32_t word = 0;
    // First of two calls: capacity 0 and a null buffer ask for the count, which must pass the
    // limit below before it sizes the buffer.
    std::uint32_t rc = KorvelGetPowerMonitorChannels(board, 0, nullptr, &count, &word);
    if (rc != kSuccess)
        raise(rc, "KorvelGetPowerMonitorChannels");
    if (count > max_power_monitor_channels)
        throw kvx_error(574, "KorvelGetPowerMonitorChannels");
    std::vector<c_power_monitor_channel> records(count, c_power_monitor_channel{});
    // The count pointer is null this time, so the result keeps the length the first call gave.
    rc = KorvelGetPowerMonitorChannels(board, count, records.data(), nullptr, &word);
    if (rc != kSuccess)
        raise(rc, "KorvelGetPowerMonitorChannels");
    std::vector<power_monitor_channel_t> channels;
    channels.reserve(records.size());
    for (const c_power_monitor_channel& record : records)
        channels.push_back(from_c<power_monitor_channel_t>(record));
    return channels;
}

std::uint32_t get_power_monitor_interrupts(void* board)
{
    std::uint32_t word = 0;
    // With neither buffer nor count pointer, the word is the one output requested.
    const std::uint32_t rc = KorvelGetPowerMonitorChannels(board, 0, nullptr, nullptr, &word);
    if (rc != kSuccess)
        raise(rc, "KorvelGetPowerMonitorChannels");
    return word;
}

} // namespace kvx
