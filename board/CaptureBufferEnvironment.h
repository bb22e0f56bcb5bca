#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// What capture buffers and their mapped files ask of the program around them, behind one narrow
// face: the global state's folders and screen, and the driver binding's footer extraction.
namespace capture_buffer_env {

using FooterExtractor = std::uint32_t (*)(const void* recordBytes, std::size_t bytes, std::uint64_t& footer);

// The program's folder for temporary work files, with a trailing "/".
std::filesystem::path ProgramTempFolder();
// Width in pixels of each channel's interpolation buffer: the screen's width.
int InterpolationWidth();

// 533 (entry missing) while no driver binding is installed.
std::uint32_t ExtractFooter(const void* recordBytes, std::size_t bytes, std::uint64_t& footer);
void SetFooterExtractor(FooterExtractor extractor);

} // namespace capture_buffer_env
