#pragma once

#include "platform/Volume.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBoard;
class CBoardConfig;
class CBoardFactory;
class CCaptureBuffer;
class CReferenceChannel;
class CSettingsBoardAdapter;
class CStateMachine;
class IFrameTarget;

// The open system of boards: all boards of one driver system id, hardware or simulated, with
// the acquisition engine and the eight reference channels. One instance, held by CGlobal. The
// main window opens it (UI thread, no acquisition running) and closes it; the engine drives the
// boards only through the loops below, which hide how many boards there are and which is the
// master. The system owns its boards.
class CBoardSystem
{
public:
    static constexpr int kMaxBoards = 32;
    static constexpr int kMaxChannelsPerBoard = 16;
    static constexpr int kReferenceChannels = 8;
    static constexpr int kAutoDmaMode = 2;

    // The acquisition engine lives in a folder below this one: it hands in how to make, open,
    // close and destroy it, and where its current capture buffer of each board is. Without
    // hooks the system has no engine and no current buffers.
    struct EngineHooks
    {
        CStateMachine* (*create)() = nullptr;
        void (*destroy)(CStateMachine*) = nullptr;
        bool (*open)(CStateMachine*, CBoardSystem*, IFrameTarget*) = nullptr;
        // False when the engine's worker did not end: it may still use the boards and buffers.
        bool (*close)(CStateMachine*) = nullptr;
        CCaptureBuffer* (*currentBuffer)(const CStateMachine*, int boardIndex) = nullptr;
    };
    // For the systems built afterwards.
    static void SetEngineHooks(const EngineHooks& hooks);

    // The reference channels live in a folder above this one too: it hands in how to make,
    // destroy, initialise and load one. Without hooks the system has no reference channels.
    struct ReferenceHooks
    {
        CReferenceChannel* (*create)() = nullptr;
        void (*destroy)(CReferenceChannel*) = nullptr;
        bool (*init)(CReferenceChannel&, int index) = nullptr;
        bool (*load)(CReferenceChannel&, const std::string& path) = nullptr;
    };
    // For the systems built afterwards.
    static void SetReferenceHooks(const ReferenceHooks& hooks);

    // The machine facts the memory and temporary-space checks read; tests replace them. An
    // empty function keeps the default (CGlobal's memory figures, statvfs, the mount table).
    struct MemoryFacts
    {
        std::uint64_t availablePhysical = 0;
        std::uint64_t availableVirtual = 0;
        std::uint32_t pageSize = 4096;
    };
    struct SystemHooks
    {
        std::function<MemoryFacts()> memory;
        std::function<bool(const std::filesystem::path&, platform::VolumeSpace&)> space;
        // Candidate volumes for temporary files: fixed disks and RAM disks by their mount points,
        // in a fixed order (the order of the drive letters they stand for).
        std::function<std::vector<std::filesystem::path>()> volumes;
    };
    static void SetSystemHooks(SystemHooks hooks);
    // Whether a Close let boards go to a worker that did not end ([1558]): the driver library
    // they use then stays loaded until the process ends.
    static bool HasKeptBoards();

    CBoardSystem();
    virtual ~CBoardSystem();
    CBoardSystem(const CBoardSystem&) = delete;
    CBoardSystem& operator=(const CBoardSystem&) = delete;

    // --- opening and closing ---
    // Never throws: every failure ends in a prompt and false after Close; the prompts let the
    // user fall back to system 1 and then to the simulator.
    bool Open(IFrameTarget* canvas);
    // The engine first, then every board deleted; the reference channels go. Boards an engine
    // worker that did not end may still use are let go, never freed.
    void Close();
    CBoard* FindBoard(std::uint32_t boardId) const;

    // --- per-board loops of the engine (boards in array order) ---
    bool ConfigureBoards();
    bool PrepareCapture();
    bool StartCapture();
    bool IsTriggered();
    bool IsBusy();
    bool ForceTrigger();
    bool AbortCapture();
    bool RequestAbort();
    // The master last, so that the others wait for its transfer.
    bool PostTransfers();
    // Resumes where the previous call found a busy board.
    bool AllTransfersDone();
    bool AnyTransferFailed();
    bool ResetTransferEvents();
    bool FinishCapture(bool flag);
    bool AnyBoardRequested();
    std::uint32_t GetBuffersCompleted();
    bool GetTransferProgress(double& percent);
    void ComputePixfoldParameters(bool useSettings);

