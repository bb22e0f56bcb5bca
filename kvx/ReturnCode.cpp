/*
 * Keeps the table that pairs driver return codes with their names, and derives the list of valid
 * codes, the checked conversion and the stream output from it. The numbers flow one way:
 * valid_return_codes copies them from the table, and from_c tests against that copy, while
 * operator<< goes to the table itself for the text. Both lists are built on first use and are
 * constant afterwards. kvx_error looks codes up in the same table when it composes its message, so
 * a refusal raised here comes back to this table for the name of its own code.
 */
#include "kvx/ReturnCode.h"

#include "kvx/KvxError.h"

namespace kvx {

// The table is a function-local static, so it is ready even for a caller that runs during the
// static initialisation of another source file, where a global might not be built yet. Concurrent
// first calls wait for the one initialisation, and the returned reference stays good until the
// program's statics are destroyed.
const std::vector<enum_name_t>& return_code_names()
{
    // Each record holds the number, the display text, a second name accepted on input, and no wide
    // names, so wide streams get the narrow ones widened. Looking up "busy" gives 617, which is
    // written back as "Busy". Keep the numbers unique, because find_name stops at the first match,
    // and give a new record at least one narrow name, because the writers take names.front()
    // without a check. A number left out, such as 523 to 530, is refused by from_c.
    static const std::vector<enum_name_t> table{
        {512, {"Success", "success"}, {}},
        {513, {"Failed", "failed"}, {}},
        {514, {"Access denied", "access_denied"}, {}},
        {515, {"DMA channel unavailable", "dma_channel_unavailable"}, {}},
        {516, {"DMA channel invalid", "dma_channel_invalid"}, {}},
        {517, {"DMA channel type_error", "dma_channel_type_error"}, {}},
        {518, {"DMA in progress", "dma_in_progress"}, {}},
        {519, {"DMA done", "dma_done"}, {}},
        {520, {"DMA paused", "dma_paused"}, {}},
        {521, {"DMA not paused", "dma_not_paused"}, {}},
        {522, {"DMA command invalid", "dma_command_invalid"}, {}},
        {531, {"NULL parameter", "null_param"}, {}},
        {533, {"Unsupported function", "unsupported_function"}, {}},
        {534, {"Invalid PCI space", "invalid_pci_space"}, {}},
        {535, {"Invalid IOP space", "invalid_iop_space"}, {}},
        {536, {"Invalid size", "invalid_size"}, {}},
        {537, {"Invalid address", "invalid_address"}, {}},
        {538, {"Invalid access type", "invalid_access_type"}, {}},
        {539, {"Invalid index", "invalid_index"}, {}},
        {543, {"Invalid register", "invalid_register"}, {}},
        {550, {"Config access failed", "config_access_failed"}, {}},
        {551, {"Invalid device info", "invalid_device_info"}, {}},
        {552, {"No active driver", "no_active_driver"}, {}},
        {553, {"Insufficient resources", "insufficient_resources"}, {}},
        {556, {"Not initialized", "not_initialized"}, {}},
        {558, {"Invalid power state", "invalid_power_state"}, {}},
        {559, {"Powerdown", "power_down"}, {}},
        {561, {"Not support this channel", "not_support_this_channel"}, {}},
        {562, {"No action", "no_action"}, {}},
        {563, {"HS not supported", "hs_not_supported"}, {}},
        {565, {"VPD not enabled", "vpd_not_enabled"}, {}},
        {567, {"Invalid offset", "invalid_offset"}, {}},
        {569, {"PCI timeout", "pci_timeout"}, {}},
        {572, {"Invalid handle", "invalid_handle"}, {}},
        {573, {"Buffer not ready", "buffer_not_ready"}, {}},
        {574, {"Invalid data", "invalid_data"}, {}},
        {575, {"Do nothing", "do_nothing"}, {}},
        {576, {"Dma SGL build failed", "dma_sgl_build_failed"}, {}},
        {577, {"PM not supported", "pm_not_supported"}, {}},
        {578, {"Invalid driver version", "invalid_driver_version"}, {}},
        {579, {"Wait timeout", "wait_timeout"}, {}},
        {580, {"Wait canceled", "wait_canceled"}, {}},
        {581, {"Buffer too small", "buffer_too_small"}, {}},
        {582, {"Buffer overflow", "buffer_overflow"}, {}},
        {583, {"Invalid buffer", "invalid_buffer"}, {}},
        {584, {"Invalid records per buffer", "invalid_records_per_buffer"}, {}},
        {585, {"DMA pending", "dma_pending"}, {}},
        {586, {"Lock and probe pages failed", "lock_and_probe_pages_failed"}, {}},
        {587, {"Buffer requires too many descriptors", "max_descriptors_exceeded"}, {}},
        {588,
         {"Buffer length must be multiple of burst length", "invalid_buffer_burst_length_alignment"},
         {}},
        {589, {"Transfer complete", "transfer_complete"}, {}},
        {590, {"PLL not locked", "pll_not_locked"}, {}},
        {591, {"Not supported in dual channel mode", "not_supported_in_dual_channel_mode"}, {}},
        {592, {"Not supported in quad channel mode", "not_supported_in_quad_channel_mode"}, {}},
        {593, {"File I/O error", "file_io_error"}, {}},
        {594, {"Invalid clock frequency", "invalid_clock_frequency"}, {}},
        {595, {"Invalid skip table", "invalid_skip_table"}, {}},
        {596, {"Invalid dsp module", "invalid_dsp_module"}, {}},
        {597, {"DES only supported in single channel mode", "des_only_supported_in_single_channel_mode"}, {}},
        {598, {"Inconsistent channel", "inconsistent_channel"}, {}},
        {599, {"DSP finite records per acquisition", "dsp_finite_records_per_acquisition"}, {}},
        {600, {"Not enough NPT footers", "not_enough_npt_footers"}, {}},
        {601, {"Invalid NPT footer", "invalid_npt_footer"}, {}},
        {602, {"OCT ignore bad clock not supported", "oct_ignore_bad_clock_not_supported"}, {}},
        {603, {"Error1", "error1"}, {}},
        {604, {"Error2", "error2"}, {}},
        {605, {"OCT no trigger detected", "oct_no_trigger_detected"}, {}},
        {606, {"OCT trigger too fast", "oct_trigger_too_fast"}, {}},
        {607, {"Network error", "network_error"}, {}},
        {608, {"FFT size too large", "fft_size_too_large"}, {}},
        {609, {"GPU error", "gpu_error"}, {}},
        {610,
         {"Acquisition mode only supported in fifo streaming",
          "acquisition_mode_only_supported_in_fifo_streaming"},
         {}},
        {611,
         {"Interleave not supported in traditional mode", "interleave_not_supported_in_traditional_mode"},
         {}},
        {612, {"Record headers not supported", "record_headers_not_supported"}, {}},
        {613, {"Record footers not supported", "record_footers_not_supported"}, {}},
        {614, {"Fast buffer lock count exceeded", "fast_buffer_lock_count_exceeded"}, {}},
        {615, {"Invalid state do retry", "invalid_state_do_retry"}, {}},
        {616, {"Invalid input range", "invalid_input_range"}, {}},
        {617, {"Busy", "busy"}, {}},
        {618, {"No RC path variable", "no_rc_path_variable"}, {}},
        {619, {"On-FPGA FFT Option Missing", "on_fpga_fft_option_missing"}, {}},
        {620, {"Reference clock PLL not locked", "reference_clock_pll_not_locked"}, {}},
        {621, {"ADC JESD PLL not locked", "adc_jesd_pll_not_locked"}, {}},
        {622, {"ADC JESD link not locked", "adc_jesd_link_not_locked"}, {}},
        {623, {"FPGA JESD link not locked", "fpga_jesd_link_not_locked"}, {}},
        {624, {"Invalid firmware for KV153", "invalid_firmware_for_kv153"}, {}},
        {625, {"Hardware removed", "hardware_removed"}, {}},
        {626, {"Invalid firmware for KV151", "invalid_firmware_for_kv151"}, {}},
        {628, {"Galvo error", "galvo_error"}, {}},
    };
    return table;
}

// Lists the numbers in table order. Adding a record to the table is enough to make its code valid
// here.
const std::vector<return_code_t>& valid_return_codes()
{
    // The lambda runs once, during the initialisation of the static, which lets the finished
    // vector be const. Its call to return_code_names() builds the name table first, so the two
    // statics need no other ordering.
    static const std::vector<return_code_t> valid = [] {
        std::vector<return_code_t> codes;
        codes.reserve(return_code_names().size());
        for (const auto& record : return_code_names())
            codes.push_back(static_cast<return_code_t>(record.value));
        return codes;
    }();
    return valid;
}

// Scans the valid codes one by one: 512 is converted, while 532, which lies in a gap of the table,
// is refused, as are 0 and negative numbers.
template <> return_code_t from_c<return_code_t>(std::int32_t value)
{
    // The exception's code() is that of invalid_data; the refused number appears only in the text.
    // For 532, what() reads "[from_c] Error: invalid return code 532 (unknown) failed with error
    // Invalid data". Building that message uses find_name and not from_c, so a refusal cannot call
    // itself again.
    if (!detail::is_listed(valid_return_codes(), value)) {
        // A refused code has no name to put in the parentheses.
        throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                        fmt::format("[{}] Error: invalid return code {} ({})", "from_c", value, "unknown"));
    }
    return static_cast<return_code_t>(value);
}

// A code without a record prints nothing and sets failbit, which fmt turns into an exception. That
// is why kvx_error checks for a record before it formats a number as return_code_t.
std::ostream& operator<<(std::ostream& os, return_code_t code)
{
    return write_name(os, return_code_names(), static_cast<std::int32_t>(code));
}

} // namespace kvx
