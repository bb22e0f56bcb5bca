/*
 * Checks the relay dialog: editing a 16-bit mask through text or check boxes, keeping it in the
 * registry, sending it to a board and running the toggle test. Apply takes one of two routes
 * chosen by the board type, a single parameter call or a series of register writes. Timed tests
 * replace the tick and sleep sources with a local counter, so waits pass at once; those sources
 * must be reset before the test returns, because they refer to its local variables.
 */
#include "tools/diag/ui/RelayDlg.h"

#include "core/ui/ProgressWnd.h"
#include "platform/Format.h"
#include "platform/RegistryStore.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

using namespace korvel::test;

namespace {

using X = CRelayDlg;

class RelayTool : public DiagToolFixture
{
protected:
    explicit RelayTool(bool simulated = false, std::uint32_t boardType = 13) : DiagToolFixture(simulated, boardType) {}
    void Open()
    {
        tool = std::make_unique<X>();
        tool->InitDialog();
        tool->show();
    }
    void Set(int id, const std::string& text) { tool->Control<QLineEdit>(id)->setText(QString::fromStdString(text)); }
    bool Checked(int bit) const { return tool->Control<QCheckBox>(X::Box(bit))->isChecked(); }
    bool ApplyEnabled() const { return tool->Item(X::IDC_APPLY)->isEnabled(); }
    std::uint64_t Handle() const { return reinterpret_cast<std::uintptr_t>(StandInDriver::BoardHandle(1)); }

    // Declared before the dialog, so it is destroyed after it.
    platform::RegistryStore registry;
    std::unique_ptr<X> tool;
};

class RelayToolSimulated : public RelayTool
{
protected:
    RelayToolSimulated() : RelayTool(true) {}
};

} // namespace

TEST_F(RelayTool, StoredValuesMaskEditingAndBoardRange)
{
    registry.SetDword(X::kRegistryKey, "RelayMask", 0x00FF);
    registry.SetDword(X::kRegistryKey, "Delay_ms", 7);
    Open();
    EXPECT_EQ(tool->ItemText(X::IDC_MASK), "00FF");
    EXPECT_EQ(tool->ItemText(X::IDC_DELAY), "7");
    // Inversion stays within 16 bits: 00FF becomes FF00, so boxes 8 to 15 are checked and the
    // lower eight are not.
    tool->Click(X::IDC_INVERT);
    EXPECT_EQ(tool->Mask(), 0xFF00u);
    EXPECT_EQ(tool->ItemText(X::IDC_MASK), "FF00");
    for (int bit = 0; bit < 16; ++bit)
        EXPECT_EQ(Checked(bit), bit >= 8) << bit;
    tool->Click(X::Box(0));
    EXPECT_EQ(tool->ItemText(X::IDC_MASK), "FF01");
    Set(X::IDC_MASK, "1234");
    EXPECT_EQ(tool->Mask(), 0x1234u);
    // 0x1234 ends in binary 0100, so box 2 has to follow the typed text.
    EXPECT_TRUE(Checked(2));
    // Loading and editing the mask never reach the driver.
    EXPECT_TRUE(script().callLog.empty());

    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Please enter an integer between 1 and 2");
    // The prompt appears on the edit itself, without a button click, and the board number stays at
    // 1.
    Set(X::IDC_BOARD, "0");
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(tool->BoardId, 1);
    EXPECT_EQ(tool->focusWidget(), tool->Item(X::IDC_BOARD));

    tool->Create();
    Set(X::IDC_MASK, "1234");
    // Leaving through Cancel still keeps the edits: the registry moves from 0x00FF to 0x1234, and
    // the untouched delay stays 7.
    tool->Click(platform::IDCANCEL);
    EXPECT_EQ(registry.GetDword(X::kRegistryKey, "RelayMask"), 0x1234u);
    EXPECT_EQ(registry.GetDword(X::kRegistryKey, "Delay_ms"), 7u);
}

TEST_F(RelayToolSimulated, ApplyDisablesItselfWithoutADriverCall)
{
    Open();
    EXPECT_TRUE(ApplyEnabled());
    tool->Click(X::IDC_APPLY);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(script().callLog.empty());
}

