#pragma once

#include "board/Board.h"
#include "platform/Event.h"
#include "tests/support/BoardEvents.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::test {

// The board of the tests: CBoard's own capture thread, ring, header and properties, with a
// capture the test steers through the answer fields below and reads back through the records.
// Every capture step and write is counted (Calls) and, with a BoardEvents log, logged as
// "<word> <board id>"; questions about what the board is (versions, limits, options) are answers
// only. Flags the loops read are atomic, so a test may change them while a capture runs.
class TestBoard : public CBoard
{
public:
    // What the board is; fixed once it is built.
    struct Shape
    {
        std::uint32_t systemId = 1;
        std::uint32_t boardId = 1; // board 1 is the master, its settings record Boards[boardId - 1]
        std::uint32_t boardType = 13;
        int ringSize = 2;
        // A KV113 of these channels and bits, 16 records and 2 samples per timestamp tick...
        int channels = 2;
        int bits = 16;
        // ... or the per-model properties of the board type, which read the revision (of a KV129)
        // and the on-board memory (pixfold capable above 1 M samples).
        bool modelProperties = false;
        kvu::version_pair_t revision{1, 0};
        std::uint64_t samplesPerChannel = 0;
        void* handle = nullptr;
        // Logs every counted call, "create" and "delete" included; none: counting only.
        BoardEvents* events = nullptr;
    };

    // The calls counted and logged, with their log words.
    enum class Call
    {
        Start,        // "start"
        Configure,    // "configure"
        Prepare,      // "prepare"
        StartCapture, // "startcapture"
        Triggered,    // "triggered"
        Busy,         // "busy"
        Abort,        // "abort"
        Transfer,     // "transfer", on the capture thread
        ResetEvent,   // "reset"
        Finish,       // "finish", FinishCapture(false)
        FinishAtStop, // "finish", FinishCapture(true)
        Force,        // "force"
        Post,         // "post"
        Done,         // "done?"
        RequestAbort, // "requestabort"
        FilterPass,   // "filter", ApplyChannelFilters
        FirLoad,      // "fir", SetFirCoefficients
        EepromWrite,  // "eepromwrite"
        Count
    };

    TestBoard();
    explicit TestBoard(const Shape& shape);
    ~TestBoard() override;

    // A board of the type's own properties whose driver handle is the stand-in driver's board 1.
    static TestBoard OfModel(std::uint32_t boardType);

    // --- answers ---
    bool master;                                  // IsMasterBoard: board 1 unless set
    kvx::board_option_set_t options;              // GetBoardOptions
    kvu::version_pair_t revision;                 // GetBoardRevision
    std::optional<kvu::version_pair_t> fpga;      // GetFpgaVersion; none: the model's table
    VersionTriple driverVersion{6, 0, 0};         // GetDriverVersion
    void* handle;                                 // GetHandle
    std::uint64_t samplesPerChannel;              // GetChannelInfo: the on-board memory
    bool driverChannelInfo = false;               // GetChannelInfo asks the driver instead
    std::uint32_t maxNptPretriggerSamples = 0;    // GetMaxNptPretriggerSamples
    int minimumFirTaps = 37, maximumFirTaps = 37; // GetFirLengthLimit
    std::uint32_t buffersCompleted = 0;           // GetBuffersCompleted
    EepromImage eeprom{};                         // what ReadEeprom reads and WriteEeprom writes
    bool eepromReadable = true;                   // false: ReadEeprom fails
    bool eepromWritable = true;                   // false: WriteEeprom fails, the image unchanged
    // GetExtClockRangeByType: set, the windows (MHz) by clock type, a type without one failing;
    // unset, the board type's own.
    std::optional<std::map<std::int32_t, std::pair<double, double>>> extClockRanges;

    // The sensor reads (the sensor table's limits, an entry's code); unset, each fails.
    std::function<bool()> readPsuSensors;
    std::function<bool(int index, std::int32_t& code)> readPsuSensorChannel;

    // ConfigureAuxIO fails for this mode (13: digital input); -1: never.
    std::atomic<int> failingAuxMode{-1};
    // Each fails its call (Start fails before the capture thread starts).
    std::atomic<bool> failStart{false}, failConfigure{false}, failPrepare{false}, failStartCapture{false},
        failAbort{false}, failFinish{false}, failTransfer{false}, failPost{false};

    // A started capture answers IsTriggered false triggerPolls times (-1: until aborted), then
    // `triggered`; IsBusy answers true busyPolls times, and always while `busy` is set.
    std::atomic<int> triggerPolls{0};
    std::atomic<bool> triggered{true};
    std::atomic<int> busyPolls{0};
    std::atomic<bool> busy{false};

