#pragma once

#include "platform/BitmapInfoHeader.h"

#include <filesystem>

// Writes a 24-bit device-independent bitmap (B, G, R bytes, rows padded to 4 bytes, bottom-up
// for a positive height) as an RGB PNG file whose first row is the top of the picture.
// 1 on success; a failure is logged and leaves its system error in errno.
int SaveDibAsPng(const std::filesystem::path& path, const platform::BitmapInfoHeader& header,
                 const void* bits);
