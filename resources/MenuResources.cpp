/*
 * Describes menus and key tables as flat constant arrays and finds them by resource id. A menu is
 * written depth first: the level of a row is its depth, a row with id 0 and a text opens a popup
 * that takes the deeper rows after it, and id 0 without a text is a separator. Key rows join
 * modifier flags and a virtual key to a command id, so a key and a menu entry mean the same
 * command when they carry the same id. Both lookups only return views of the arrays and can be
 * called in any order.
 */
#include "resources/MenuResources.h"

#include "resources/CommandIds.h"

namespace {

using namespace cmd;

// Main menu 139. Configure keeps Load Recent at position 13, behind the separator.
constexpr MenuResourceItem kMainMenu[] = {
    {0, 0, "&File"},
    {1, FileOpen, "&Open...\tCtrl+O"},
    {1, FileSaveAs, "&Save As...\tCtrl+S"},
    {1, FilePrint, "&Print...\tCtrl+P"},
    {1, 0, nullptr},
    {1, FileExit, "E&xit"},
    {0, 0, "&Edit"},
    {1, EditCopyScreen, "&Copy Screen\tCtrl+C"},
    {1, EditClearAcquisition, "Cle&ar Acquisition\tDel"},
    {1, EditFind, "&Find...\tCtrl+F"},
    {0, 0, "&View"},
    {1, ViewOscilloscope, "&Oscilloscope\tCtrl+V"},
    {1, ViewSpectrum, "&Spectrum Analyzer"},
    {1, ViewVoltmeter, "&Voltmeter"},
    {1, ViewFullScreen, "F&ull Screen\tCtrl+U"},
    {1, ViewBrowseRecords, "Browse &Records...\tCtrl+R"},
    {1, ViewBrowseFile, "Browse &File...\tCtrl+B"},
    {1, ViewLogFile, "&Log File..."},
    {0, 0, "&Configure"},
    {1, ConfigureSystem, "&System..."},
    {1, ConfigureAcquire, "&Acquire..."},
    {1, 0, "&Trigger"},
    {2, ConfigureTrigger.first, "Board &%d..."},
    {1, ConfigureHorizontal, "&Horizontal..."},
    {1, 0, "&Input"},
    {2, ConfigureInput.first, "Ch &%d..."},
    {2, 0, nullptr},
    {2, ConfigureInputEnables, "&Enables..."},
    {1, 0, "&Math"},
    {2, ConfigureMath.first, "Math %c..."},
    {1, 0, "&Reference"},
    {2, ConfigureReference.first, "Ref %c..."},
    {1, 0, "Simulato&r"},
    {2, ConfigureSimulator.first, "Ch &%d..."},
    {1, ConfigurePlugins, "Plugi&ns..."},
    {1, ConfigureView, "Vie&w..."},
    {1, ConfigurePreferences, "&Preferences...\tF10"},
    {1, 0, nullptr},
    {1, SettingsLoad, "&Load..."},
    {1, SettingsLoadRecent, "L&oad Recent"},
    {1, SettingsLoadDefault, "Load &Default"},
    {1, SettingsSave, "Sa&ve"},
    {1, SettingsSaveAs, "Sav&e As..."},
    {0, 0, "C&ursors"},
    {1, CursorsHideVertical, "Hide &Vertical\tShift+V"},
    {1, 0, "&Input"},
    {2, CursorsInput.first, "Show Ch &%d\t%d"},
    {1, 0, "&Math"},
    {2, CursorsMath.first, "Show Math &%c\t%c"},
    {1, 0, "&Reference"},
    {2, CursorsReference.first, "Show Ref &%c\t%c"},
    {1, CursorsShowHorizontal, "Show &Horizontal\tShift+H"},
    // Data verification and Stream To Disk are added when the menus are set up.
    {0, 0, "&Tools"},
    {1, 0, "&Calibration"},
    {2, ToolsBoardCalibration, "&Board Calibration..."},
    {1, 0, "&Benchmark"},
    {2, ToolsBenchmarkDisk, "&Hard Disk..."},
    {2, ToolsBenchmarkBus, "&Bus..."},
    {1, 0, "&Coprocessor"},
    {2, ToolsCoprocessor.first, "Board &1"},
    {2, ToolsCoprocessor.At(1), "Board &2"},
    {2, ToolsCoprocessor.At(2), "Board &3"},
    {2, ToolsCoprocessor.At(3), "Board &4"},
    {2, ToolsCoprocessor.At(4), "Board &5"},
    {2, ToolsCoprocessor.At(5), "Board &6"},
    {2, ToolsCoprocessor.At(6), "Board &7"},
    {2, ToolsCoprocessor.At(7), "Board &8"},
    {1, 0, "&Digital Signal Processing"},
    {2, ToolsSpectrumInformation, "&Spectrum Information..."},
    {2, ToolsDigitalFilter, "&Digital Filter"},
    {1, 0, "Debugging"},
    {2, ToolsApiTrace, "&Trace calls into KVXApi.DLL"},
    {2, ToolsApiLogView, "&View API log file"},
    {2, ToolsApiLogClear, "&Clear API log file"},
    {1, ToolsAcquireToFile, "&Acquire To File..."},
    {1, ToolsStreamToMemory, "Stream To &Memory..."},
    {1, ToolsPowerMonitor, "Power Monitor"},
    {0, 0, "&Help"},
    {1, HelpContents, "&Contents"},
    {1, HelpRemoteSupport, "&Remote Support"},
    {1, 0, "On the &Web"},
    {2, HelpWebHome, "KorvelTech &Home"},
    {2, HelpWebSupport, "KorvelTech &Support"},
    {2, HelpSendFeedback, "Send &Feedback"},
    {1, HelpAbout, "&About..."},
};

// Context menu 184: the canvas opens one of its popups at a time.
constexpr MenuResourceItem kContextMenu[] = {
    {0, 0, "Vertical"},
    {1, ContextConfigure, "&Configure..."},
    {1, ContextIncreaseVertical, "&Increase vertical scale"},
    {1, ContextDecreaseVertical, "&Decrease vertical scale"},
    {1, ContextShowCursors, "&Show cursors"},
    {1, 0, "Save as reference"},
    {2, ContextSaveAsReference.first, "Ref %c"},
    {1, ContextDisable, "Disabl&e"},
    {1, ConfigureInputEnables, "Configure input enables..."},
    {1, ContextEnableOtherInputs, "&Enable other inputs"},
    {1, ContextDisableOtherInputs, "Disa&ble other inputs"},
    {0, 0, "Horizontal"},
    {1, ContextConfigureHorizontal, "&Configure horizontal..."},
    {1, ContextIncreaseTime, "&Increase time per division"},
    {1, ContextDecreaseTime, "&Decrease time per division"},
    {1, ContextShowHorizontalCursors, "&Show cursors"},
    {0, 0, "Acquire"},
    {1, ContextConfigureAcquire, "&Configure acquire..."},
    {1, ContextStart, "&Start acquisitions"},
    {1, ContextStop, "St&op acquisitions"},
    {1, ContextBrowseRecords, "&Browse records..."},
    {0, 0, "Graticule"},
    {1, GraticuleConfigureAcquire, "&Configure acquire..."},
    {1, GraticuleStart, "&Start acquisitions"},
    {1, GraticuleStop, "St&op acquisitions"},
    {1, GraticuleBrowseRecords, "&Browse records..."},
    {1, GraticuleConfigureHorizontal, "Configure &horizontal..."},
    {1, GraticuleIncreaseTime, "&Increase time per division"},
    {1, GraticuleDecreaseTime, "&Decrease time per division"},
    {1, GraticuleHorizontalCursors, "Sho&w horizontal cursors"},
    {1, GraticuleFullScreen, "View f&ull screen"},
    {1, GraticuleConfigurePreferences, "Co&nfigure preferences..."},
    {0, 0, "System"},
    {1, ContextConfigureSystem, "&Configure system..."},
    {0, 0, "Plugin"},
    {1, ContextConfigurePlugins, "&Configure plugins..."},
    {1, ContextConfigureActivePlugin, "Configure &active plugin..."},
    {0, 0, "Display"},
    {1, ContextConfigureDisplay, "&Configure display..."},
    {0, 0, "Trigger"},
    {1, ContextConfigureTrigger, "&Configure trigger..."},
    {0, 0, "Meter"},
    {1, MeterConfigure, "&Configure..."},
    {1, MeterDisable, "&Disable"},
    {1, 0, "Highlight"},
    {2, MeterHighlight.first, "&Minimum"},
    {2, MeterHighlight.At(1), "Ma&ximum"},
    {2, MeterHighlight.At(2), "&Average"},
    {2, MeterHighlight.At(3), "&RMS"},
    {0, 0, "Scroll"},
    {1, ContextScroll.first, "Scroll Here"},
    {1, ContextScroll.At(1), "Page Right"},
    {1, ContextScroll.At(2), "Page Left"},
    {1, ContextScroll.At(3), "Division Right"},
    {1, ContextScroll.At(4), "Division Left"},
    {0, 0, "View"},
    {1, ContextConfigureView, "&Configure view..."},
    {0, 0, "Trace"},
    {1, ToolsApiTrace, "&Trace calls into KVXApi.DLL"},
    {1, ToolsApiLogView, "&View API log file"},
    {1, ToolsApiLogClear, "&Clear API log file"},
};

using namespace platform;

// FVIRTKEY makes the key field a virtual-key code instead of a character. Letters and digits have
// the code of their capital or digit character, so the tables can write 'O' or '1'. A lower-case
// letter would name another key: 'o' is 0x6F, the divide key of the number pad.
constexpr std::uint8_t V = FVIRTKEY;
// The modifiers are part of the match. V alone shows the cursors of the fifth reference, Ctrl+V
// sends ViewNextMode and Shift+V hides the vertical cursors, so a new row needs a pair of flags
// and key that its table does not yet have.
constexpr std::uint8_t VC = FVIRTKEY | FCONTROL;
// Shift extends the digit keys beyond ten inputs: 0 is At(9), id 32852 for channel 10, and Shift+1
// goes on with At(10). Shift+6 is At(15), 32858, the last id of CursorsInput.
constexpr std::uint8_t VS = FVIRTKEY | FSHIFT;

// Virtual-key codes of the keys the table uses.
constexpr std::uint16_t VK_PRIOR = 0x21;
// VK_PRIOR and VK_NEXT are Page Up and Page Down. The main table sends ScrollPageLeft for Page
// Down and ScrollPageRight for Page Up.
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
// Up and Down walk through records, not through the display: Up sends RecordNext and Down
// RecordPrevious, and with Ctrl they go to the last and the first record.
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
// This code works only together with FVIRTKEY; as a character 0x2E would be a full stop.
constexpr std::uint16_t VK_DELETE = 0x2E;
// Turns the number printed on a function key into its code. The codes run on from F1 = 0x70, so
// F10 is 0x70 + 10 - 1 = 0x79 and F12 is 0x7B. n counts from 1 to 24 and is not checked; 0 would
// give 0x6F, which is no function key.
constexpr std::uint16_t VK_F(int n)
{
    // The sum is an int, so the cast states the narrowing to the 16-bit key field; the codes of F1
    // to F24 fit easily.
    return static_cast<std::uint16_t>(0x70 + n - 1);
}

// Key table 159 of the main window.
constexpr Accelerator kMainKeys[] = {
    {VC, 'O', FileOpen},                  // File > Open
    {VC, 'S', FileSaveAs},                // File > Save As
    {VC, 'P', FilePrint},                 // File > Print
    {VC, 'C', EditCopyScreen},            // Edit > Copy Screen
    {V, VK_DELETE, EditClearAcquisition}, // Edit > Clear Acquisition
    {VC, 'F', EditFind},                  // Edit > Find
    {VC, 'U', ViewFullScreen},            // View > Full Screen
    {VC, 'R', ViewBrowseRecords},         // View > Browse Records
    {VC, 'B', ViewBrowseFile},            // View > Browse File
    {VC, 'V', ViewNextMode},              // next view mode
    {V, VK_F(10), ConfigurePreferences},  // Configure > Preferences
    {VS, 'V', CursorsHideVertical},       // Cursors > Hide Vertical
    {VS, 'H', CursorsShowHorizontal},     // Cursors > Show Horizontal
    // Input cursors: 1..9 and 0 for channels 1..10, Shift+1..Shift+6 for 11..16.
    {V, '1', CursorsInput.first},
    {V, '2', CursorsInput.At(1)},
    {V, '3', CursorsInput.At(2)},
    {V, '4', CursorsInput.At(3)},
    {V, '5', CursorsInput.At(4)},
    {V, '6', CursorsInput.At(5)},
    {V, '7', CursorsInput.At(6)},
    {V, '8', CursorsInput.At(7)},
    {V, '9', CursorsInput.At(8)},
    {V, '0', CursorsInput.At(9)},
    {VS, '1', CursorsInput.At(10)},
    {VS, '2', CursorsInput.At(11)},
    {VS, '3', CursorsInput.At(12)},
    {VS, '4', CursorsInput.At(13)},
    {VS, '5', CursorsInput.At(14)},
    {VS, '6', CursorsInput.At(15)},
    // Math cursors A..H, reference cursors R..Y.
    {V, 'A', CursorsMath.first},
    {V, 'B', CursorsMath.At(1)},
    {V, 'C', CursorsMath.At(2)},
    {V, 'D', CursorsMath.At(3)},
    {V, 'E', CursorsMath.At(4)},
    {V, 'F', CursorsMath.At(5)},
    {V, 'G', CursorsMath.At(6)},
    {V, 'H', CursorsMath.At(7)},
    {V, 'R', CursorsReference.first},
    {V, 'S', CursorsReference.At(1)},
    {V, 'T', CursorsReference.At(2)},
    {V, 'U', CursorsReference.At(3)},
    {V, 'V', CursorsReference.At(4)},
    {V, 'W', CursorsReference.At(5)},
    {V, 'X', CursorsReference.At(6)},
    {V, 'Y', CursorsReference.At(7)},
    {V, 'I', BoardInformation},
    {V, VK_F(4), BoardInformation},
    {V, VK_F(9), ToolsSpectrumInformation}, // Spectrum Information
    {V, VK_F(7), ToolsPowerMonitor},        // Power Monitor
    {VC, VK_F(5), ToolsRegisters},          // Registers
    {VC, VK_F(6), ToolsDacVca},             // DAC/VCA
    {VC, VK_F(7), ToolsRelay},              // Relay
    {V, VK_F(8), ToolsStreamToDiskKey},     // Stream To Disk
    {VC, VK_F(8), ToolsAuxIo.first},        // AUX I/O of board 1
    {VC, VK_F(12), ToolsDebugFlags},        // debug flags
    {V, VK_F(12), ToolsPulseMeasurement},   // pulse measurement
    {VC, VK_F(3), ToolsLogWindow},          // log window
    {V, VK_F(5), ToolsCoprocessorSelected}, // coprocessor of the selected board
    {V, VK_F(6), ToolsRepeatCalibration},   // the last calibration again
    // Record navigation and scrolling.
    {V, VK_DOWN, RecordPrevious},
    {V, VK_UP, RecordNext},
    {VC, VK_DOWN, RecordFirst},
    {VC, VK_UP, RecordLast},
    {V, VK_LEFT, ScrollDivisionLeft},
    {V, VK_RIGHT, ScrollDivisionRight},
    {V, VK_NEXT, ScrollPageLeft},
    {V, VK_PRIOR, ScrollPageRight},
    {VC, VK_LEFT, ScrollToStart},
    {VC, VK_RIGHT, ScrollToEnd},
    {V, VK_HOME, ScrollTriggerCentred},
    {V, VK_END, ScrollEnd},
};

// Key table 271 of the spectrum information dialog.
constexpr platform::Accelerator kAdcKeys[] = {
    {V, VK_F(9), SpectrumInformationClose},
};

} // namespace

