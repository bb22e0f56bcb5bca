#pragma once

#include "core/ArrayIdValue.h"
#include "core/IdValue.h"
#include "core/MasterBoardInfo.h"
#include "platform/DynamicLibrary.h"
#include "platform/File.h"
#include "platform/Messages.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CBoardFactory;
class CBoardSystem;

// The board objects live in folders below this one, so they are made and destroyed by
// functions of those folders, which know their types.
struct BoardFactoryDeleter
{
    void (*destroy)(CBoardFactory*) = nullptr;
    void operator()(CBoardFactory* p) const noexcept
    {
        if (destroy)
            destroy(p);
    }
};
struct BoardSystemDeleter
{
    void (*destroy)(CBoardSystem*) = nullptr;
    void operator()(CBoardSystem* p) const noexcept
    {
        if (destroy)
            destroy(p);
    }
};

// The process-wide application state: folders and file names, language and help, product
// version, memory and screen facts, the registered window messages, the option tables, a few
// values one subsystem sets and another reads, both board factories and the board system.
// Building it touches no file, registry or driver; start-up fills it in with InitPaths,
// InitLanguage and Initialize, on the UI thread. Members are read and written directly; the
// ones other threads share while the program runs are atomic.
class CGlobal
{
public:
    using BoardFactoryPtr = std::unique_ptr<CBoardFactory, BoardFactoryDeleter>;
    using BoardSystemPtr = std::unique_ptr<CBoardSystem, BoardSystemDeleter>;

    // For the makers below, in a file that sees T: T derives from CBoardFactory, or is (or
    // derives from) CBoardSystem. The deleter deletes the T itself.
    template <class T, class... A> static BoardFactoryPtr MakeBoardFactory(A&&... args)
    {
        return BoardFactoryPtr(new T(std::forward<A>(args)...),
                               BoardFactoryDeleter{[](CBoardFactory* p) { delete static_cast<T*>(p); }});
    }
    template <class T, class... A> static BoardSystemPtr MakeBoardSystem(A&&... args)
    {
        return BoardSystemPtr(new T(std::forward<A>(args)...),
                              BoardSystemDeleter{[](CBoardSystem* p) { delete static_cast<T*>(p); }});
    }

    // What the program's owner hands over: the makers run in this order, and whether the
    // driver library is loaded (theDriverApi). Any of them may be empty.
    struct BoardParts
    {
        std::function<BoardFactoryPtr()> makeSimulatedFactory;
        std::function<BoardFactoryPtr()> makeHardwareFactory;
        std::function<BoardSystemPtr()> makeBoardSystem;
        std::function<bool()> driverLoaded;
    };

    // The outside services start-up uses; tests replace them.
    struct Hooks
    {
        // The folder accepts new files (the read-only attribute's counterpart).
        std::function<bool(const std::filesystem::path&)> isWritableFolder;
        std::function<std::uint16_t()> systemLanguageId;
        // Makes a language resource library the source of the program's texts; false with the
        // loader's error text.
        std::function<bool(const std::filesystem::path&, std::string& error)> loadResourceLibrary;
        std::function<bool(std::uint16_t langId)> isLocaleInstalled;
        std::function<std::uint32_t(std::string_view name)> registerMessage;
    };

    // The one instance: the one CreateInstance made, else (tests, tools without an owner) one
    // built on first use. Any thread.
    static CGlobal& Instance();
    // For the program's owner of process-wide objects in main(): builds the instance with its
    // board objects, after the settings and the recent-files list. A second instance, or one
    // after Instance() already built its own, ends the process: it would be built twice.
    static CGlobal& CreateInstance(BoardParts parts);
    // Destroys it again, before the application object ends.
    static void DestroyInstance();

    // A free-standing object (tests); the program uses Instance(). Hooks the log's mirror up.
    CGlobal();
    virtual ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    // Builds the simulated factory, the hardware factory and the board system in this order;
    // ones made before are destroyed first, in the reverse order.
    void SetBoardParts(BoardParts parts);

    void InitPaths();
    // What to tell the user when InitPaths passed over the usual user data folder (a file in its
    // place, or a folder that cannot be written): which folder is used and why; empty otherwise.
    std::string UserDataFolderNotice() const;
    void InitLanguage();
    void Initialize();
    void ReadProductVersion();
    // Refreshes the four memory figures and the page size; returns the page size.
    std::uint32_t UpdateMemoryStatus();
    // The tables' texts come from the string table in force: call after InitLanguage.
    void BuildValueTables();
    // A temporary work file of size bytes in the settings' TempFolder, else (when that is empty
    // or the file cannot be made there) in the temp folder; not open when both fail.
    platform::File CreateTempFile(std::uint64_t size) const;

