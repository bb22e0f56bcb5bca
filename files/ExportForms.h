#pragma once

#include "board/CaptureChannel.h"
#include "files/ExportFile.h"
#include "platform/Format.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>

// The byte layouts shared by the board and the math channel writers: the FlexPro text data
// file's header and value lines and the MATLAB level-4 matrix header and elements.
class CBoard;

namespace exportforms {

// The file extension, with its dot, of each export format id (the Save As list's order: record
// files 0 and 1, FlexPro 2 and 3, MATLAB 4 and 5, bare values 6 to 9, the text and binary capture
// file 10 and 11, the screen image 12, the board spectrum 16); empty for an unknown id.
inline constexpr const char* kFormatExtensions[] = {".txt", ".bin", ".fpf", ".fpf", ".mat", ".mat",
                                                    ".txt", ".txt", ".bin", ".bin", ".kvx", ".kvb",
                                                    ".bmp", "",     "",     "",     ".bin"};
constexpr const char* FormatExtension(int format)
{
    return format >= 0 && format < static_cast<int>(std::size(kFormatExtensions)) ? kFormatExtensions[format]
                                                                                  : "";
}

// What one call of a record-file export writes, from its form and place in the export. The
// extension is null for a form the record files do not have.
struct RecordFilePlan
{
    const char* extension = nullptr; // ".txt" (forms 0, 6, 7) or ".bin" (1, 8, 9)
    bool append = false;             // merged or continuous: the calls share one file
    bool starts = false;             // the call that starts the file of an appending export
    bool header = true;              // the program, board and acquisition sections
    bool sections = true;            // the channel and record sections
    bool records = false;            // the self-describing forms 0 and 1
    bool wide = false;               // form 1's UTF-16LE text
    std::uint64_t count = 0;         // samples of this call
    std::uint64_t total = 0;         // samples the file announces (a stream's transfers together)
};
RecordFilePlan PlanRecordFile(int format, int record, std::uint32_t first, std::uint32_t last,
                              bool continuous, int transfer, int transfers, bool merge, int firstRecord);

// "[KorvelData]" with the creation date and time, and "[Board Information]" of the board.
void CreatorSection(std::string& text);
void BoardSection(std::string& text, CBoard* board);
// The text's UTF-8 as 8-bit characters with CR LF line ends, or wide: UTF-16LE units, LF ends.
void PutText(std::string& out, std::string_view text, bool wide);

// The local standard offset from UTC in hours ("UTC1.0" one hour east, "UTC-0.0" in UTC).
inline double StandardOffsetHours()
{
    ::tzset();
    const double bias = static_cast<double>(::timezone) / 60.0; // minutes west of UTC
    return bias * (-1.0) / 60.0;
}

// The 18 header lines (LF, turned to CR LF on writing) of a file of count value lines.
inline void FlexProHeader(std::string& text, std::string_view path, std::uint64_t count,
                          std::string_view board, bool volts)
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    std::string date;
    platform::FormatTo(date, "%02d/%02d/%04d %02d:%02d:%02d\t\n", local.tm_mon + 1, local.tm_mday,
                       local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    platform::FormatTo(text, "FlexPro Text Data File Version 1.0 at UTC%.1lf\t\n", StandardOffsetHours());
    platform::FormatTo(text, "%s\t\n", std::string(path));
    platform::FormatTo(text, "\"Signal %I64d FloatingPoint32 \"\"%%g\"\" FloatingPoint32 \"\"\"\"\"\t\n",
                       count);
    platform::FormatTo(text, "Captured By %s\tNone\n\t\n", std::string(board));
    text += volts ? "sec\tVolts\n" : "sec\tLSB\n";
    text += date;
    text += date;
    text += "\t\n";
    platform::FormatTo(text, "%s\t\n", std::string(path));
    text += "(unknown)\t\nKorvelTech\t\nNone\t\n\t\n\t\n\t\n\t\n\t\n";
}

// CR LF line ends for the LF text.
inline void PutCrLf(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
}

inline void FlexProVolts(std::string& out, double seconds, double volts)
{
    platform::FormatTo(out, "%2.10lf\t%4.8lf\r\n", seconds, volts);
}

inline void FlexProCode(std::string& out, double seconds, std::uint32_t code)
{
    platform::FormatTo(out, "%2.10lf\t%d\r\n", seconds, code);
}

// A stored sample's code: its 1 or 2 little-endian bytes shifted down to the sample's bits.
inline std::uint32_t StoredCode(const std::uint8_t* q, std::uint32_t bytesPerSample, std::uint32_t shift)
{
    return (bytesPerSample == 1 ? q[0] : static_cast<std::uint32_t>(q[0] | q[1] << 8)) >> shift;
}

// Codes to volts by the channel's range, offset and probe and the buffer's full scale.
struct CodeVolts
{
    CodeVolts(const CaptureChannel& ch, double fullScaleCode)
    {
        const double R = ch.PeakToPeakInputRangeVolts, F = ch.OffsetVolts, A = ch.ProbeAttenuation;
        bottom = 2 * F * A - (R / 2 + F) * A;
        step = fullScaleCode != 0 ? R * A / fullScaleCode : 0.0;
    }
    double operator()(std::uint32_t code) const { return bottom + code * step; }
    double bottom;
    double step;
};

// One matrix header: type (0 doubles, 40 16-bit, 50 8-bit), 1 row, columns, real, the name.
inline void MatlabHeader(std::string& out, std::int32_t type, std::uint32_t columns, std::string_view name)
{
    const std::int32_t fields[5] = {type, 1, static_cast<std::int32_t>(columns), 0,
                                    static_cast<std::int32_t>(name.size() + 1)};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    out.append(name);
    out.push_back('\0');
}

template <class T> inline void Put(std::string& out, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
}

// The time matrix "T<number>" that leads a record's values: the time in seconds of samples first
// to first + columns - 1, written block by block into out.
inline bool MatlabTimeMatrix(CExportFile& out, std::uint32_t columns, std::uint64_t first, double preTrigger,
                             double rate, double seconds, int number, const std::int32_t* cancel)
{
    std::string& bytes = out.Bytes();
    MatlabHeader(bytes, 0, columns, platform::Format("T%d", number));
    return out.Blocks(0, columns, CExportFile::kBlockSamples, cancel,
                      [&](std::uint64_t at, std::uint64_t n) -> std::uint64_t {
                          for (std::uint64_t i = at; i < at + n; ++i)
                              Put<double>(bytes,
                                          (static_cast<double>(first + i) - preTrigger) / rate + seconds);
                          return out.Flush() ? n : 0;
                      });
}

} // namespace exportforms
