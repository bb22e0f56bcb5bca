/*
 * Writes made-up capture files for tests, with sample values that come from a function the test
 * supplies. Write fills the file header from the fields, adds one header per channel, then builds
 * each board's block in memory and appends it, acquisition by acquisition. Blocks are laid out
 * directly or, for raw files, set into 16-bit words first and packed afterwards. The code function
 * must be set before Write asks for a sample, as calling an empty std::function throws; SineCode
 * can supply its values.
 */
#pragma once

#include "board/CaptureFileHeader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <vector>

namespace korvel::test {

// A binary capture file laid out as the recording runs write one: the header, the channel
// headers, then per acquisition the board blocks in turn; in a block, record by record, the
// record information (unless continuous) and the enabled channels alternating or one after
// another; raw files in the capture buffer's streaming layout, packed when asked.
struct TestCapture
{
    // bits only goes into the header and does not mask the samples. With bytes at 1, put keeps the
    // low eight bits of a value; otherwise it writes two bytes.
    std::uint32_t bits = 16, bytes = 2;
    std::uint32_t samplesPerRecord = 1024, records = 1, acquisitions = 8;
    std::uint32_t boards = 1, perBoard = 2;
    std::uint32_t flags = capture_file::FlagNoRecordInfo; // continuous
    std::uint32_t bufferFlags = 0;                        // raw files: the capture buffer's flags
    double rate = 1e6;
    std::vector<int> disabled; // system channel numbers from 0
    // The stored (left-aligned) code of a system channel's sample p, counted over the file.
    std::function<std::uint32_t(std::uint32_t channel, std::int64_t p)> code;

    // The number counts across boards: channel 1 of board 1, with two channels a board, is 3.
    bool Disabled(std::uint32_t c) const
    {
        for (int d : disabled)
            if (static_cast<std::uint32_t>(d) == c)
                return true;
        return false;
    }