    // The simulated factory when useSimulator is not 0 or the driver library is not loaded,
    // else the hardware factory; null when that one was not made.
    CBoardFactory* GetBoardFactory(int useSimulator) const;
    bool DriverLoaded() const;

    // "KorvelDSO-2.1.5.ini": fixed numbers, not the product version.
    static std::string SettingsFileName();
    // Sets the user data root (a trailing "/" is added) and the files named after it: the
    // default and current settings file and the recent-files file.
    void SetUserDataRoot(const std::filesystem::path& root);
    // The user-interface language for a system language id: 7, 9, 10, 12, 16, 17 and 18 by
    // their primary language, Chinese traditional (1028) and simplified (2052) as they are,
    // anything else English (9), logged.
    static std::uint16_t LanguageFromSystem(std::uint16_t systemLangId);

    // Option tables, in the order their rows are listed for the user.
    CArrayIdValue<double> TimeDivTable;
    CArrayIdValue<double> VoltsDivTable;
    CArrayIdValue<double> ImpedanceTable;
    CArrayIdValue<std::string> CouplingTable;
    CArrayIdValue<std::string> TriggerModeTable;
    CArrayIdValue<std::string> TriggerEngineTable;
    CArrayIdValue<std::string> TriggerSourceTable;
    CArrayIdValue<std::string> TriggerSlopeTable;
    CArrayIdValue<std::string> ExtTriggerCouplingTable;
    CArrayIdValue<std::string> ClockSourceTable;
    CArrayIdValue<std::string> ClockEdgeTable;
    CArrayIdValue<std::string> MathFunctionTable;
    CArrayIdValue<std::string> ChannelNameTable;
    CArrayIdValue<std::string> FftWindowTable;
    CArrayIdValue<std::string> HistogramEventTable;
    CArrayIdValue<std::string> TraceStyleTable;
    CArrayIdValue<std::string> GridStyleTable;
    CArrayIdValue<std::string> DisplayModeTable;
    CArrayIdValue<double> ProbeTable;
    CArrayIdValue<std::string> LanguageTable;
    CArrayIdValue<std::string> BoardTypeTable;
    CArrayIdValue<std::string> ExportFormatTable;
    CArrayIdValue<std::string> HorizontalUnitTable;
    CArrayIdValue<std::string> MeterStatisticTable;
    CArrayIdValue<std::string> AcquireModeTable;
    CArrayIdValue<std::string> BandwidthTable;
    CArrayIdValue<std::string> FftReferenceTable;
    CArrayIdValue<double> DbDivTable;
    CArrayIdValue<double> HzDivTable;
    CArrayIdValue<std::string> ExtClockTypeTable;
    CArrayIdValue<std::string> SweepDirectionTable;
    CArrayIdValue<std::string> SimWaveformTable;
    CArrayIdValue<double> SiPrefixTable;
    CArrayIdValue<std::string> SimModulationTable;
    CArrayIdValue<std::string> RecordExportFormatTable;
    CArrayIdValue<std::string> TriggerIoTable;
    CArrayIdValue<std::string> PrintUnitTable;
    CArrayIdValue<std::string> SamplePackingTable;

    // The driver's external trigger ranges, filled by the constructor.
    std::vector<CIdValue<std::string>> m_extTriggerRanges;

    // Folders end with "/" where noted; written during start-up on the UI thread.
    std::filesystem::path m_programPath;
    std::filesystem::path m_programFolder; // with "/"
    std::string m_productVersionText;
    std::uint32_t m_productVersionMS = 0;        // major << 16 | minor
    std::uint32_t m_productVersionLS = 0;        // patch << 16 | build
    std::filesystem::path m_currentSettingsFile; // the settings file in use
    std::filesystem::path m_defaultSettingsFile;
    std::filesystem::path m_recentFilesFile;
    std::filesystem::path m_userDataRoot; // with "/"; empty when none could be had
    std::filesystem::path m_passedOverUserData; // the usual folder, when another had to be used
    int m_passedOverError = 0;                  // why: ENOTDIR, or the errno of the write check
    std::filesystem::path m_helpFile;     // the language's help folder, with "/"
    std::filesystem::path m_samplesFolder;
    std::filesystem::path m_tempFolder; // with "/"
    std::filesystem::path m_calibrationFolder;
    std::filesystem::path m_calibrationSettingsFile;
    std::filesystem::path m_calibratorIdentityFile;
    std::filesystem::path m_calibrationReportsFolder;
    std::filesystem::path m_calibrationDataFolder;
    std::filesystem::path m_remoteConnectProgram; // empty when the program is missing
    std::filesystem::path m_benchmarkFolder;
    std::string m_browseFilePath; // the capture file Browse File steps through
    int m_browseFileAcquisition = 0; // the acquisition of it shown last, from 0

