/*
 * Encodes a file as Base64 text, reading it block by block, and builds the table for the opposite
 * direction. Both use the same alphabet, so an encoded character maps back to its 6-bit value.
 */
#include "core/Base64.h"

#include "core/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// Characters outside the alphabet, '=' included, get 0, which is also the value of 'A'.
void Base64BuildDecodeTable(std::uint8_t table[256])
{
    for (int i = 0; i < 256; ++i) {
        table[i] = 0;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
}

// Appends to text without clearing it and returns 1 on success, 0 on failure. After a read error
// the groups already encoded stay in text.
int Base64EncodeFile(const std::filesystem::path& path, std::string& text, int lineLength)
{
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw) {
        LogPrintf("[1529] Open %s failed -- %u", path, static_cast<unsigned>(errno));
        return 0;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(raw);

    struct stat st
    {
    };
    if (::fstat(fileno(raw), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Rounds up to whole groups: 100 bytes give 102 / 3 * 4 = 136 characters, and a line
        // length of 76 adds room for 136 / 76 + 1 = 2 newlines.
        const auto quads = (static_cast<std::size_t>(st.st_size) + 2) / 3 * 4;
        text.reserve(text.size() + quads + (lineLength > 0 ? quads / lineLength + 1 : 0));
    }

    // Whole groups of 3 bytes per block, so only the file's last group can be short.
    unsigned char block[3 * 16384];
    std::size_t offset = 0;
    int count = 0;
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, raw);
        const bool failed = got < sizeof block && std::ferror(raw);
        const bool ended = got < sizeof block && !failed;
        // After a read error only the groups that arrived whole are encoded.
        const std::size_t usable = failed ? got / 3 * 3 : got;
        for (std::size_t i = 0; i < usable; i += 3) {
            const std::size_t n = usable - i < 3 ? usable - i : 3;
            const unsigned b0 = block[i];
            const unsigned b1 = n > 1 ? block[i + 1] : 0;
            const unsigned b2 = n > 2 ? block[i + 2] : 0;
            const unsigned v = (b0 << 16) | (b1 << 8) | b2;
            char quad[4] = {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
                            kAlphabet[v & 63]};
            // A lone byte 0x4D gives "TQ==", and two bytes end in a single '='.
            if (n < 3) {
                quad[3] = '=';
            }
            if (n < 2) {
                quad[2] = '=';
            }
            text.append(quad, 4);
            count += 4;
            // Breaks fall only after whole quads, so a lineLength of 70 gives lines of 72; 0 or
            // less gives no breaks.
            if (lineLength > 0 && count >= lineLength) {
                text.push_back('\n');
                count = 0;
            }
        }
        offset += got;
        if (failed) {
            LogPrintf("[1533] Error reading file at offset %d", static_cast<int>(offset));
            return 0;
        }
        if (ended) {
            break;
        }
    }
    // Ends a partly filled last line; after a full one count is 0, so no blank line follows.
    if (lineLength > 0 && count > 0) {
        text.push_back('\n');
    }
    return 1;
}
