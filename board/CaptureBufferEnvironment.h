#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// What capture buffers and their mapped files ask of the program around them, behind one narrow
// face: the global state's folders and screen, and the driver binding's footer extraction.
namespace capture_buffer_env {

// The program's folder for temporary work files, with a trailing "/".
std::filesystem::path ProgramTempFolder();
// Width in pixels of each channel's interpolation buffer: the screen's width.
int InterpolationWidth();

// The display decimation of a window of samples: samples per point and point count. They are
// the open board system's current Pixfold parameters once it lends its source; before that
// they follow the published plot width as the boards compute them.
using PixfoldSource = bool (*)(std::uint64_t windowSamples, std::uint32_t& samplesPerPoint,
                               std::uint32_t& points);
void SetPixfoldSource(PixfoldSource source);
void DisplayPixfoldParameters(std::uint64_t windowSamples, std::uint32_t& samplesPerPoint,
                              std::uint32_t& points);

// The driver's first footer of a record's bytes: its return code, 533 when the library lacks the
// entry (or none is loaded).
std::uint32_t ExtractFooter(const void* recordBytes, std::size_t bytes, std::uint64_t& footer);

} // namespace capture_buffer_env
