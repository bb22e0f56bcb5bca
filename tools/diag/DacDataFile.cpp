/*
 * Reads and writes DAC codes as a small text file with a header line, a count line and address
 * lines. The reader goes line by line and stops at the first bad one. Malformed content comes back
 * as false with a text that names the line, while open, read and write errors are thrown. Parsed
 * codes go straight into the caller's array.
 */
#include "tools/diag/DacDataFile.h"

#include "core/FileException.h"
#include "platform/Format.h"
#include "platform/TextFile.h"
#include "platform/WinParse.h"

#include <string_view>

namespace dacfile {

namespace {

constexpr std::string_view kCount = "Count =";
constexpr std::string_view kAddress = "Address";

[[noreturn]] void ThrowFileError(const platform::TextFile& file, const std::filesystem::path& path)
{
    // The error number is taken once, so the cause and the number in the exception agree.
    const int error = file.Error();
    throw CFileException(CFileException::CauseFromErrno(error), error, path);
}

// The next line; false with the error text at the end of the file.
bool NextLine(platform::TextFile& file, int line, std::string& text, std::string& error)
{
    if (file.ReadLine(text))
        return true;
    // ReadLine returns false both at the end of the file and on an error; Error tells the two
    // apart.
    if (file.Error())
        ThrowFileError(file, file.Path());
    error = platform::Format("Unexpected EOF at line %d", line);
    return false;
}

bool ReadAddressLine(std::string_view text, int line, const CDacRows& rows, Codes& codes, std::string& error)
{
    if (!text.starts_with(kAddress)) {
        error = platform::Format("Line %d does not start with \"Address\".", line);
        return false;
    }
    // The parser gets the whole rest of the line, such as " 3 = 200", and is relied on to stop
    // after the row number.
    const std::int32_t row = platform::ParseInt(text.substr(kAddress.size()));
    // This test also guards the array index below. It holds because FromBits limits dacCount to
    // the size of Codes; a dacCount set by other means must keep to that limit too.
    if (row < 0 || row >= rows.dacCount) {
        error = platform::Format("Address %d at line %d invalid.", row, line);
        return false;
    }
    const std::size_t equal = text.find('=', kAddress.size());
    if (equal == std::string_view::npos) {
        error = platform::Format("Line %d missing equal sign after address.", line);
        return false;
    }
    const std::int32_t code = platform::ParseInt(text.substr(equal + 1));
    // The limit belongs to the row: with a maximum of 255, code 255 passes and 256 is refused,
    // while an alternate row may differ.
    if (code < 0 || code > rows.RowMax(row)) {
        error = platform::Format("Code %d at line %d out of range 0 .. %d.", code, line, rows.RowMax(row));
        return false;
    }
    codes[static_cast<std::size_t>(row)] = code;
    return true;
}

} // namespace

bool ReadDacData(platform::TextFile& file, const CDacRows& rows, Codes& codes, std::string& error)
{
    std::string text;
    if (!NextLine(file, 1, text, error))
        return false;
    // The whole line must match, so even a trailing blank is refused.
    if (text != kHeader) {
        error = platform::Format("Unexpected data at line %d", 1);
        return false;
    }
    if (!NextLine(file, 2, text, error))
        return false;
    if (!std::string_view(text).starts_with(kCount)) {
        error = platform::Format("Line %d does not begin with \"Count =\".", 2);
        return false;
    }
    const std::int32_t count = platform::ParseInt(std::string_view(text).substr(kCount.size()));
    if (count < 0 || count > rows.dacCount) {
        error = platform::Format("Inalid address count %d at line %d", count, 2);
        return false;
    }
    for (int line = 3; line < 3 + count; ++line) {
        if (!NextLine(file, line, text, error) || !ReadAddressLine(text, line, rows, codes, error))
            return false;
    }
    return true;
}

bool ReadDacDataFile(const std::filesystem::path& path, const CDacRows& rows, Codes& codes, std::string& error)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Read))
        ThrowFileError(file, path);
    return ReadDacData(file, rows, codes, error);
}

void WriteDacDataFile(const std::filesystem::path& path, std::int32_t dacCount, const Codes& codes)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Write))
        ThrowFileError(file, path);
    std::string text = std::string(kHeader) + "\n" + platform::Format("Count = %d\n", dacCount);
    for (std::int32_t row = 0; row < dacCount && row < CDacRows::kRows; ++row) {
        // The test asks whether the row has a code, not whether the code is nonzero, so a code of
        // 0 is written.
        if (const auto& code = codes[static_cast<std::size_t>(row)])
            text += platform::Format("Address %d = %u\n", row, static_cast<std::uint32_t>(*code));
    }
    // Close is checked as well because buffered text may fail to reach the disk only then.
    if (!file.WriteString(text) || !file.Close())
        ThrowFileError(file, path);
}

} // namespace dacfile