TEST_F(RelayTool, ParameterKindsTakeTheMaskInOneCall)
{
    script().boardTypes[1] = 30;
    Open();
    Set(X::IDC_MASK, "8001");
    tool->Click(X::IDC_APPLY);
    // 0x8001, relays 0 and 15, goes out whole as the last argument of a single call.
    EXPECT_EQ(Calls("KorvelSetParameterUL"), (std::vector<std::vector<std::uint64_t>>{{Handle(), 0, 0x10000028, 0x8001}}));
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(Writes().empty());

    script().entries["KorvelSetParameterUL"].code = 513;
    Set(X::IDC_MASK, "0001");
    log.Clear();
    tool->Click(X::IDC_APPLY);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("[1239] KorvelSetParameterUL (", 0), 0u) << log.Lines()[0];
    // Apply greys out only after success; after a failed call it stays enabled so that the same
    // mask can be sent again.
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(RelayTool, SerialKindsUseRegisterSixteenAndAHeldBusyBitTimesOut)
{
    script().boardTypes[1] = 26;
    Open();
    Set(X::IDC_MASK, "8001");
    tool->Click(X::IDC_APPLY);
    // This board type is served by register writes alone, and the parameter call is not used.
    EXPECT_EQ(Writes().size(), 52u);
    EXPECT_TRUE(Calls("KorvelSetParameterUL").empty());
    EXPECT_FALSE(ApplyEnabled());

    std::uint32_t now = 5000;
    platform::SetTickSource([&] { return now; });
    // Each sleep moves the clock forward by its own length, so the one-second timeout is reached
    // without real waiting.
    platform::SetSleepSource([&](std::uint32_t ms) { now += ms; });
    // Bit 31 stays set for good, so the wait for it to clear can end only by timing out.
    script().registers[{1, 16}] = 1u << 31;
    Set(X::IDC_MASK, "0002");
    log.Clear();
    tool->Click(X::IDC_APPLY);
    // The sources are reset before the checks; they capture the local clock by reference.
    platform::ResetTickSource();
    platform::SetSleepSource({});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[643] SERDES timeout after 1000 ms"});
    EXPECT_GE(now - 5000, 1000u);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(RelayToolSimulated, TheTestTogglesEveryRelayBackToTheStartAndCancelStopsIt)
{
    std::uint32_t now = 0;
    int toggles = 0;
    platform::SetTickSource([&] { return now; });
    platform::SetSleepSource([&](std::uint32_t ms) { now += ms; });
    tool = std::make_unique<X>();
    tool->Create();
    Set(X::IDC_DELAY, "1");
    Set(X::IDC_MASK, "A5A5");
    // Connected after the mask is set, so only toggles made by the test run are counted.
    QObject::connect(tool->Control<QCheckBox>(X::Box(0)), &QCheckBox::toggled, [&] { ++toggles; });
    tool->Click(X::IDC_RUN);
    // 50 is even, so each relay ends where it began and the mask is A5A5 again.
    EXPECT_EQ(tool->Mask(), 0xA5A5u);
    EXPECT_EQ(toggles, 50); // each of the 16 relays 50 times: 800 toggles
    EXPECT_EQ(tool->Progress(), nullptr);

    // Cancelled from the first wait: one toggle at most, then the test stops.
    toggles = 0;
    // Cancel is pressed from inside the wait, while the click handler for Run is still on the
    // stack.
    platform::SetSleepSource([&](std::uint32_t ms) {
        now += ms;
        if (CProgressWnd* progress = tool->Progress())
            progress->OnCancel();
    });
    tool->Click(X::IDC_RUN);
    // The bound leaves room for one toggle and its return.
    EXPECT_LE(toggles, 2);
    EXPECT_EQ(tool->Progress(), nullptr);
    platform::ResetTickSource();
    platform::SetSleepSource({});
}

TEST_F(RelayToolSimulated, ClosingDuringTheTestEndsItAndTheToolGoesAfterItsHandler)
{
    std::uint32_t now = 0;
    platform::SetTickSource([&] { return now; });
    // The dialog is not owned by a smart pointer because it deletes itself once closed; the
    // QPointer turns null when that happens.
    QPointer<X> window = new X;
    window->Create();
    window->Control<QLineEdit>(X::IDC_DELAY)->setText("1");
    int sleeps = 0;
    platform::SetSleepSource([&](std::uint32_t ms) {
        now += ms;
        if (++sleeps == 3 && window)
            window->Close(platform::IDCANCEL); // as a reopen of the system does
    });
    window->Click(X::IDC_RUN);
    // The third wait closes the dialog, and the run must end soon after instead of going through
    // its 800 toggles.
    EXPECT_LT(sleeps, 10);
    ASSERT_FALSE(window.isNull()); // still there while its handler ran
    EXPECT_FALSE(window->IsOpen());
    // Deferred deletion needs this explicit delivery; until then the object stays alive, so the
    // handler could return safely into it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    platform::ResetTickSource();
    platform::SetSleepSource({});
}

TEST_F(RelayTool, RegistryFailuresAreLoggedAndTheToolStillCloses)
{
    ExpectRegistryFailures(X::kRegistryKey, "[735] RegCreateKeyEx failed -- ", "[736] RegSetValueEx failed -- ", [&] {
        Open();
        tool->Create();
        // Drops what opening logged, leaving only the lines written while the dialog closes.
        log.Clear();
        tool->Click(platform::IDCANCEL);
        EXPECT_FALSE(tool->IsOpen());
    });
}
