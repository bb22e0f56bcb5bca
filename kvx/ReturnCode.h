/*
 * Gives the driver's integer results a scoped 32-bit type and declares the ways in and out of it:
 * from_c turns a raw integer into a code, while the name list, operator<< and the formatter turn
 * codes into text. Success is a nonzero number, so a result has to be compared with success and
 * cannot be tested like a boolean.
 */
#pragma once

#include "kvx/EnumName.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kvx {

// The driver's return codes, values unchanged; 512 is success. The gaps in the numbering are
// not codes.
enum class return_code_t : std::int32_t
{
    // A zero-initialised return_code_t equals none of the enumerators, because the numbering
    // starts here.
    success = 512,
    failed = 513,
    access_denied = 514,
    dma_channel_unavailable = 515,
    dma_channel_invalid = 516,
    dma_channel_type_error = 517,
    dma_in_progress = 518,
    dma_done = 519,
    dma_paused = 520,
    dma_not_paused = 521,
    dma_command_invalid = 522,
    // 523 to 530 have no enumerator, so a loop counting from success to galvo_error would pass
    // through values that are not codes. The explicit values also mean that inserting a code
    // shifts none of the others.
    null_param = 531,
    unsupported_function = 533,
    invalid_pci_space = 534,
    invalid_iop_space = 535,
    invalid_size = 536,
    invalid_address = 537,
    invalid_access_type = 538,
    invalid_index = 539,
    invalid_register = 543,
    config_access_failed = 550,
    invalid_device_info = 551,
    no_active_driver = 552,
    insufficient_resources = 553,
    not_initialized = 556,
    invalid_power_state = 558,
    power_down = 559,
    not_support_this_channel = 561,
    no_action = 562,
    hs_not_supported = 563,
    vpd_not_enabled = 565,
    invalid_offset = 567,
    pci_timeout = 569,
    invalid_handle = 572,
    buffer_not_ready = 573,
    invalid_data = 574,
    do_nothing = 575,
    dma_sgl_build_failed = 576,
    pm_not_supported = 577,
    invalid_driver_version = 578,
    wait_timeout = 579,
    wait_canceled = 580,
    buffer_too_small = 581,
    buffer_overflow = 582,
    invalid_buffer = 583,
    invalid_records_per_buffer = 584,
    dma_pending = 585,
    lock_and_probe_pages_failed = 586,
    max_descriptors_exceeded = 587,
    invalid_buffer_burst_length_alignment = 588,
    transfer_complete = 589,
    pll_not_locked = 590,
    not_supported_in_dual_channel_mode = 591,
    not_supported_in_quad_channel_mode = 592,
    file_io_error = 593,
    invalid_clock_frequency = 594,
    invalid_skip_table = 595,
    invalid_dsp_module = 596,
    des_only_supported_in_single_channel_mode = 597,
    inconsistent_channel = 598,
    dsp_finite_records_per_acquisition = 599,
    not_enough_npt_footers = 600,
    invalid_npt_footer = 601,
    oct_ignore_bad_clock_not_supported = 602,
    error1 = 603,
    error2 = 604,
    oct_no_trigger_detected = 605,
    oct_trigger_too_fast = 606,
    network_error = 607,
    fft_size_too_large = 608,
    gpu_error = 609,
    acquisition_mode_only_supported_in_fifo_streaming = 610,
    interleave_not_supported_in_traditional_mode = 611,
    record_headers_not_supported = 612,
    record_footers_not_supported = 613,
    fast_buffer_lock_count_exceeded = 614,
    invalid_state_do_retry = 615,
    invalid_input_range = 616,
    busy = 617,
    no_rc_path_variable = 618,
    on_fpga_fft_option_missing = 619,
    reference_clock_pll_not_locked = 620,
    adc_jesd_pll_not_locked = 621,
    adc_jesd_link_not_locked = 622,
    fpga_jesd_link_not_locked = 623,
    invalid_firmware_for_kv153 = 624,
    hardware_removed = 625,
    invalid_firmware_for_kv151 = 626,
    galvo_error = 628,
};

const std::vector<enum_name_t>& return_code_names();
const std::vector<return_code_t>& valid_return_codes();

// An explicit specialization has to be declared before a use that would instantiate the primary
// template, so code that converts to return_code_t needs this header first.
template <> return_code_t from_c<return_code_t>(std::int32_t value);

// A scoped enum has no implicit conversion to an integer, so streaming a code depends on this
// overload; argument-dependent lookup finds it through namespace kvx.
std::ostream& operator<<(std::ostream& os, return_code_t code);

} // namespace kvx

KVX_NARROW_FORMATTER(kvx::return_code_t);
