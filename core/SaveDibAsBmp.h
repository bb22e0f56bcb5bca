#pragma once

#include "platform/BitmapInfoHeader.h"

#include <cstdint>
#include <filesystem>
#include <span>

// Writes a device-independent bitmap as a ".bmp" file: the 14-byte file header, the 40-byte
// information header, the colour table (2^bits entries for 1, 4 and 8 bits per pixel, the
// header's used-colour count for 16 and 24, none otherwise; entries the caller does not give
// are written as 0) and the pixels. False on failure, which is logged and leaves its system
// error in errno.
bool SaveDibAsBmp(const std::filesystem::path& path, const platform::BitmapInfoHeader& header,
                  const void* bits, std::span<const std::uint32_t> colourTable = {});
