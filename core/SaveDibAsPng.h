#pragma once

#include "platform/BitmapInfoHeader.h"

#include <filesystem>

// Writes a 24-bit device-independent bitmap (B, G, R bytes, rows padded to 4 bytes, bottom-up
// for a positive height) as an RGB PNG file whose first row is the top of the picture.
// 1 on success; failures are logged.
int SaveDibAsPng(const std::filesystem::path& path, const platform::BitmapInfoHeader& header, const void* bits);
