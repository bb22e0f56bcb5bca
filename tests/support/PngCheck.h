#pragma once

#include <filesystem>
#include <string>

namespace korvel::test {

// "<width>x<height>" of a PNG file that Debian's python3 decodes with zlib alone (signature,
// chunk CRCs, the inflated rows' length for the colour type), the reader being independent of
// the writer; empty when it does not decode or python3 is missing. folder takes the script.
std::string DecodedPngSize(const std::filesystem::path& folder, const std::filesystem::path& png);

} // namespace korvel::test