    // Transfers run on CBoard's capture thread: each sets `entered`, waits for `release` while
    // blockTransfers is set, copies `pattern` into channel 0 of every record as a board's DMA
    // would, calls onTransfer and succeeds unless failTransfer. Configuring writes the buffer's
    // header, designs its filters and takes the settings as applied.
    platform::Event entered{false, false};
    platform::Event release{true, false};
    std::atomic<bool> blockTransfers{false};
    std::vector<std::uint8_t> pattern;
    std::function<void(CCaptureBuffer*)> onTransfer;
    // Called on the caller's thread as a transfer is posted and as an abort is requested.
    std::function<void()> onPost, onRequestAbort;

    // Scripted transfers, for buffers that are stand-ins: the board never touches a buffer. It
    // records what it is given in configured and posted, PostTransfer answers failPost without
    // waking the capture thread, IsTransferDone answers transferDone and TransferFailed
    // transferFailed.
    bool scriptedTransfers = false;
    std::atomic<bool> transferDone{true};
    std::atomic<bool> transferFailed{false};

    // --- records ---
    int Calls(Call call) const { return m_calls[static_cast<std::size_t>(call)].load(); }
    std::vector<CCaptureBuffer*> configured;          // scripted only
    std::vector<CCaptureBuffer*> posted;              // scripted only
    std::atomic<CCaptureBuffer*> lastBuffer{nullptr}; // the last one transferred
    // Told when the board is deleted.
    std::function<void(TestBoard*)> onDelete;

    // --- the board's own state, for tests of CBoard ---
    using CBoard::SetStopTimeout;
    void SetPixfoldCapable(bool on) { m_pixfoldCapable = on ? 1 : 0; }
    void SetBoardOption64(bool on) { m_boardOption64 = on ? 1 : 0; }
    void SetPllInternalClock(bool on) { m_pllInternalClock = on ? 1 : 0; }
    std::uint32_t PendingMask() const { return m_pendingCalMask; }
    std::uint32_t PendingChannel() const { return m_pendingCalChannel; }
    const std::int32_t* PendingValues() const { return m_pendingCalValues; }
    std::int32_t PendingValue() const { return m_pendingCalValue; }
    std::int32_t GainDacBits() const { return m_gainDacBits; }
    std::uint32_t SampleLimit() const { return m_sampleLimit; }

    // --- the interface ---
    kvx::board_option_set_t GetBoardOptions() override { return options; }
    bool Start() override;
    bool ConfigureAcquisition(CCaptureBuffer* buffer) override;
    bool PrepareCapture() override;
    bool StartCapture() override;
    bool IsTriggered() override;
    bool IsBusy() override;
    bool AbortCapture() override;
    bool TransferData(CCaptureBuffer* buffer) override;
    bool ResetTransferEvent() override;
    bool FinishCapture(bool flag) override;
    bool ForceTrigger() override;
    kvu::version_pair_t GetBoardRevision() override { return revision; }
    bool PostTransfer(CCaptureBuffer* buffer) override;
    bool IsTransferDone() override;
    bool TransferFailed() override;
    bool RequestAbort() override;
    bool IsMasterBoard() override { return master; }
    bool ReadEeprom(EepromImage& image) override;
    bool WriteEeprom(const EepromImage& image) override;
    void* GetHandle() override { return handle; }
    std::uint32_t GetBuffersCompleted() override { return buffersCompleted; }
    bool GetFirLengthLimit(int& minimumTaps, int& maximumTaps) override;
    bool SetFirCoefficients(CCaptureBuffer* buffer, int channelCount) override;
    bool ApplyChannelFilters(CCaptureBuffer* buffer) override;
    std::uint32_t GetMaxNptPretriggerSamples() override { return maxNptPretriggerSamples; }
    kvu::version_pair_t GetFpgaVersion() override { return fpga ? *fpga : CBoard::GetFpgaVersion(); }
    VersionTriple GetDriverVersion() override { return driverVersion; }
    std::uint64_t GetChannelInfo() override;
    bool GetExtClockRangeByType(std::int32_t clockType, double& minimumMHz, double& maximumMHz,
                                bool& integersOnly) override;

    // Slots no test steers: actions succeed, readings fail, and nothing changes.
    bool PulseControlBits() override { return true; }
    bool GetTemperature(double&) override { return false; }
    // Steered by the functions above.
    bool ReadPsuSensors() override { return readPsuSensors ? readPsuSensors() : false; }
    bool ReadPsuSensorChannel(int index, std::int32_t& code) override
    {
        return readPsuSensorChannel ? readPsuSensorChannel(index, code) : false;
    }
    bool GetTransferProgress(double& percent) override
    {
        percent = 0;
        return false;
    }
    bool ConfigureAuxIO(std::uint32_t mode, std::uint32_t) override
    {
        return static_cast<int>(mode) != failingAuxMode;
    }
    bool GetAuxInput(bool& level) override
    {
        level = false;
        return true;
    }

private:
    // Counts the call and logs it when the board has a log.
    void Note(Call call);

    BoardEvents* m_events;
    std::array<std::atomic<int>, static_cast<std::size_t>(Call::Count)> m_calls{};
    // The steps' own: one thread runs the capture steps at a time.
    int m_triggerCountdown = 0;
    int m_busyCountdown = 0;
};

} // namespace korvel::test
