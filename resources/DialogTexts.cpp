/*
 * Holds the English wording of the dialogs in one constant table and hands it to the program's
 * text catalog. A row is identified by template id and control id together, because control ids
 * repeat between dialogs: 1249 is "Level (V)" in dialog 135 and " Color " in dialog 143.
 * InstallEnglishDialogTexts registers the table at start, while EnglishDialogTexts gives read
 * access to the same rows without registering them. Apart from the once flag nothing here changes
 * at run time.
 */
#include "resources/DialogTexts.h"

#include "platform/ui/ControlSite.h"
#include "platform/ui/TextCatalog.h"

#include <mutex>

namespace {

// Gives the key of the n-th unnamed control of a template. The count starts at 1 again in each
// dialog, and controls with an id of their own take no number: in dialog 215 the buttons 1484,
// 1485 and 1488 stand between S(3) and S(4). An unnamed control added in the middle of a template
// shifts the numbers after it.
constexpr std::uint32_t S(int n)
{
    return static_cast<std::uint32_t>(platform::ControlSite::StaticId(n));
}

// Plain 1 and 2 are the ids of the OK and Cancel buttons, not to be mixed up with S(1) and S(2);
// dialog 210 labels them Continue and Exit. The ids of dialog 102 are those of the front panel
// commands in CommandIds.h, written as literals. An ampersand marks the access key by the Windows
// convention, so "Level (&%)" makes the percent sign the key. Keep access keys distinct within a
// dialog when a text changes.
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
    // 269: Configure SimCalibrator Plugin
    {269, 0, "Configure SimCalibrator Plugin"},
    {269, S(1), "&Minimum frequency (Hz)"},
    {269, S(2), "M&aximum frequency (Hz)"},
    {269, S(3), "Mi&nimum level (V)"},
    {269, S(4), "Ma&ximum level (V)"},
    {269, 1998, "&Identify"},
    {269, 1, "OK"},
    {269, 2, "Cancel"},
    // 135: Configure Trigger
    {135, 0, "Configure Trigger"},
    {135, S(1), "Board ID"},
    {135, S(2), "Trigger Engine"},
    {135, 1238, "Engine J"},
    {135, 1247, "Source"},
    {135, 1245, "Slope"},
    {135, 1243, "Level (%)"},
    {135, 1489, "Sweep..."},
    {135, 1249, "Level (V)"},
    {135, 1239, "Engine K"},
    {135, 1248, "Source"},
    {135, 1246, "Slope"},
    {135, 1244, "Level (%)"},
    {135, 1490, "Sweep..."},
    {135, 1250, "Level (V)"},
    {135, 1240, "External"},
    {135, 1242, "Range"},
    {135, 1241, "Coupling"},
    {135, 1732, "Trigger enable"},
    {135, 1731, "Enable trigger enable"},
    {135, 1251, "Slope"},
    {135, 1491, "&Force"},
    {135, 1253, "Direction"},
    {135, 1, "OK"},
    {135, 2, "Cancel"},
    {135, 2015, "&Apply"},
    // 137: Configure Horizontal
    {137, 0, "Configure Horizontal"},
    {137, S(1), "Trigger"},
    {137, S(2), "&Trigger delay"},
    {137, S(3), "&Position in record (%)"},
    {137, S(4), "Pre-trigger samples"},
    {137, S(5), "Sample clock"},
    {137, 1112, "&Internal"},
    {137, 1113, "E&xternal"},
    {137, 1130, "A&utomatically set sample rate"},
    {137, 1131, "&Select sample rate"},
    {137, 1132, "Select clock frequency (MH&z)"},
    {137, 1431, "Cloc&k type"},
    {137, 1118, "&Frequency (MHz)"},
    {137, 1116, "&Decimation"},
    {137, 1117, "&Edge"},
    {137, 1122, "Level (&%)"},
    {137, 1907, "OCT &Ignore Bad Clock"},
    {137, 1901, "Good clock duration (ns)"},
    {137, 1900, "Bad clock duration (ns)"},
    {137, 1129, "Ena&ble dual edge sampling"},
    {137, 1, "OK"},
    {137, 2, "Cancel"},
    {137, 1427, "&Apply"},
    // 143: Configure Input
    {143, 0, "Configure Input"},
    {143, S(1), "Co&nfigure"},
    {143, 1252, "&Disable"},
    {143, 1398, "Display"},
    {143, 1390, "&Color"},
    {143, 1249, " Color "},
    {143, 1391, "&Style"},
    {143, 1392, "&Label"},
    {143, 1399, "Options"},
    {143, 1393, "&Vertical scale"},
    {143, 1394, "&Probe attenuation"},
    {143, 1395, "&Input impedance"},
    {143, 1396, "Input c&oupling"},
    {143, 1397, "Input &range"},
    {143, 1400, "&Bandwidth limit"},
    {143, 1253, "Set input range &from vertical scale"},
    {143, 1263, "Apply options to all c&hannels"},
    {143, 1, "OK"},
    {143, 2, "Cancel"},
    {143, 1386, "&Apply"},
    // 215: Trigger Sweep
    {215, 0, "Trigger Sweep"},
    {215, S(1), "&Board"},
    {215, S(2), "&Trigger engine"},
    {215, S(3), "&Current level"},
    {215, 1484, "&Run"},
    {215, 1485, "&Stop"},
    {215, 1488, "R&epeat"},
    {215, S(4), "&Direction"},
    {215, S(5), "&Minimum level (%)"},
    {215, S(6), "Ma&ximum level (%)"},
    {215, S(7), "Step si&ze (%)"},
    {215, S(8), "Step peri&od (ms)"},
    {215, 1, "OK"},
    {215, 2, "Cancel"},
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

// The span views static storage, so it stays valid for the whole run and the caller frees nothing.
std::span<const KorvelResDialogText> EnglishDialogTexts()
{
    return kDialogTexts;
}

void InstallEnglishDialogTexts()
{
    // Shared by all callers, so the rows enter the catalog once even when threads call at the same
    // time; the later ones wait until the first has finished.
    static std::once_flag once;
    // If AddDialogTexts throws, call_once leaves the flag unset and passes the exception on, so
    // the next call tries again.
    std::call_once(once, [] { platform::ProgramTexts().AddDialogTexts(kDialogTexts); });
}