    // The plot area in pixels, written by the waveform canvas when it lays out its plot and
    // read by the board and channel code on other threads.
    struct PlotRect
    {
        PlotRect() = default;
        PlotRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
            : left(l), top(t), right(r), bottom(b)
        {
        }
        PlotRect(const PlotRect& other) { *this = other; }
        PlotRect& operator=(const PlotRect& other)
        {
            left = other.left.load();
            top = other.top.load();
            right = other.right.load();
            bottom = other.bottom.load();
            return *this;
        }
        std::atomic<std::int32_t> left{0};
        std::atomic<std::int32_t> top{0};
        std::atomic<std::int32_t> right{0};
        std::atomic<std::int32_t> bottom{0};
    };
    PlotRect m_plotRect;
    // Written by the canvas with its layout and horizontal scale; the board code picks the
    // samples it draws by them.
    std::atomic<std::int32_t> m_plotScale{0};
    std::atomic<double> m_plotSpan{0};      // visible time span, s (ten divisions)
    std::atomic<double> m_plotZoomStart{0}; // s; negative while the whole record shows
    std::atomic<double> m_plotValue{0};     // one further display value
    std::atomic<double> m_plotSampleRate{0};

    BoardFactoryPtr m_simulatedFactory;
    BoardFactoryPtr m_hardwareFactory;
    BoardSystemPtr m_boardSystem;

    // User-interface language id; 0 = not chosen.
    std::uint16_t m_language = 0;
    std::uint64_t m_totalPhysical = 0; // bytes
    std::uint64_t m_availablePhysical = 0;
    std::uint64_t m_availableVirtual = 0;
    std::uint64_t m_availablePageFile = 0;
    // The trace selected in the main window: channels, then math and reference (below 80).
    std::atomic<std::int32_t> ContextChannel{0};
    std::uint32_t m_pageSize = 0;
    std::int32_t m_printerPresent = 0;
    struct Rect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };
    // 0, 0, screen width + border + 1, screen height + border + 1.
    Rect m_screenRect;

    // The registered window messages, in the order they are registered.
    std::uint32_t WM_DSO_ACQUIRE_STOPPED = 0;
    std::uint32_t WM_DSO_CANVAS_UPDATE = 0;
    std::uint32_t WM_DSO_DIALOG_DESTROYED = 0;
    std::uint32_t WM_DSO_PROGRESS = 0;
    std::uint32_t WM_DSO_CALIBRATOR = 0;
    static constexpr const char* kMessageNames[5] = {
        "DSO_ACQUIRE_STOPPED_FEE60B85-307B-44e3-BAD7-A3DC71CA6BBD",
        "DSO_CANVAS_UPDATE_99B07235-9347-4b4e-AF0B-2F40198D5133",
        "DSO_DIALOG_DESTROYED_F1BF7254-EB09-42a2-85D2-D8E655BA3F8A",
        "DSO_PROGRESS_21A7A11D-E2FB-4b9c-B8D7-9C0126F61428",
        "DSO_CALIBRATOR_82B0AB06-1268-49bd-BCE2-3DBE8094D8DA}",
    };

    // The longest wait an acquisition plugin asked for before a capture, in ms: raised by the
    // engine, shown and reset to 0 by the canvas's status line.
    std::atomic<std::int32_t> PauseRemaining_ms{0};
    // The board system the main window's bring-up announced last.
    std::atomic<std::int32_t> m_reportedSystem{0};
    // 1 while the main window's log window exists; log lines are mirrored only then.
    std::atomic<std::int32_t> m_logWindowOpen{0};
    // 1 while the calibration worker runs.
    std::atomic<std::int32_t> m_calibrationRunning{0};

    // The main window, the receiver of the mirrored log lines; null until it exists.
    std::atomic<platform::HWND> m_hMainWnd{nullptr};
    // Facts of the open system's master board; empty while no system is open.
    std::optional<CMasterBoardInfo> m_masterBoard;

    Hooks m_hooks;

private:
    void RegisterMessages();
    void FillExtTriggerRanges();
    void BuildLanguageTable();
    bool LoadLanguageLibrary(const std::filesystem::path& library, std::string& error);

    std::function<bool()> m_driverLoaded;
    // The language library whose string table is in force.
    platform::DynamicLibrary m_resourceLibrary;
    bool m_resourceStringsInstalled = false;
};

// The settings' UseSimulator while the driver library is loaded, else 1.
int UseSimulatedBoards();
