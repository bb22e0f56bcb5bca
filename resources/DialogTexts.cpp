#include "resources/DialogTexts.h"

#include "platform/ui/ControlSite.h"
#include "platform/ui/TextCatalog.h"

#include <mutex>

namespace {

constexpr std::uint32_t S(int n)
{
    return static_cast<std::uint32_t>(platform::ControlSite::StaticId(n));
}

const KorvelResDialogText kDialogTexts[] = {
    // 102: the main window and its front panel
    {102, 0, "KorvelDSO"},
    {102, 1381, "Acquire"},
    {102, 1050, "&Run"},
    {102, 1051, "&Stop"},
    {102, 1037, "..."},
    {102, 1382, "Trigger"},
    {102, 1033, "Force"},
    {102, 1036, "..."},
    {102, 1383, "Horizontal"},
    {102, 1046, "+"},
    {102, 1030, "-"},
    {102, 1034, "..."},
    {102, 1202, "Vertical"},
    {102, 1053, "&Disable"},
    {102, 1035, "+"},
    {102, 1019, "-"},
    {102, 1008, "..."},
    {102, 1054, "&Disable"},
    {102, 1044, "+"},
    {102, 1028, "-"},
    {102, 1017, "..."},
    {102, 1055, "&Disable"},
    {102, 1048, "+"},
    {102, 1032, "-"},
    {102, 1049, "..."},
    {102, 1509, "Simulator..."},
    // 210: the missing-driver prompt
    {210, 0, "KorvelDSO"},
    {210, S(1),
     "To acquire data from a KorvelTech digitizer board, install the drivers of the board and "
     "start KorvelDSO again."},
    {210, S(2), "What do you want to do now?"},
    {210, 1440, "&Start the board simulator"},
    {210, 1441, "&Open a sample acquisition"},
    {210, 1, "&Continue"},
    {210, 2, "E&xit"},
    // 170: Browse Records
    {170, 0, "Browse Records"},
    {170, S(1), "&Current"},
    {170, S(2), "Total"},
    {170, S(3), "Delay (ms)"},
    {170, 1160, "&First"},
    {170, 1164, "&Previous"},
    {170, 1163, "&Next"},
    {170, 1162, "&Last"},
    {170, 1167, "&Repeat"},
    {170, 1161, "For&ward"},
    {170, 1165, "Re&verse"},
    {170, 1166, "&Stop"},
    {170, 1, "OK"},
    {170, 2, "Cancel"},
    // 160: Configure Preferences
    {160, 0, "Configure Preferences"},
    {160, S(1), "Options"},
    {160, S(2), "&Language"},
    {160, S(3), "&Math channels"},
    {160, S(4), "&Reference channels"},
    {160, 1083, "Sho&w ToolTips"},
    {160, 1078, "Show &frame rate"},
    {160, 1, "OK"},
    {160, 2, "Cancel"},
};

} // namespace

std::span<const KorvelResDialogText> EnglishDialogTexts()
{
    return kDialogTexts;
}

void InstallEnglishDialogTexts()
{
    static std::once_flag once;
    std::call_once(once, [] { platform::ProgramTexts().AddDialogTexts(kDialogTexts); });
}