    // --- stream buffers, memory, temporary space, backups, reference channels ---
    bool AllocateStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer, int requestedCount,
                               bool useCache);
    void FreeStreamBuffers();
    bool EnableStreamBuffers(bool on);
    bool AllStreamBuffersEnabled() const;
    // count: the buffers that fit in percent of the memory; always true.
    bool PlanStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer, double percent,
                           std::uint32_t& count);
    // Capture buffers per board, from the system's first board; without one, "[227]" and the
    // configured ring size.
    int CheckMemory(CBoardFactory& factory, std::uint32_t systemId, CBoard* firstBoard);
    // The temporary folder holds bytesNeeded, or was moved to a volume that does.
    bool CheckTempSpace(std::uint64_t bytesNeeded);
    // The boards' EEPROM images not yet in folder are written to the calibration data folder;
    // output, when given, receives 512 bytes per board present.
    bool BackupCalibrationData(const std::filesystem::path& folder,
                               std::vector<std::uint8_t>* output = nullptr);
    void LoadReferenceChannels();

    // --- simulated trigger timing ---
    bool SimulateTriggerPosition();

    // --- the open system ---
    std::uint32_t GetSystemId() const { return m_systemId; }
    int GetBoardCount() const { return m_boardCount; }
    // Null outside 0 .. board count - 1.
    CBoard* GetBoard(int index) const;
    CBoard* GetMasterBoard() const { return m_master; }
    CBoardConfig* GetMasterRecord() const { return m_masterRecord; }
    CStateMachine* GetEngine() const { return m_engine.get(); }
    CReferenceChannel* GetReferenceChannel(int index) const;
    std::int32_t GetMode() const { return m_mode; }
    bool IsSimulated() const { return m_simulated; }
    bool IsForcedTrigger() const { return m_forcedTrigger; }
    std::uint32_t GetOpenTick() const { return m_openTick; }
    int GetRingSize() const { return m_ringSize; }
    bool SupportsTriggeredStreaming() const { return m_triggeredStreaming; }
    IFrameTarget* GetCanvas() const { return m_canvas; }
    std::int32_t GetBusBenchmarkAllowed() const { return m_busBenchmark; }
    const std::string& GetSystemName() const { return m_systemName; }
    int GetChannelsPerBoard() const { return m_channelsPerBoard; }

private:
    struct EngineDeleter
    {
        void (*destroy)(CStateMachine*) = nullptr;
        void operator()(CStateMachine* p) const noexcept
        {
            if (destroy)
                destroy(p);
        }
    };
    struct ReferenceDeleter
    {
        void (*destroy)(CReferenceChannel*) = nullptr;
        void operator()(CReferenceChannel* p) const noexcept
        {
            if (destroy)
                destroy(p);
        }
    };

    enum class Step
    {
        Open,  // the system is open
        Retry, // go round again with the system and simulate flags as they are now
        Fail,  // closed, false
    };
    Step OpenOnce(IFrameTarget* canvas, std::uint32_t& system, bool& simulate);
    Step OnBoardFailure(std::uint32_t system, std::uint32_t boardId, std::uint32_t& newSystem,
                        bool& simulate);
    bool CheckCalibrationDatabases(CBoardFactory& factory, std::uint32_t system, std::uint32_t count);
    Step CheckTempSpaceForSystem(CBoardFactory& factory, CBoard* firstBoard, std::uint32_t& system,
                                 bool& simulate, std::uint32_t channelsPerBoard, int ringSize);
    void PublishMasterBoard();
    CCaptureBuffer* CurrentBuffer(int index) const;
    void UpdateSimulatedModulation();
    // Without an engine that fires: a random position in one period, unless the trigger mode
    // waits for a real trigger and none was forced.
    bool SimulateRandomTrigger();
    // The bytes one stream buffer of every board together takes, from the settings' boards.
    std::uint64_t StreamBytesPerBuffer(int bitsPerSample, std::uint32_t samplesPerBuffer) const;
    static MemoryFacts Memory();

    std::uint32_t m_systemId = 0;
    int m_boardCount = 0;
    std::vector<std::unique_ptr<CBoard>> m_boards;
    CBoardFactory* m_factory = nullptr; // the one that opened the system
    CBoard* m_master = nullptr;
    CBoardConfig* m_masterRecord = nullptr;
    std::unique_ptr<CStateMachine, EngineDeleter> m_engine;
    std::vector<std::unique_ptr<CReferenceChannel, ReferenceDeleter>> m_referenceChannels;
    std::int32_t m_mode = 0;
    bool m_simulated = false;
    bool m_forcedTrigger = false;
    std::uint32_t m_openTick = 0;
    int m_ringSize = 0;
    bool m_triggeredStreaming = false;
    IFrameTarget* m_canvas = nullptr;
    std::int32_t m_busBenchmark = 0;
    std::string m_systemName;
    int m_pollIndex = 0;
    int m_channelsPerBoard = 2;
    // What the settings checks ask of each board, lent to CGlobal::m_masterBoard while open.
    std::vector<std::unique_ptr<CSettingsBoardAdapter>> m_settingsViews;
    EngineHooks m_engineHooks;
    ReferenceHooks m_referenceHooks;
};
