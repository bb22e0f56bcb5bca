/*
 * Fixes the numbers by which menu entries, key table rows and front panel controls name a command.
 * A sender carries one of these constants and the receiver compares the number that arrives, so
 * the two agree only while both use the same value. Single commands are plain constants; a family
 * with one member per channel, board or file is an IdRange, which turns an index into an id and
 * tells whether an id belongs to it. Everything is a compile-time constant without state. The
 * numbers all fit in 16 bits, the largest being 57307.
 */
#pragma once

#include <cstdint>

// The main window's command ids, named once for the menus and the key table (resources/), the
// main window and its front panel, and the other windows that send these numbers.
namespace cmd {

using Id = std::uint32_t;

// A block of ids, one per channel, board or file, in order.
struct IdRange
{
    // Both ends belong to the block, unlike a begin/end pair, so a block of one id has last equal
    // to first.
    Id first;
    Id last;
    // The inclusive ends need the + 1: ConfigureInput {32803, 32818} gives 32818 - 32803 + 1 = 16.
    // The subtraction is unsigned, so last must not lie below first.
    constexpr int Count() const { return static_cast<int>(last - first + 1); }
    // Test this before subtracting first from an incoming id to get its index. For an id below the
    // block the unsigned difference would wrap to a huge number.
    constexpr bool Contains(Id id) const { return id >= first && id <= last; }
    // The index counts from 0, so channel 1 is At(0). Nothing checks the range:
    // ConfigureInput.At(16) would be 32819, which is ConfigureMath.first and so a valid but
    // different command. Callers keep the index within 0 to Count() - 1.
    constexpr Id At(int index) const { return first + static_cast<Id>(index); }
};

// Front panel (dialog 102): buttons, check boxes and combo boxes send their control id.
inline constexpr Id PanelInputSettings = 1008;
inline constexpr Id PanelMathSettings = 1017;
// Each minus button lies 16 below its plus button, as 1019 and 1035 for the input. The texts of
// dialog 102 in DialogTexts.cpp repeat the button numbers as literals, so a value changed here has
// to be changed there too.
inline constexpr Id PanelInputMinus = 1019;
inline constexpr Id PanelMathMinus = 1028;
inline constexpr Id PanelTimebaseMinus = 1030;
inline constexpr Id PanelReferenceMinus = 1032;
inline constexpr Id PanelForceTrigger = 1033;
inline constexpr Id PanelHorizontalSettings = 1034;
inline constexpr Id PanelInputPlus = 1035;
inline constexpr Id PanelTriggerSettings = 1036;
inline constexpr Id PanelAcquireSettings = 1037;
inline constexpr Id PanelMathPlus = 1044;
inline constexpr Id PanelTimebasePlus = 1046;
inline constexpr Id PanelReferencePlus = 1048;
inline constexpr Id PanelReferenceSettings = 1049;
// The start and stop entries of the popups have numbers of their own (ContextStart, GraticuleStart
// and their stop partners), so code that reacts to a start has to cover each of them.
inline constexpr Id Run = 1050;
inline constexpr Id Stop = 1051;
inline constexpr Id PanelDisableInput = 1053;
inline constexpr Id PanelDisableMath = 1054;
inline constexpr Id PanelDisableReference = 1055;
inline constexpr Id PanelInputScale = 1058;
inline constexpr Id PanelMathScale = 1067;
inline constexpr Id PanelTimebase = 1069;
inline constexpr Id PanelReferenceScale = 1070;
inline constexpr Id PanelTriggerMode = 1076;
inline constexpr Id PanelSimulator = 1509;

inline constexpr Id BoardInformation = 168;

// Pending commands of a stopped run that are no menu commands.
inline constexpr Id Restart = 2083;
inline constexpr Id RestartAlternate = 2502;
// A run stopped because the system enters a low power state.
inline constexpr Id LowPowerStop = 536;

// File, edit, configure and help.
inline constexpr Id FileOpen = 32771;
inline constexpr Id CursorsHideVertical = 32773;
inline constexpr Id CursorsShowHorizontal = 32777;
inline constexpr Id SettingsLoad = 32778;
inline constexpr Id SettingsLoadRecent = 32779;
inline constexpr Id SettingsLoadDefault = 32780;
inline constexpr Id SettingsSave = 32781;
inline constexpr Id SettingsSaveAs = 32782;
inline constexpr Id HelpAbout = 32784;
inline constexpr Id ConfigureSystem = 32785;
inline constexpr Id ConfigureHorizontal = 32786;
inline constexpr Id ConfigureAcquire = 32787;
inline constexpr Id FileExit = 32789;
inline constexpr Id ConfigurePlugins = 32794;
inline constexpr Id AdvancedOptions = 32795;
inline constexpr Id EditCopyScreen = 32799;
inline constexpr Id EditClearAcquisition = 32800;
inline constexpr Id ConfigurePreferences = 32802;

// The seven blocks from here to CursorsReference follow each other without a gap, 32803 to 32874,
// so none can grow in place. Inputs have 16 ids; math, reference and trigger have 8.
inline constexpr IdRange ConfigureInput{32803, 32818};
inline constexpr IdRange ConfigureMath{32819, 32826};
inline constexpr IdRange ConfigureReference{32827, 32834};
inline constexpr IdRange ConfigureTrigger{32835, 32842};
inline constexpr IdRange CursorsInput{32843, 32858};
inline constexpr IdRange CursorsMath{32859, 32866};
inline constexpr IdRange CursorsReference{32867, 32874};

// View and context menu.
inline constexpr Id ViewBrowseRecords = 32877;
inline constexpr Id FileSaveAs = 32878;
inline constexpr Id ContextDisable = 32879;
inline constexpr Id ContextConfigure = 32880;
inline constexpr Id ContextShowCursors = 32881;
inline constexpr Id ContextIncreaseVertical = 32882;
inline constexpr Id ContextDecreaseVertical = 32883;
inline constexpr Id ContextConfigureHorizontal = 32884;
inline constexpr Id ContextIncreaseTime = 32885;
inline constexpr Id ContextDecreaseTime = 32886;
inline constexpr Id ContextShowHorizontalCursors = 32887;
inline constexpr Id ContextConfigureAcquire = 32888;
inline constexpr Id ContextStart = 32889;
inline constexpr Id ContextStop = 32890;
// The Graticule popup repeats commands of the Horizontal and Acquire popups under separate ids,
// for example 32893 against 32889 for a start. The id therefore also tells which popup was used.
inline constexpr Id GraticuleConfigureHorizontal = 32891;
inline constexpr Id GraticuleConfigurePreferences = 32892;
inline constexpr Id GraticuleStart = 32893;
inline constexpr Id GraticuleStop = 32894;
inline constexpr Id GraticuleIncreaseTime = 32895;
inline constexpr Id GraticuleDecreaseTime = 32896;
inline constexpr Id GraticuleConfigureAcquire = 32897;
inline constexpr Id GraticuleHorizontalCursors = 32898;
// Eight ids like ConfigureReference and CursorsReference, so one index means the same reference in
// all three.
inline constexpr IdRange ContextSaveAsReference{32900, 32907};

// Print, context menu, view and web.
inline constexpr Id FilePrint = 32918;
inline constexpr Id ContextBrowseRecords = 32920;
inline constexpr Id GraticuleBrowseRecords = 32921;
inline constexpr Id ContextConfigureSystem = 32922;
inline constexpr Id ContextConfigurePlugins = 32923;
inline constexpr Id ContextConfigureDisplay = 32924;
inline constexpr Id ContextConfigureTrigger = 32925;
inline constexpr Id HelpContents = 32926;
inline constexpr Id ViewOscilloscope = 32932;
inline constexpr Id ViewVoltmeter = 32933;
inline constexpr Id ToolsAcquireToFile = 32935;
inline constexpr Id ToolsStreamToDisk = 32939;
inline constexpr Id ViewBrowseFile = 32940;
inline constexpr Id HelpSendFeedback = 32941;
inline constexpr Id HelpWebHome = 32942;
inline constexpr Id HelpWebSupport = 32944;
inline constexpr Id ViewFullScreen = 32945;
inline constexpr Id GraticuleFullScreen = 32947;
inline constexpr Id MeterConfigure = 32950;
inline constexpr Id MeterDisable = 32951;
// The order is that of the Highlight rows in the context menu: minimum, maximum, average, RMS.
inline constexpr IdRange MeterHighlight{32952, 32955};
inline constexpr Id ViewSpectrum = 32957;
// Ctrl+V sends this instead of the id of one particular view.
inline constexpr Id ViewNextMode = 32958;
// The scroll code is the id itself.
inline constexpr IdRange ContextScroll{32959, 32963};

// View settings, simulator and tools.
inline constexpr Id ConfigureView = 32964;
inline constexpr IdRange ConfigureSimulator{32966, 32981};
inline constexpr Id TriggerSweep = 32984;
inline constexpr Id ContextConfigureView = 32985;
inline constexpr Id ToolsSpectrumInformation = 32986;
inline constexpr Id ViewLogFile = 32987;
inline constexpr Id ToolsRegisters = 32988;
inline constexpr Id ToolsDacVca = 32989;
inline constexpr Id ToolsRelay = 32990;
inline constexpr Id ToolsBenchmarkDisk = 32992;

// Record navigation and scrolling keys.
inline constexpr Id RecordPrevious = 32993;
inline constexpr Id RecordNext = 32994;
inline constexpr Id RecordFirst = 32995;
inline constexpr Id RecordLast = 32996;
inline constexpr Id ScrollDivisionLeft = 32997;
inline constexpr Id ScrollDivisionRight = 32998;
inline constexpr Id ScrollPageLeft = 32999;
inline constexpr Id ScrollPageRight = 33000;
inline constexpr Id ScrollToStart = 33001;
inline constexpr Id ScrollToEnd = 33002;
inline constexpr Id ScrollTriggerCentred = 33003;
inline constexpr Id ScrollEnd = 33004;

// Plugin, benchmark, stream, calibration, debugging and input-enable commands.
inline constexpr Id ContextConfigureActivePlugin = 33008;
inline constexpr Id ToolsBenchmarkBus = 33009;
// The F8 key sends this number, which differs from ToolsStreamToDisk, so both have to be handled.
inline constexpr Id ToolsStreamToDiskKey = 33010;
inline constexpr IdRange ToolsAuxIo{33011, 33018};
inline constexpr Id ToolsBoardCalibration = 33019;
inline constexpr Id HelpRemoteSupport = 33024;
// F9 inside the spectrum information dialog (its key table 271): closes it as Cancel.
inline constexpr Id SpectrumInformationClose = 33025;
inline constexpr Id ToolsDataVerification = 33026;
inline constexpr Id ToolsDebugFlags = 33027;
inline constexpr Id ToolsPulseMeasurement = 33028;
inline constexpr Id ToolsLogWindow = 33030;
inline constexpr IdRange ToolsCoprocessor{33032, 33039};
// F5 sends this id. Unlike a member of ToolsCoprocessor it names no board, so the receiver has to
// find the selected one itself.
inline constexpr Id ToolsCoprocessorSelected = 33040;
inline constexpr Id ToolsRepeatCalibration = 33041;
inline constexpr Id ToolsStreamToMemory = 33042;
inline constexpr Id EditFind = 33043;
inline constexpr Id ToolsDigitalFilter = 33044;
inline constexpr Id ToolsApiTrace = 33047;
inline constexpr Id ToolsApiLogView = 33048;
inline constexpr Id ToolsApiLogClear = 33049;
inline constexpr Id ContextDisableOtherInputs = 33050;
inline constexpr Id ContextEnableOtherInputs = 33051;
inline constexpr Id ConfigureInputEnables = 33052;

// Five ids, so at most five recent files can have a number of their own.
inline constexpr IdRange RecentFiles{57301, 57305};
inline constexpr Id ToolsPowerMonitor = 57307;

} // namespace cmd
