#pragma once

#include <string>
#include <string_view>

// A file name made from outside text (driver texts, serial numbers) that cannot leave its folder
// or fail on any common file system: control characters, path separators and the characters
// Windows refuses (<>:"|?*) are dropped, and each run of dots becomes one dot, so that ".."
// never appears. A name left empty, or only a dot, becomes "_".
std::string SafeFileName(std::string_view text);
