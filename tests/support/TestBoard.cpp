/*
 * A board for tests that either runs the base class's transfer path or answers from a script. With
 * scriptedTransfers off, ConfigureAcquisition prepares the buffer and posting and completion are
 * left to the base class, with TransferData supplying the samples; with it on, those calls record
 * their buffers and answer from fields. StartCapture arms two countdowns, which the later
 * IsTriggered and IsBusy polls use up. Calls pass through Note, which counts them and feeds the
 * event list if the test gave one.
 */
#include "TestBoard.h"

#include "core/Config.h"
#include "tests/libs/kvxapi/StandInScript.h"

#include <algorithm>
#include <cstring>

namespace korvel::test {

namespace {

// Note indexes this with the value of the Call, so the words must keep the order of the enum. The
// two finish calls share one word: the event list does not tell them apart, but the counters do.
constexpr const char* kCallWords[] = {
    "start", "configure", "prepare",      "startcapture", "triggered", "busy",
    "abort", "transfer",  "reset",        "finish",       "finish",    "force",
    "post",  "done?",     "requestabort", "filter",       "fir",       "eepromwrite",
};
// Catches a Call added without a word; two words in the wrong order would still compile.
static_assert(std::size(kCallWords) == static_cast<std::size_t>(TestBoard::Call::Count));

} // namespace

TestBoard::TestBoard() : TestBoard(Shape{}) {}

TestBoard::TestBoard(const Shape& shape)
    : CBoard(shape.systemId, shape.boardId, shape.boardType, shape.ringSize), master(shape.boardId == 1),
      revision(shape.revision), handle(shape.handle), samplesPerChannel(shape.samplesPerChannel),
      m_events(shape.events)
{
    m_bitsPerSample = shape.bits;
    // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, and 12 bits give 19 / 8 = 2.
    m_bytesPerSample = (shape.bits + 7) / 8;
    m_channelCount = shape.channels;
    m_recordLimit = 16;
    m_samplesPerTimestampTick = 2;
    m_modelName = "KV113";
    // Comes after the fixed values above, so whatever it sets replaces them.
    if (shape.modelProperties)
        InitBoardProperties();
    // As the hardware board does until the board system gives it its own record.
    SetBoardIndex(static_cast<int>(shape.boardId) - 1);
    // Ids start at 1 and records at 0, so board 1 uses Boards[0]; an id of 0 is not allowed.
    m_settings.m_boardRecord = &CConfig::Instance().Boards[shape.boardId - 1];
    if (m_events)
        m_events->Add("create", shape.boardId);
}

TestBoard::~TestBoard()
{
    // The capture thread calls TransferData of this object.
    EndCaptureThread();
    if (m_events)
        m_events->Add("delete", GetBoardId());
    if (onDelete)
        onDelete(this);
}

// The board is built directly in the caller's variable, so returning it by value needs no copy or
// move.
TestBoard TestBoard::OfModel(std::uint32_t boardType)
{
    return TestBoard(
        Shape{.boardType = boardType, .modelProperties = true, .handle = StandInScript::BoardHandle(1)});
}

void TestBoard::Note(Call call)
{
    ++m_calls[static_cast<std::size_t>(call)];
    if (m_events)
        m_events->Add(kCallWords[static_cast<std::size_t>(call)], GetBoardId());
}

bool TestBoard::Start()
{
    Note(Call::Start);
    // failStart is tested first, so a scripted failure does not reach the base class.
    return !failStart && CBoard::Start();
}

bool TestBoard::ConfigureAcquisition(CCaptureBuffer* buffer)
{
    Note(Call::Configure);
    // Noted before failConfigure is looked at, so refused buffers are listed too.
    if (scriptedTransfers)
        configured.push_back(buffer);
    if (failConfigure)
        return false;
    if (scriptedTransfers)
        return true;
    if (!buffer)
        return false;
    InitCaptureHeader(buffer);
    if (!SetupChannelFilters(buffer))
        return false;
    // Cleared only at the end, so a configuration that fails leaves the pending mark in place.
    m_settings.m_applyPending = 0;
    return true;
}

bool TestBoard::PrepareCapture()
{
    Note(Call::Prepare);
    return !failPrepare;
}

bool TestBoard::StartCapture()
{
    Note(Call::StartCapture);
    // Copied per capture, so a change to triggerPolls or busyPolls counts from the next start.
    // With triggerPolls at 2, IsTriggered answers false twice and then gives the value of
    // triggered; with busyPolls at 2, IsBusy answers true twice and then false.
    m_triggerCountdown = triggerPolls.load();
    m_busyCountdown = busyPolls.load();
    return !failStartCapture;
}

bool TestBoard::IsTriggered()
{
    Note(Call::Triggered);
    // A negative count never runs down: the capture stays untriggered until AbortCapture sets the
    // count to 0 or a new start arms it.
    if (m_triggerCountdown < 0)
        return false;
    if (m_triggerCountdown > 0) {
        --m_triggerCountdown;
        return false;
    }
    return triggered;
}

bool TestBoard::IsBusy()
{
    Note(Call::Busy);
    // The fixed answer comes first and does not use up the countdown.
    if (busy)
        return true;
    if (m_busyCountdown > 0) {
        --m_busyCountdown;
        return true;
    }
    return false;
}

bool TestBoard::AbortCapture()
{
    Note(Call::Abort);
    m_triggerCountdown = 0;
    m_busyCountdown = 0;
    return !failAbort;
}

bool TestBoard::TransferData(CCaptureBuffer* buffer)
{
    Note(Call::Transfer);
    // Tells the test that a transfer has begun. With blockTransfers the thread then waits, so the
    // test can act in the middle of the transfer before it sets release.
    entered.Set();
    if (blockTransfers)
        release.Wait();
    if (!pattern.empty()) {
        // At most one record's worth: 1024 samples of 2 bytes take 2048 bytes of a longer pattern.
        // A shorter pattern is not repeated, and the rest of the record keeps its contents.
        const std::size_t bytes = std::min<std::size_t>(
            pattern.size(), std::size_t(buffer->SamplesPerRecord) * buffer->BytesPerSample);
        for (std::uint32_t r = 0; r < buffer->RecordsPerCapture; ++r) {
            if (std::uint8_t* samples = buffer->GetSamplePointer(static_cast<int>(r), 0, 0))
                std::memcpy(samples, pattern.data(), bytes);
        }
    }
    // Runs after the pattern is in place, so the hook can change or replace the samples.
    if (onTransfer)
        onTransfer(buffer);
    // Set for a failing transfer as well.
    lastBuffer = buffer;
    return !failTransfer;
}

bool TestBoard::ResetTransferEvent()
{
    Note(Call::ResetEvent);
    return true;
}

bool TestBoard::FinishCapture(bool flag)
{
    // The flag only chooses the counter; the answer is the same for both.
    Note(flag ? Call::FinishAtStop : Call::Finish);
    return !failFinish;
}

bool TestBoard::ForceTrigger()
{
    // Only noted: the trigger countdown is not touched, so this does not release a capture that
    // waits for its trigger.
    Note(Call::Force);
    return true;
}

bool TestBoard::PostTransfer(CCaptureBuffer* buffer)
{
    Note(Call::Post);
    // Runs in both modes before the buffer is handed on, so the hook can still change the fields
    // that decide the outcome.
    if (onPost)
        onPost();
    if (!scriptedTransfers)
        return CBoard::PostTransfer(buffer);
    posted.push_back(buffer);
    return !failPost;
}

bool TestBoard::IsTransferDone()
{
    Note(Call::Done);
    return scriptedTransfers ? transferDone.load() : CBoard::IsTransferDone();
}

bool TestBoard::TransferFailed()
{
    // Not noted, so polling for failure leaves no trace in the counters or events.
    return scriptedTransfers ? transferFailed.load() : CBoard::TransferFailed();
}

bool TestBoard::RequestAbort()
{
    Note(Call::RequestAbort);
    if (onRequestAbort)
        onRequestAbort();
    return CBoard::RequestAbort();
}

bool TestBoard::ReadEeprom(EepromImage& image)
{
    if (!eepromReadable)
        return false;
    image = eeprom;
    return true;
}

bool TestBoard::WriteEeprom(const EepromImage& image)
{
    // A refused write is noted too, and leaves the stored image as it was.
    Note(Call::EepromWrite);
    if (!eepromWritable)
        return false;
    eeprom = image;
    return true;
}

bool TestBoard::GetFirLengthLimit(int& minimumTaps, int& maximumTaps)
{
    minimumTaps = minimumFirTaps;
    maximumTaps = maximumFirTaps;
    return true;
}

bool TestBoard::SetFirCoefficients(CCaptureBuffer*, int)
{
    Note(Call::FirLoad);
    return true;
}

bool TestBoard::ApplyChannelFilters(CCaptureBuffer*)
{
    Note(Call::FilterPass);
    return true;
}

std::uint64_t TestBoard::GetChannelInfo()
{
    return driverChannelInfo ? CBoard::GetChannelInfo() : samplesPerChannel;
}

bool TestBoard::GetExtClockRangeByType(std::int32_t clockType, double& minimumMHz, double& maximumMHz,
                                       bool& integersOnly)
{
    // Without a table the base class answers. With one, a clock type that is not listed is refused
    // and the outputs stay unchanged; a listed type gives its pair as minimum and maximum, and
    // only type 7 is limited to whole numbers.
    if (!extClockRanges)
        return CBoard::GetExtClockRangeByType(clockType, minimumMHz, maximumMHz, integersOnly);
    const auto found = extClockRanges->find(clockType);
    if (found == extClockRanges->end())
        return false;
    minimumMHz = found->second.first;
    maximumMHz = found->second.second;
    integersOnly = clockType == 7;
    return true;
}

} // namespace korvel::test
