/*
 * Presents a row of test boards to the capture engine as one acquisition system. Starting, trigger
 * and busy polls and AbortCapture go to the front board alone, while configuring, preparing,
 * posting and finishing go through the whole row. The capture buffers are looked up in the engine
 * at each call, so SetEngine has to come before configuring or posting for the boards to get real
 * ones. PostTransfers and AllTransfersDone share a poll position that lasts from one call to the
 * next.
 */
#pragma once

#include "acquisition/IAcquisitionSystem.h"
#include "acquisition/StateMachine.h"
#include "tests/support/TestBoard.h"

#include <memory>
#include <vector>

namespace korvel::test {

// The board system's loops over test boards, master first, posting the master
// last; the engine it serves lends its current capture buffers.
class TestBoardSystem : public IAcquisitionSystem
{
public:
    // Builds and starts the boards (their capture threads and rings).
    TestBoardSystem(int boardCount, int ringSize, int channels = 1) : m_ringSize(ringSize)
    {
        // Index i becomes board id i + 1, so the front board has id 1, the master's.
        for (int i = 0; i < boardCount; ++i) {
            auto board = std::make_unique<TestBoard>(TestBoard::Shape{
                .boardId = static_cast<std::uint32_t>(i + 1), .ringSize = ringSize, .channels = channels});
            board->Start();
            m_boards.push_back(std::move(board));
        }
    }

    void SetEngine(const CStateMachine* engine) { m_engine = engine; }
    TestBoard& Board(int index) { return *m_boards[static_cast<std::size_t>(index)]; }

    // The pointers are borrowed: m_boards keeps ownership, and they are valid as long as this
    // system lives.
    std::vector<CBoard*> GetBoards() override
    {
        std::vector<CBoard*> boards;
        for (auto& board : m_boards)
            boards.push_back(board.get());
        return boards;
    }
    CBoard* GetMasterBoard() override { return m_boards.empty() ? nullptr : m_boards.front().get(); }
    int GetRingSize() override { return m_ringSize; }

    bool ConfigureBoards() override
    {
        // Board i gets capture buffer i. The first failure ends the loop, leaving the boards after
        // it unconfigured.
        for (std::size_t i = 0; i < m_boards.size(); ++i) {
            if (!m_boards[i]->ConfigureAcquisition(Buffer(i)))
                return false;
        }
        return true;
    }
    bool PrepareCapture() override
    {
        for (auto& board : m_boards) {
            if (!board->PrepareCapture())
                return false;
        }
        return true;
    }
    bool StartCapture() override { return !m_boards.empty() && m_boards.front()->StartCapture(); }
    bool IsTriggered() override { return !m_boards.empty() && m_boards.front()->IsTriggered(); }
    bool IsBusy() override { return !m_boards.empty() && m_boards.front()->IsBusy(); }
    bool PostTransfers() override
    {
        // Starts polling at the first board again, even if the previous round was given up
        // halfway.
        m_pollIndex = 0;
        for (std::size_t i = 1; i < m_boards.size(); ++i) {
            if (!m_boards[i]->PostTransfer(Buffer(i)))
                return false;
        }
        // Reached only once the other boards have accepted their transfers; with no boards at all,
        // posting succeeds.
        return m_boards.empty() || m_boards.front()->PostTransfer(Buffer(0));
    }
    bool AllTransfersDone() override
    {
        // Resumes at the board that was not done last time. If board 0 is done and board 1 is not,
        // the index stays at 1 and the next call asks board 1 first, without asking board 0 again.
        for (; m_pollIndex < m_boards.size(); ++m_pollIndex) {
            if (!m_boards[m_pollIndex]->IsTransferDone())
                return false;
        }
        // Rewound once all are done, so the next round does not begin past the end and succeed
        // without asking a board.
        m_pollIndex = 0;
        return true;
    }
    bool AnyTransferFailed() override
    {
        for (auto& board : m_boards) {
            if (board->TransferFailed())
                return true;
        }
        return false;
    }
    bool AbortCapture() override { return !m_boards.empty() && m_boards.front()->AbortCapture(); }
    bool RequestAbort() override
    {
        for (auto& board : m_boards) {
            if (!board->RequestAbort())
                return false;
        }
        return true;
    }
    bool FinishCapture(bool flag) override
    {
        // FinishCapture stands left of the && so that each board is finished even after an earlier
        // one failed; the other way round, the first failure would skip the rest.
        bool ok = true;
        for (auto& board : m_boards)
            ok = board->FinishCapture(flag) && ok;
        return ok;
    }
    bool ResetTransferEvents() override
    {
        for (auto& board : m_boards) {
            if (!board->ResetTransferEvent())
                return false;
        }
        return true;
    }
    bool AnyBoardRequested() override
    {
        for (auto& board : m_boards) {
            if (board->GetSettings().m_applyPending.load())
                return true;
        }
        return false;
    }
    bool AllStreamBuffersEnabled() override { return false; }
    void ComputePixfoldParameters(bool) override {}

private:
    CCaptureBuffer* Buffer(std::size_t i) const
    {
        // Null without an engine, or when the engine has fewer buffers than there are boards.
        return m_engine && i < m_engine->CaptureBuffers.size() ? m_engine->CaptureBuffers[i] : nullptr;
    }

    std::vector<std::unique_ptr<TestBoard>> m_boards;
    int m_ringSize;
    std::size_t m_pollIndex = 0;
    const CStateMachine* m_engine = nullptr;
};

} // namespace korvel::test