// Returns the rows of a menu with their number taken from the array, so rows can be added without
// a count to maintain. The arrays live as long as the program, and the caller must not free them
// or write to them.
std::span<const MenuResourceItem> MenuResource(std::uint32_t menuId)
{
    switch (menuId) {
    // Positions count from 0 and only within one level: in Configure, System is 0, Preferences 10,
    // the separator 11, Load 12 and Load Recent 13. The level 2 rows between them do not count,
    // but a level 1 row put in before Load Recent moves it. The part of a caption after the tab is
    // only text; the key itself works through its row in kMainKeys, so change both together.
    case kMainMenuResource:
        return kMainMenu;
    // The level 0 rows are the separate popups, from Vertical at position 0 to Trace at 11. The
    // rows of Scroll and Highlight belong to fixed members of their blocks, so a moved row has to
    // keep its id along with its text.
    case kContextMenuResource:
        // In both menus a text with %d or %c is a pattern for a whole block, and its row carries
        // only the first id. The cursor rows of the main menu hold two placeholders, one for the
        // name and one for the key after the tab. The coprocessor rows are written out instead,
        // one for each of the block's eight ids.
        return kContextMenu;
    default:
        // An unknown id is no error but gives an empty span, so a caller has to check for
        // emptiness before it reads a first row.
        return {};
    }
}

// Works like MenuResource, but for key tables: the result views a static array and its size is the
// number of rows. Menu ids and table ids are looked up apart from each other, so an id given to
// the wrong function yields an empty result unless it also names something there.
std::span<const platform::Accelerator> AcceleratorResource(std::uint32_t tableId)
{
    // The main table reaches the whole of the cursor blocks: A to H send CursorsMath 32859 to
    // 32866, and R to Y send CursorsReference 32867 to 32874. For AUX I/O it has only Ctrl+F8,
    // which sends the id of board 1.
    if (tableId == kMainAcceleratorTable)
        return kMainKeys;
    // F9 stands in both tables with different commands. In the main table it sends
    // ToolsSpectrumInformation, in this one SpectrumInformationClose, so the same key opens and
    // closes the dialog as long as each window uses its own table.
    if (tableId == kAdcAcceleratorTable)
        return kAdcKeys;
    // No table has this id; the empty span means that no key is translated.
    return {};
}
