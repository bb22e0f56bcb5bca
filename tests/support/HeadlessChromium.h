#pragma once

#include <filesystem>
#include <string>

namespace korvel::test {

// Debian's chromium (scripts/setup installs it), the real browser the report tests open the
// program's HTML in. Empty when it is not installed.
std::string ChromiumPath();
inline bool HaveChromium()
{
    return !ChromiumPath().empty();
}

// What headless Chromium made of a page.
struct ChromiumPage
{
    std::string dom;                  // the document after its load event, as Chromium serialises it
    int images = -1;                  // img elements in it (-1: the count did not run)
    int imagesLoaded = 0;             // of those, the ones decoded (naturalWidth > 0)
    std::filesystem::path screenshot; // build/tests/report-screenshots/<name>.png
    std::string error;                // empty when the page was opened and shot
};

// Opens the page in headless Chromium with a fresh, empty profile and no network services:
// once for the DOM and the image count (through a copy of the page beside it, so relative
// addresses resolve the same, with a counting script added), once for a screenshot kept under
// the build folder as <screenshotName>.png.
ChromiumPage OpenInHeadlessChromium(const std::filesystem::path& page, const std::string& screenshotName);

} // namespace korvel::test

// Skips the test, with the reason, where chromium is not installed.
#define KORVEL_SKIP_WITHOUT_CHROMIUM()                                                                       \
    do {                                                                                                     \
        if (!::korvel::test::HaveChromium())                                                                 \
            GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";                         \
    } while (0)
