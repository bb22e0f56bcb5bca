#include "resources/MenuResources.h"

namespace {

// Main menu 139. Configure keeps Load Recent at position 13, behind the separator.
constexpr MenuResourceItem kMainMenu[] = {
    {0, 0, "&File"},
    {1, 32771, "&Open...\tCtrl+O"},
    {1, 32878, "&Save As...\tCtrl+S"},
    {1, 32918, "&Print...\tCtrl+P"},
    {1, 0, nullptr},
    {1, 32789, "E&xit"},
    {0, 0, "&Edit"},
    {1, 32799, "&Copy Screen\tCtrl+C"},
    {1, 32800, "Cle&ar Acquisition\tDel"},
    {1, 33043, "&Find...\tCtrl+F"},
    {0, 0, "&View"},
    {1, 32932, "&Oscilloscope\tCtrl+V"},
    {1, 32957, "&Spectrum Analyzer"},
    {1, 32933, "&Voltmeter"},
    {1, 32945, "F&ull Screen\tCtrl+U"},
    {1, 32877, "Browse &Records...\tCtrl+R"},
    {1, 32940, "Browse &File...\tCtrl+B"},
    {1, 32987, "&Log File..."},
    {0, 0, "&Configure"},
    {1, 32785, "&System..."},
    {1, 32787, "&Acquire..."},
    {1, 0, "&Trigger"},
    {2, 32835, "Board &%d..."},
    {1, 32786, "&Horizontal..."},
    {1, 0, "&Input"},
    {2, 32803, "Ch &%d..."},
    {2, 0, nullptr},
    {2, 33052, "&Enables..."},
    {1, 0, "&Math"},
    {2, 32819, "Math %c..."},
    {1, 0, "&Reference"},
    {2, 32827, "Ref %c..."},
    {1, 0, "Simulato&r"},
    {2, 32966, "Ch &%d..."},
    {1, 32794, "Plugi&ns..."},
    {1, 32964, "Vie&w..."},
    {1, 32802, "&Preferences...\tF10"},
    {1, 0, nullptr},
    {1, 32778, "&Load..."},
    {1, 32779, "L&oad Recent"},
    {1, 32780, "Load &Default"},
    {1, 32781, "Sa&ve"},
    {1, 32782, "Sav&e As..."},
    {0, 0, "C&ursors"},
    {1, 32773, "Hide &Vertical\tShift+V"},
    {1, 0, "&Input"},
    {2, 32843, "Show Ch &%d\t%d"},
    {1, 0, "&Math"},
    {2, 32859, "Show Math &%c\t%c"},
    {1, 0, "&Reference"},
    {2, 32867, "Show Ref &%c\t%c"},
    {1, 32777, "Show &Horizontal\tShift+H"},
    // Data verification (33026) and Stream To Disk (32939) are added when the menus are set up.
    {0, 0, "&Tools"},
    {1, 0, "&Calibration"},
    {2, 33019, "&Board Calibration..."},
    {1, 0, "&Benchmark"},
    {2, 32992, "&Hard Disk..."},
    {2, 33009, "&Bus..."},
    {1, 0, "&Coprocessor"},
    {2, 33032, "Board &1"},
    {2, 33033, "Board &2"},
    {2, 33034, "Board &3"},
    {2, 33035, "Board &4"},
    {2, 33036, "Board &5"},
    {2, 33037, "Board &6"},
    {2, 33038, "Board &7"},
    {2, 33039, "Board &8"},
    {1, 0, "&Digital Signal Processing"},
    {2, 32986, "&Spectrum Information..."},
    {2, 33044, "&Digital Filter"},
    {1, 0, "Debugging"},
    {2, 33047, "&Trace calls into KVXApi.DLL"},
    {2, 33048, "&View API log file"},
    {2, 33049, "&Clear API log file"},
    {1, 32935, "&Acquire To File..."},
    {1, 33042, "Stream To &Memory..."},
    {1, 57307, "Power Monitor"},
    {0, 0, "&Help"},
    {1, 32926, "&Contents"},
    {1, 33024, "&Remote Support"},
    {1, 0, "On the &Web"},
    {2, 32942, "KorvelTech &Home"},
    {2, 32944, "KorvelTech &Support"},
    {2, 32941, "Send &Feedback"},
    {1, 32784, "&About..."},
};

// Context menu 184: the canvas opens one of its popups at a time.
constexpr MenuResourceItem kContextMenu[] = {
    {0, 0, "Vertical"},
    {1, 32880, "&Configure..."},
    {1, 32882, "&Increase vertical scale"},
    {1, 32883, "&Decrease vertical scale"},
    {1, 32881, "&Show cursors"},
    {1, 0, "Save as reference"},
    {2, 32900, "Ref %c"},
    {1, 32879, "Disabl&e"},
    {1, 33052, "Configure input enables..."},
    {1, 33051, "&Enable other inputs"},
    {1, 33050, "Disa&ble other inputs"},
    {0, 0, "Horizontal"},
    {1, 32884, "&Configure horizontal..."},
    {1, 32885, "&Increase time per division"},
    {1, 32886, "&Decrease time per division"},
    {1, 32887, "&Show cursors"},
    {0, 0, "Acquire"},
    {1, 32888, "&Configure acquire..."},
    {1, 32889, "&Start acquisitions"},
    {1, 32890, "St&op acquisitions"},
    {1, 32920, "&Browse records..."},
    {0, 0, "Graticule"},
    {1, 32897, "&Configure acquire..."},
    {1, 32893, "&Start acquisitions"},
    {1, 32894, "St&op acquisitions"},
    {1, 32921, "&Browse records..."},
    {1, 32891, "Configure &horizontal..."},
    {1, 32895, "&Increase time per division"},
    {1, 32896, "&Decrease time per division"},
    {1, 32898, "Sho&w horizontal cursors"},
    {1, 32947, "View f&ull screen"},
    {1, 32892, "Co&nfigure preferences..."},
    {0, 0, "System"},
    {1, 32922, "&Configure system..."},
    {0, 0, "Plugin"},
    {1, 32923, "&Configure plugins..."},
    {1, 33008, "Configure &active plugin..."},
    {0, 0, "Display"},
    {1, 32924, "&Configure display..."},
    {0, 0, "Trigger"},
    {1, 32925, "&Configure trigger..."},
    {0, 0, "Meter"},
    {1, 32950, "&Configure..."},
    {1, 32951, "&Disable"},
    {1, 0, "Highlight"},
    {2, 32952, "&Minimum"},
    {2, 32953, "Ma&ximum"},
    {2, 32954, "&Average"},
    {2, 32955, "&RMS"},
    {0, 0, "Scroll"},
    {1, 32959, "Scroll Here"},
    {1, 32960, "Page Right"},
    {1, 32961, "Page Left"},
    {1, 32962, "Division Right"},
    {1, 32963, "Division Left"},
    {0, 0, "View"},
    {1, 32985, "&Configure view..."},
    {0, 0, "Trace"},
    {1, 33047, "&Trace calls into KVXApi.DLL"},
    {1, 33048, "&View API log file"},
    {1, 33049, "&Clear API log file"},
};

using namespace platform;

constexpr std::uint8_t V = FVIRTKEY;
constexpr std::uint8_t VC = FVIRTKEY | FCONTROL;
constexpr std::uint8_t VS = FVIRTKEY | FSHIFT;

// Virtual-key codes of the keys the table uses.
constexpr std::uint16_t VK_PRIOR = 0x21;
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_DELETE = 0x2E;
constexpr std::uint16_t VK_F(int n)
{
    return static_cast<std::uint16_t>(0x70 + n - 1);
}

// Key table 159 of the main window.
constexpr Accelerator kMainKeys[] = {
    {VC, 'O', 32771},      // File > Open
    {VC, 'S', 32878},      // File > Save As
    {VC, 'P', 32918},      // File > Print
    {VC, 'C', 32799},      // Edit > Copy Screen
    {V, VK_DELETE, 32800}, // Edit > Clear Acquisition
    {VC, 'F', 33043},      // Edit > Find
    {VC, 'U', 32945},      // View > Full Screen
    {VC, 'R', 32877},      // View > Browse Records
    {VC, 'B', 32940},      // View > Browse File
    {VC, 'V', 32958},      // next view mode
    {V, VK_F(10), 32802},  // Configure > Preferences
    {VS, 'V', 32773},      // Cursors > Hide Vertical
    {VS, 'H', 32777},      // Cursors > Show Horizontal
    // Input cursors: 1..9 and 0 for channels 1..10, Shift+1..Shift+6 for 11..16.
    {V, '1', 32843},
    {V, '2', 32844},
    {V, '3', 32845},
    {V, '4', 32846},
    {V, '5', 32847},
    {V, '6', 32848},
    {V, '7', 32849},
    {V, '8', 32850},
    {V, '9', 32851},
    {V, '0', 32852},
    {VS, '1', 32853},
    {VS, '2', 32854},
    {VS, '3', 32855},
    {VS, '4', 32856},
    {VS, '5', 32857},
    {VS, '6', 32858},
    // Math cursors A..H, reference cursors R..Y.
    {V, 'A', 32859},
    {V, 'B', 32860},
    {V, 'C', 32861},
    {V, 'D', 32862},
    {V, 'E', 32863},
    {V, 'F', 32864},
    {V, 'G', 32865},
    {V, 'H', 32866},
    {V, 'R', 32867},
    {V, 'S', 32868},
    {V, 'T', 32869},
    {V, 'U', 32870},
    {V, 'V', 32871},
    {V, 'W', 32872},
    {V, 'X', 32873},
    {V, 'Y', 32874},
    {V, 'I', 168}, // board information
    {V, VK_F(4), 168},
    {V, VK_F(9), 32986},   // Spectrum Information
    {V, VK_F(7), 57307},   // Power Monitor
    {VC, VK_F(5), 32988},  // Registers
    {VC, VK_F(6), 32989},  // DAC/VCA
    {VC, VK_F(7), 32990},  // Relay
    {V, VK_F(8), 33010},   // Stream To Disk
    {VC, VK_F(8), 33011},  // AUX I/O of board 1
    {VC, VK_F(12), 33027}, // debug flags
    {V, VK_F(12), 33028},  // pulse measurement
    {VC, VK_F(3), 33030},  // log window
    {V, VK_F(5), 33040},   // coprocessor of the selected board
    {V, VK_F(6), 33041},   // the last calibration again
    // Record navigation and scrolling.
    {V, VK_DOWN, 32993},
    {V, VK_UP, 32994},
    {VC, VK_DOWN, 32995},
    {VC, VK_UP, 32996},
    {V, VK_LEFT, 32997},
    {V, VK_RIGHT, 32998},
    {V, VK_NEXT, 32999},
    {V, VK_PRIOR, 33000},
    {VC, VK_LEFT, 33001},
    {VC, VK_RIGHT, 33002},
    {V, VK_HOME, 33003},
    {V, VK_END, 33004},
};

} // namespace

std::span<const MenuResourceItem> MenuResource(std::uint32_t menuId)
{
    switch (menuId) {
    case kMainMenuResource:
        return kMainMenu;
    case kContextMenuResource:
        return kContextMenu;
    default:
        return {};
    }
}

std::span<const platform::Accelerator> AcceleratorResource(std::uint32_t tableId)
{
    if (tableId == kMainAcceleratorTable)
        return kMainKeys;
    return {};
}
