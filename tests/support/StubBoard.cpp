/*
 * Fakes a board by answering from public fields, which are read anew at each call, so a test
 * steers the program by changing a field between calls. Start and RequestAbort also go on to the
 * base class, while the transfer calls are answered here alone. The event list has its own lock;
 * of the fields only transferDone is atomic, so the others should be set while no other thread
 * uses the board.
 */
#include "StubBoard.h"

#include <algorithm>

namespace korvel::test {

void BoardEvents::Add(const std::string& what, std::uint32_t boardId)
{
    std::lock_guard lock(m_lock);
    m_events.push_back(what + " " + std::to_string(boardId));
}

std::vector<std::string> BoardEvents::All() const
{
    std::lock_guard lock(m_lock);
    return m_events;
}

std::vector<std::string> BoardEvents::Of(const std::string& word) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> out;
    // rfind from position 0 tests only the beginning. The added space keeps "start" from matching
    // "startcapture 1".
    for (const auto& e : m_events)
        if (e.rfind(word + " ", 0) == 0)
            out.push_back(e);
    return out;
}

void BoardEvents::Clear()
{
    std::lock_guard lock(m_lock);
    m_events.clear();
}

StubBoard::StubBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize,
                     BoardEvents& events)
    : CBoard(systemId, boardId, boardType, ringSize), m_events(events)
{
    InitBoardProperties();
    m_events.Add("create", boardId);
}

StubBoard::~StubBoard()
{
    // The capture thread calls TransferData of this object.
    EndCaptureThread();
    m_events.Add("delete", GetBoardId());
    // Called while the object is still whole, so the callback may read its fields; the pointer
    // must not be kept afterwards.
    if (onDestroy)
        onDestroy(this);
}

bool StubBoard::Start()
{
    // Written before the outcome is decided, here and in the methods below, so the list shows
    // attempts and not successes.
    m_events.Add("start", GetBoardId());
    return failStart ? false : CBoard::Start();
}

bool StubBoard::ConfigureAcquisition(CCaptureBuffer* buffer)
{
    m_events.Add("configure", GetBoardId());
    // The buffer is noted even if the call then fails, and nothing in it is filled in.
    configured.push_back(buffer);
    return !failConfigure;
}

bool StubBoard::PrepareCapture()
{
    m_events.Add("prepare", GetBoardId());
    return true;
}

bool StubBoard::StartCapture()
{
    m_events.Add("startcapture", GetBoardId());
    return true;
}

bool StubBoard::IsTriggered()
{
    m_events.Add("triggered", GetBoardId());
    return triggered;
}

bool StubBoard::IsBusy()
{
    m_events.Add("busy", GetBoardId());
    return busy;
}

bool StubBoard::AbortCapture()
{
    m_events.Add("abort", GetBoardId());
    return !failAbort;
}

// Leaves the buffer untouched and writes no event. A test follows transfers through "post" and
// "done?".
bool StubBoard::TransferData(CCaptureBuffer*)
{
    return true;
}

bool StubBoard::ResetTransferEvent()
{
    m_events.Add("reset", GetBoardId());
    return true;
}

bool StubBoard::FinishCapture(bool)
{
    m_events.Add("finish", GetBoardId());
    return !failFinish;
}

bool StubBoard::ForceTrigger()
{
    m_events.Add("force", GetBoardId());
    return true;
}

// Does not call the base class, so posting starts no transfer. Completion is whatever transferDone
// says, which is true from the start unless the test clears it.
bool StubBoard::PostTransfer(CCaptureBuffer* buffer)
{
    m_events.Add("post", GetBoardId());
    posted.push_back(buffer);
    return !failPost;
}

bool StubBoard::IsTransferDone()
{
    m_events.Add("done?", GetBoardId());
    return transferDone.load();
}

bool StubBoard::RequestAbort()
{
    // Comes before the base class acts, so the request is listed ahead of any event it sets off.
    m_events.Add("requestabort", GetBoardId());
    return CBoard::RequestAbort();
}

bool StubBoard::ReadEeprom(EepromImage& image)
{
    // On failure the caller's image stays as it was.
    if (failReadEeprom)
        return false;
    image = eeprom;
    return true;
}

bool StubBoard::WriteEeprom(const EepromImage& image)
{
    // Kept in the field, so a later ReadEeprom returns what was written.
    eeprom = image;
    return true;
}

// This reading and those below are constants, so code that shows or checks them gets the same
// values in every run.
bool StubBoard::GetTemperature(double& celsius)
{
    celsius = 25.0;
    return true;
}

bool StubBoard::ReadPsuSensorChannel(int, std::int32_t& code)
{
    code = 0;
    return true;
}

bool StubBoard::GetTransferProgress(double& percent)
{
    percent = 50.0;
    return true;
}

bool StubBoard::GetFirLengthLimit(int& minimumTaps, int& maximumTaps)
{
    minimumTaps = 1;
    maximumTaps = 255;
    return true;
}

bool StubBoard::GetAuxInput(bool& level)
{
    level = false;
    return true;
}

} // namespace korvel::test
