#include "platform/ui/PromptScript.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Prompts.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using namespace platform;

// Installs a script for one test and puts the test's own handler back afterwards.
class PromptScriptTest : public ::testing::Test
{
protected:
    void Use(const std::string& text)
    {
        std::string error;
        ASSERT_TRUE(script.Parse(text, error)) << error;
        m_previous = SetPromptHandler(&script);
    }
    ~PromptScriptTest() override
    {
        if (m_previous)
            SetPromptHandler(m_previous);
    }

    PromptScript script;

private:
    PromptHandler* m_previous = nullptr;
};

class NameDlg : public Dialog
{
public:
    NameDlg() : Dialog(901)
    {
        auto* top = new QVBoxLayout(this);
        top->addWidget(Add<QLineEdit>(1001));
        top->addLayout(ButtonRow({IDOK, IDCANCEL}));
    }
    void OnOK() override
    {
        name = ItemText(1001);
        EndDialog(IDOK);
    }
    std::string name;
};

TEST_F(PromptScriptTest, AnswersInOrderAndEscapesWhatItDoesNotExpect)
{
    Use("# start-up\n"
        "message 6 at least one\r\n"
        "\n"
        "dialog 901 text:1001=Korvel click:1\n"
        "open /data/capture.kvb\n"
        "folder\n");
    EXPECT_EQ(AfxMessageBox("The board simulator is enabled but  at least one board", MB_YESNO), IDYES);

    // A box the script does not expect gets the answer of Esc; the script stays where it was.
    EXPECT_EQ(AfxMessageBox("Saved.", MB_OK), IDOK);
    EXPECT_EQ(AfxMessageBox("Overwrite?", MB_YESNO), IDNO);
    EXPECT_EQ(AfxMessageBox("Retry?", MB_RETRYCANCEL), IDCANCEL);

    NameDlg dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "Korvel");

    EXPECT_EQ(GetOpenFilePath(nullptr, "Open", "", ""), std::optional<std::string>("/data/capture.kvb"));
    Prompt folder;
    folder.kind = PromptKind::Folder;
    EXPECT_EQ(Ask(folder).result, IDCANCEL); // a chooser step without a path cancels
    EXPECT_TRUE(script.Done());

    // Nothing left: every further prompt is unexpected.
    NameDlg again;
    EXPECT_EQ(again.DoModal(), IDCANCEL);
}

TEST_F(PromptScriptTest, DialogLeftOpenIsCancelledAndOtherDialogsAreNotDriven)
{
    Use("dialog 901 text:1001=never\n"
        "dialog 902 click:1\n");
    NameDlg first;
    EXPECT_EQ(first.DoModal(), IDCANCEL); // its steps did not close it
    EXPECT_EQ(first.name, "");
    NameDlg wrong; // the script waits for 902
    EXPECT_EQ(wrong.DoModal(), IDCANCEL);
    EXPECT_FALSE(script.Done());
}

TEST(PromptScriptParseTest, RejectsWhatItCannotRead)
{
    PromptScript script;
    std::string error;
    EXPECT_FALSE(script.Parse("message yes\n", error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(script.Parse("dialog 210 press:1\n", error));
    EXPECT_NE(error.find("press:1"), std::string::npos);
    EXPECT_FALSE(script.Parse("\nbeep\n", error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    EXPECT_FALSE(script.Load("/no/such/script", error));
}

} // namespace
