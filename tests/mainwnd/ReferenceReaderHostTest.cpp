/*
 * Constructs the main window on the simulated fixture and checks that the reference reader host
 * exists from construction, answers with the master board's own values, reports zero bits once the
 * system is closed, and is gone after the window's destruction.
 */
#include "analysis/IReferenceReaderHost.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "files/ui/ImportDialogHost.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

using ReferenceReaderHostTest = korvel::test::SimulatedMainWindowFixture;

TEST_F(ReferenceReaderHostTest, TheWindowAnswersTheReadersFromTheOpenSystemWhileItLives)
{
    config().ShowDemoDlg = false;
    {
        CKorvelDsoDlg dlg;
        IReferenceReaderHost* host = GetReferenceReaderHost();
        ASSERT_NE(dynamic_cast<CImportDialogHost*>(host), nullptr);
        // The host was already fetched and non-null before this call, so its registration belongs
        // to the constructor and not to InitDialog.
        dlg.InitDialog();
        EXPECT_TRUE(korvel::test::DrainPostedMessages());
        CBoard* master = global.m_boardSystem->GetMasterBoard();
        ASSERT_NE(master, nullptr);
        EXPECT_EQ(host->GetMasterBitsPerSample(), master->GetBitsPerSample());
        EXPECT_EQ(host->GetMasterBytesPerSample(), master->GetBytesPerSample());
        EXPECT_EQ(host->GetMasterMaxSamplesPerChannel(), master->GetMaxSamplesPerChannel());
        // The acquisition settings as they are when a reader asks.
        config().SampleRateHz = 12.5e6;
        EXPECT_EQ(host->GetCurrentSampleRate(), 12.5e6);
        // A system closed under the window leaves nothing to report.
        global.m_boardSystem->Close();
        EXPECT_EQ(host->GetMasterBitsPerSample(), 0);
        dlg.OnExit();
    }
    // The closing brace above has destroyed dlg, which is what makes a null pointer the expected
    // answer.
    EXPECT_EQ(GetReferenceReaderHost(), nullptr);
}

} // namespace