    void Write(const std::filesystem::path& path) const
    {
        CAPTURE_FILE_HEADER h{};
        std::memcpy(h.Magic, capture_file::kMagic, 4);
        h.HeaderSize = sizeof h;
        h.BitsPerSample = bits;
        h.BytesPerSample = bytes;
        h.SamplesPerRecord = samplesPerRecord;
        h.SamplesPerSecond = rate;
        h.SecondsPerRecord = samplesPerRecord / rate;
        h.RecordsPerBoard = records;
        h.Acquisitions = acquisitions;
        // Disabled channels are counted too, so they also get a channel header, but they take no
        // room in the blocks.
        h.ChannelCount = boards * perBoard;
        h.Flags = flags;
        h.BufferFlags = bufferFlags;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        for (std::uint32_t c = 0; c < h.ChannelCount; ++c) {
            CAPTURE_CHANNEL_HEADER ch{};
            ch.Disabled = Disabled(c) ? 1 : 0;
            ch.InputRangeVolts = 2.0;
            ch.ProbeAttenuation = 1.0;
            out.write(reinterpret_cast<const char*>(&ch), sizeof ch);
        }
        const bool raw = (flags & capture_file::FlagRaw) != 0;
        // Bits 28 and 29 select the packing: 0x10000000 gives 1, one byte a word, and 0x20000000
        // gives 2, three bytes for two words.
        const std::uint32_t packing = raw ? (bufferFlags >> 28) & 3 : 0;
        // Widened to 64 bits so that the products in the sample positions do not wrap in long
        // files.
        const std::uint64_t S = samplesPerRecord, R = records;
        for (std::uint32_t a = 0; a < acquisitions; ++a) {
            for (std::uint32_t b = 0; b < boards; ++b) {
                std::vector<std::uint32_t> enabled;
                for (std::uint32_t c = 0; c < perBoard; ++c)
                    if (!Disabled(b * perBoard + c))
                        enabled.push_back(b * perBoard + c);
                const std::uint64_t n = enabled.size();
                std::vector<std::uint16_t> words; // raw: the block as the capture buffer holds it
                std::vector<std::uint8_t> block;
                auto put = [&](std::uint32_t value) {
                    if (bytes == 1)
                        block.push_back(static_cast<std::uint8_t>(value));
                    else {
                        block.push_back(static_cast<std::uint8_t>(value));
                        block.push_back(static_cast<std::uint8_t>(value >> 8));
                    }
                };
                // e indexes the enabled list, not the board's channels. The position runs on over
                // records and acquisitions: with one record of 1024 samples, sample 5 of
                // acquisition 2 is 2 x 1024 + 5 = 2053. Boards share the same positions, so only
                // the channel number tells them apart.
                auto sample = [&](std::uint64_t e, std::uint64_t r, std::uint64_t k) {
                    return code(enabled[e], std::int64_t(a) * R * S + std::int64_t(r) * S + std::int64_t(k));
                };
                if (!raw) {
                    for (std::uint64_t r = 0; r < R; ++r) {
                        if (!(flags & capture_file::FlagNoRecordInfo))
                            block.insert(block.end(), 8, 0);
                        // Two enabled channels A and B give A0 B0 A1 B1 here, and A0 A1 B0 B1 in
                        // the other branch, within each record.
                        if (flags & capture_file::FlagInterleaved) {
                            for (std::uint64_t k = 0; k < S; ++k)
                                for (std::uint64_t e = 0; e < n; ++e)
                                    put(sample(e, r, k));
                        } else {
                            for (std::uint64_t e = 0; e < n; ++e)
                                for (std::uint64_t k = 0; k < S; ++k)
                                    put(sample(e, r, k));
                        }
                    }
                } else {
                    // The words are filled before packing, so the block is sized with the packing
                    // bits cleared; halving the bytes gives the word count. Words that no sample
                    // reaches stay zero.
                    CAPTURE_FILE_HEADER unpacked = h;
                    unpacked.BufferFlags &= ~0x30000000u;
                    words.assign(capture_file::BoardBlockBytes(unpacked, static_cast<std::uint32_t>(n)) / 2,
                                 0);
                    for (std::uint64_t e = 0; e < n; ++e)
                        for (std::uint64_t r = 0; r < R; ++r) {
                            const auto place = capture_file::PlaceOfRecord(h, static_cast<std::uint32_t>(n),
                                                                           static_cast<std::uint32_t>(e),
                                                                           static_cast<std::uint32_t>(r));
                            // The offset is in bytes and the stride in words: offset 4 and stride
                            // 2 put sample 3 at word 4 / 2 + 3 x 2 = 8.
                            for (std::uint64_t k = 0; k < S; ++k)
                                words[place.offset / 2 + k * place.stride] =
                                    static_cast<std::uint16_t>(sample(e, r, k));
                        }
                    if (packing == 1) {
                        for (std::uint16_t w : words)
                            block.push_back(static_cast<std::uint8_t>(w >> 8));
                    } else if (packing == 2) {
                        // Two left-aligned 12-bit samples go into three bytes, and the low four
                        // bits of each are dropped: 0xABC0 and 0x1230 become BC 3A 12.
                        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
                            const std::uint16_t w0 = words[i], w1 = words[i + 1];
                            block.push_back(static_cast<std::uint8_t>(w0 >> 4));
                            block.push_back(static_cast<std::uint8_t>((w0 >> 12) | (w1 & 0xF0)));
                            block.push_back(static_cast<std::uint8_t>(w1 >> 8));
                        }
                    } else {
                        for (std::uint16_t w : words)
                            put(w);
                    }
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size()));
            }
        }
    }
};

// A sine of the period (samples), left-aligned in 16 bits with the bits kept.
inline std::uint32_t SineCode(std::int64_t p, double period, double amplitude = 12000, double mid = 32768,
                              std::uint32_t bits = 16)
{
    const double v = mid + amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(p) / period);
    const std::uint32_t code = static_cast<std::uint32_t>(std::lround(v));
    // With 12 bits the mask clears the low four: p = 1 and period 128 give 33357 (0x824D),
    // returned as 0x8240. With 16 bits nothing is cleared; bits must not exceed 16, or the shift
    // count goes wrong.
    return code & ~((1u << (16 - bits)) - 1u);
}

} // namespace korvel::test
