#pragma once

#include <cstddef>
#include <cstdint>

// The C interface of a language resource library ("Res<abbreviation>.so" in "Resources/"
// beside the program). It exports both functions with default visibility; the tables live as
// long as the library is loaded. Texts are UTF-8. A library only lists what it translates:
// every id it lacks keeps its English text.
extern "C" {

struct KorvelResString
{
    std::uint32_t id;
    const char* text;
};

// Keyed by the dialog's template id and the control's id; control id 0 is the caption, the
// unnamed controls (labels, group boxes) use ControlSite::StaticId(n).
struct KorvelResDialogText
{
    std::uint32_t templateId;
    std::uint32_t controlId;
    const char* text;
};

using KorvelResourceStringsFn = const KorvelResString* (*)(std::size_t* count);
using KorvelResourceDialogTextsFn = const KorvelResDialogText* (*)(std::size_t* count);
}

namespace platform {
inline constexpr const char* kResourceStringsEntry = "KorvelResourceStrings";
inline constexpr const char* kResourceDialogTextsEntry = "KorvelResourceDialogTexts";
} // namespace platform
