#include "core/SaveDibAsPng.h"

#include "core/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <png.h>
#include <system_error>

namespace {

void PngError(png_structp png, png_const_charp message)
{
    LogPrintf("[1263] error: %s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message)
{
    LogPrintf("[1264] warning: %s", message);
}

// A library error leaves this function by longjmp, so nothing in it may need a destructor.
int WriteImage(png_structp png, png_infop info, std::FILE* file, png_uint_32 width, png_uint_32 height,
               bool bottomUp, const unsigned char* bits)
{
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    const std::size_t stride = platform::DibRowStride(static_cast<std::int32_t>(width), 24);
    for (png_uint_32 row = 0; row < height; ++row) {
        const png_uint_32 source = bottomUp ? height - 1 - row : row;
        png_write_row(png, bits + source * stride);
    }
    png_write_end(png, info);
    return 1;
}

} // namespace

int SaveDibAsPng(const std::filesystem::path& path, const platform::BitmapInfoHeader& header,
                 const void* bits)
{
    if (header.biBitCount != 24) {
        LogPrintf("[1258] Unsupported bit count %d", header.biBitCount);
        return 0;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        const int error = errno;
        LogPrintf("[1259] fopen %s failed -- %u", path, static_cast<unsigned>(error));
        errno = error;
        return 0;
    }
    int result = 0;
    int error = EIO;
    // The version the writer was made for; libpng accepts any 1.6 release for it.
    png_structp png = png_create_write_struct("1.6.40", nullptr, PngError, PngWarning);
    png_infop info = nullptr;
    if (!png) {
        LogPrintf("[1260] png_create_write_struct() failed");
    } else if (!(info = png_create_info_struct(png))) {
        LogPrintf("[1261] png_create_info_struct() failed");
    } else {
        // A top-down bitmap (negative height) is already in the order the file wants.
        const bool bottomUp = header.biHeight >= 0;
        const auto height = static_cast<png_uint_32>(std::abs(static_cast<long long>(header.biHeight)));
        errno = 0;
        result = WriteImage(png, info, file, static_cast<png_uint_32>(header.biWidth), height, bottomUp,
                            static_cast<const unsigned char*>(bits));
        if (!result) {
            error = errno ? errno : EIO;
            LogPrintf("[1262] Error writing PNG file");
        }
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    const bool closed = std::fclose(file) == 0;
    if (result && !closed) {
        error = errno;
        LogPrintf("[1262] Error writing PNG file");
        result = 0;
    }
    if (!result) {
        // A half-written picture would be taken for a good one by the report that links it.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        errno = error;
    }
    return result;
}
