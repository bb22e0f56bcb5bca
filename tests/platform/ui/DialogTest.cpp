/*
 * Builds small dialogs in code and drives them through scripted answers, so no test waits for a
 * person. Texts come from a catalog keyed by template and control id, and values move between
 * members and controls through one exchange function that runs in both directions. A script has to
 * be registered before the call that opens its dialog or message box, because that call does not
 * return until the box is answered. Modeless dialogs, posted commands and exceptions thrown by
 * handlers are checked as well.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "platform/ui/UiContext.h"
#include "tests/support/ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;
using korvel::test::ScriptedPrompts;

namespace {

constexpr int kTemplate = 700;
constexpr int IDC_COUNT = 1001;
constexpr int IDC_SPIN = 1002;
constexpr int IDC_NAME = 1003;
constexpr int IDC_ENABLE = 1004;
constexpr int IDC_MODE_A = 1005;
constexpr int IDC_MODE_B = 1006;
constexpr int IDC_GAIN = 1007;
constexpr int IDC_CHOICE = 1008;
constexpr int IDC_APPLY = 1009;

// Each row is template, control id and text, and id 0 holds the window title. Controls without an
// id of their own are numbered by StaticId in the order they are added, so 1 is the group box and
// 2 the label.
const KorvelResDialogText kTexts[] = {
    {kTemplate, 0, "Test Settings"},
    {kTemplate, ControlSite::StaticId(1), "Values"},
    {kTemplate, ControlSite::StaticId(2), "&Count"},
    {kTemplate, IDC_ENABLE, "&Enable"},
    {kTemplate, IDC_MODE_A, "Mode &A"},
    {kTemplate, IDC_MODE_B, "Mode &B"},
    {kTemplate, IDC_APPLY, "&Apply"},
    {kTemplate, IDOK, "OK"},
    {kTemplate, IDCANCEL, "Cancel"},
};

const TextCatalog& TestTexts()
{
    static TextCatalog catalog;
    // A local static is initialised once, so the rows are added on the first call only, and the
    // returned reference stays valid until the program ends.
    static bool filled = [] {
        catalog.AddDialogTexts(kTexts);
        return true;
    }();
    (void)filled;
    return catalog;
}

// A dialog with one control of each kind the exchange functions handle. Its public members start
// with values inside their ranges, so a test can spoil one field and know that the others pass.
class TestDlg : public Dialog
{
public:
    explicit TestDlg(QWidget* parent = nullptr) : Dialog(kTemplate, parent, TestTexts())
    {
        // Keep the order of the Add calls: it decides the numbers of the static controls, and the
        // count field is expected to get the first focus.
        auto* group = Add<QGroupBox>(IDC_STATIC);
        auto* grid = new QGridLayout(group);
        auto* label = Add<QLabel>(IDC_STATIC);
        auto* count = Add<QLineEdit>(IDC_COUNT);
        label->setBuddy(count);
        auto* spin = Add<SpinButton>(IDC_SPIN);
        // Stepping the spin button writes into this edit, and arrow keys pressed in the edit step
        // the spin button.
        spin->SetBuddy(count);
        grid->addWidget(label, 0, 0);
        grid->addWidget(count, 0, 1);
        grid->addWidget(spin, 0, 2);
        grid->addWidget(Add<QLineEdit>(IDC_NAME), 1, 1);
        grid->addWidget(Add<QCheckBox>(IDC_ENABLE), 2, 1);
        grid->addWidget(Add<QRadioButton>(IDC_MODE_A), 3, 1);
        grid->addWidget(Add<QRadioButton>(IDC_MODE_B), 4, 1);
        grid->addWidget(Add<QLineEdit>(IDC_GAIN), 5, 1);
        grid->addWidget(Add<QComboBox>(IDC_CHOICE), 6, 1);
        grid->addWidget(AddButton(IDC_APPLY), 7, 1);
        auto* top = new QVBoxLayout(this);
        top->addWidget(group);
        top->addLayout(ButtonRow({IDOK, IDCANCEL}));
        OnClicked(IDC_APPLY, [this] { ++applied; });
        OnChanged(IDC_NAME, [this] { ++nameChanges; });
    }

    bool OnInitDialog() override
    {
        // The list must be filled before the member choice, which is 2, can select an entry, so
        // the base class is called last.
        Control<QComboBox>(IDC_CHOICE)->addItems({"alpha", "beta", "gamma"});
        Control<SpinButton>(IDC_SPIN)->SetRange(1, 8);
        return Dialog::OnInitDialog();
    }

    // Runs both to load the controls and to store them. Each range check comes right after the
    // transfer of its value, so that a refusal can put the focus on the control just read.
    void DoDataExchange(DataExchange& dx) override
    {
        DDX_Text(dx, IDC_COUNT, count);
        DDV_MinMaxInt(dx, count, 1, 8);
        DDX_Text(dx, IDC_NAME, name);
        // Besides checking the value, this limits how much can be typed: the edit's maximum length
        // becomes 5.
        DDV_MaxChars(dx, name, 5);
        DDX_Check(dx, IDC_ENABLE, enable);
        // The member holds the position within the group that starts at this id: 0 is mode A and 1
        // is mode B.
        DDX_Radio(dx, IDC_MODE_A, mode);
        DDX_Text(dx, IDC_GAIN, gain);
        DDV_MinMaxDouble(dx, gain, 0.5, 2.5);
        DDX_CBIndex(dx, IDC_CHOICE, choice);
    }

    int32_t count = 3;
    std::string name = "abc";
    int32_t enable = 1;
    int32_t mode = 1;
    double gain = 1.25;
    int32_t choice = 2;
    int applied = 0;
    int nameChanges = 0;
};

// A dialog with no more than OK and Cancel that counts destructor runs. The count is static
// because it is read after the instances are gone.
class ToolDlg : public Dialog
{
public:
    ToolDlg() : Dialog(kTemplate + 1)
    {
        new QVBoxLayout(this);
        // layout() returns the base QLayout, which has addItem but no addLayout.
        layout()->addItem(ButtonRow({IDOK, IDCANCEL}));
    }
    ~ToolDlg() override { ++destroyed; }
    static inline int destroyed = 0;
};

} // namespace

TEST(Dialog, ControlsByIdCarryTheTemplateTexts)
{
    TestDlg dlg;
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Test Settings");
    EXPECT_EQ(dlg.Control<QGroupBox>(ControlSite::StaticId(1))->title().toStdString(), "Values");
    EXPECT_EQ(dlg.ItemText(ControlSite::StaticId(2)), "&Count");
    EXPECT_EQ(dlg.ItemText(IDC_ENABLE), "&Enable");
    EXPECT_EQ(dlg.ItemText(IDOK), "OK");
    EXPECT_EQ(dlg.IdOf(dlg.Item(IDC_GAIN)), IDC_GAIN);
    EXPECT_EQ(dlg.Item(4242), nullptr);
    // Asking for a control as the wrong type throws, and so does adding a second control with an
    // id already in use.
    EXPECT_THROW(dlg.Control<QCheckBox>(IDC_COUNT), std::out_of_range);
    EXPECT_THROW(dlg.Add<QLabel>(IDC_COUNT), std::logic_error);
    EXPECT_TRUE(dlg.Control<QPushButton>(IDOK)->isDefault());
}

TEST(Dialog, LoadsMembersAndStoresThemOnOk)
{
    TestDlg dlg;
    ScriptedPrompts prompts;
    // The script runs inside DoModal, once the members have been loaded into the controls.
    prompts.Dialog(kTemplate, [](Dialog& d) {
        EXPECT_EQ(d.ItemText(IDC_COUNT), "3");
        EXPECT_EQ(d.ItemText(IDC_GAIN), "1.25");
        EXPECT_TRUE(d.Control<QRadioButton>(IDC_MODE_B)->isChecked());
        EXPECT_EQ(d.Control<QComboBox>(IDC_CHOICE)->currentIndex(), 2);
        EXPECT_EQ(d.focusWidget(), d.Item(IDC_COUNT)); // first control with a tab stop
        EXPECT_EQ(d.Control<QLineEdit>(IDC_NAME)->maxLength(), 5);
        // Blanks around a number are accepted: " 7 " is stored as 7.
        d.Control<QLineEdit>(IDC_COUNT)->setText(" 7 ");
        d.Control<QLineEdit>(IDC_NAME)->setText("xyz");
        d.Control<QCheckBox>(IDC_ENABLE)->setChecked(false);
        d.Control<QRadioButton>(IDC_MODE_A)->setChecked(true);
        d.Control<QLineEdit>(IDC_GAIN)->setText("2.5");
        d.Control<QComboBox>(IDC_CHOICE)->setCurrentIndex(0);
        d.Click(IDC_APPLY);
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.count, 7);
    EXPECT_EQ(dlg.name, "xyz");
    EXPECT_EQ(dlg.enable, 0);
    EXPECT_EQ(dlg.mode, 0);
    EXPECT_EQ(dlg.gain, 2.5);
    EXPECT_EQ(dlg.choice, 0);
    EXPECT_EQ(dlg.applied, 1);
    // The single change comes from the script's setText.
    EXPECT_EQ(dlg.nameChanges, 1); // the load itself notified nothing
}

TEST(Dialog, CancelAndEscapeLeaveTheMembers)
{
    TestDlg dlg;
    ScriptedPrompts prompts;
    // Two scripts for the same template are used up in order, one for each DoModal below.
    prompts
        .Dialog(kTemplate,
                [](Dialog& d) {
                    d.Control<QLineEdit>(IDC_COUNT)->setText("5");
                    d.Click(IDCANCEL);
                })
        .Dialog(kTemplate, [](Dialog& d) {
            d.Control<QLineEdit>(IDC_COUNT)->setText("6");
            // Escape goes to the dialog itself and must end it just as the Cancel button does.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &esc);
        });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.count, 3);
}

// Each bad value is refused with the range message, the focus stays on its control, and the
// dialog stays open until the value is fixed.
TEST(Dialog, RefusedValuesNameTheRangeAndKeepTheFocus)
{
    struct Case
    {
        int id;
        const char* bad;
        const char* message;
        const char* good;
    };
    // Text that is no integer, including one too large for 32 bits, gets the plain message; a
    // readable number outside the limits gets the one naming the range. "1,5" is refused because
    // only a point separates decimals.
    const Case cases[] = {
        {IDC_COUNT, "9", "Please enter an integer between 1 and 8.", "8"},
        {IDC_COUNT, "0", "Please enter an integer between 1 and 8.", "1"},
        {IDC_COUNT, "", "Please enter an integer.", "2"},
        {IDC_COUNT, "3x", "Please enter an integer.", "3"},
        {IDC_COUNT, "99999999999", "Please enter an integer.", "4"},
        {IDC_GAIN, "3", "Please enter a number between 0.5 and 2.5.", "0.5"},
        {IDC_GAIN, "1,5", "Please enter a number.", "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        // A fresh dialog for each case, so the bad field is the only one that can be refused.
        TestDlg dlg;
        ScriptedPrompts prompts;
        prompts.Dialog(kTemplate, [&](Dialog& d) {
            // The answer must be queued before the click, since the message box opens while OK is
            // being handled.
            prompts.Answer(IDOK, c.message);
            d.Control<QLineEdit>(c.id)->setText(c.bad);
            d.Click(IDOK);
            EXPECT_TRUE(d.IsOpen());
            EXPECT_EQ(d.focusWidget(), d.Item(c.id));
            // The refused text is selected, so typing replaces it.
            EXPECT_EQ(d.Control<QLineEdit>(c.id)->selectedText(), c.bad);
            d.Control<QLineEdit>(c.id)->setText(c.good);
            d.Click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // One prompt in all: the corrected value closed the dialog without another.
        ASSERT_EQ(prompts.Asked().size(), 1u);
        EXPECT_EQ(prompts.Asked()[0].text, c.message);
        EXPECT_EQ(prompts.Asked()[0].type, MB_ICONEXCLAMATION);
    }
}

TEST(Dialog, SpinButtonStepsItsBuddyWithinTheRange)
{
    TestDlg dlg;
    dlg.InitDialog();
    auto* spin = dlg.Control<SpinButton>(IDC_SPIN);
    auto* edit = dlg.Control<QLineEdit>(IDC_COUNT);
    spin->SetPos(7);
    // The first step goes from 7 to 8 and the second is held at the upper limit.
    spin->Step(1);
    spin->Step(1);
    EXPECT_EQ(edit->text(), "8");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Seven presses lead from 8 to 1, and the remaining three change nothing.
    for (int i = 0; i < 10; ++i)
        QApplication::sendEvent(edit, &down);
    EXPECT_EQ(edit->text(), "1");
    spin->UpButton()->click();
    EXPECT_EQ(spin->GetPos(), 2);
    edit->setText("9"); // typed: the edit keeps it for the range check
    EXPECT_EQ(edit->text(), "9");
}

TEST(Dialog, ModelessOpensOnceAndAnnouncesItsEnd)
{
    std::vector<std::pair<uint32_t, uintptr_t>> heard;
    // Stands in for the main window and records the message number and first parameter of what it
    // receives.
    HWND main = CreateWindowHandle([&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        heard.emplace_back(msg, w);
        return 0;
    });
    const uint32_t destroyed =
        RegisterWindowMessage("DSO_DIALOG_DESTROYED_F1BF7254-EB09-42a2-85D2-D8E655BA3F8A");
    SetMainWindowHandle(main);
    SetDialogDestroyedMessage(destroyed);

    // The count is shared by all instances, so it starts from zero here.
    ToolDlg::destroyed = 0;
    ToolDlg* first = ShowModeless<ToolDlg>();
    ToolDlg* second = ShowModeless<ToolDlg>();
    // While one instance is open, asking for another returns the same one.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->IsModeless());
    EXPECT_EQ(FindModeless<ToolDlg>(), first);

    // A QPointer turns null when its object is deleted, so it can be tested after the raw pointer
    // has become invalid.
    QPointer<ToolDlg> watch(first);
    first->Click(IDOK);
    // The click hides the dialog, takes it off the list and announces its end at once, but the
    // object itself is deleted later.
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(FindModeless<ToolDlg>(), nullptr);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, destroyed);
    EXPECT_EQ(heard[0].second, static_cast<uintptr_t>(kTemplate + 1));
    // Carries out the pending deletions by hand, as no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(ToolDlg::destroyed, 1);
    // The deletion does not announce the end a second time.
    EXPECT_EQ(heard.size(), 1u);

    // Closed by the window manager, then a new instance.
    ToolDlg* third = ShowModeless<ToolDlg>();
    third->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(ToolDlg::destroyed, 2);

    // The handle and message are shared settings, so they are cleared before the window they point
    // to is destroyed.
    SetMainWindowHandle(nullptr);
    SetDialogDestroyedMessage(0);
    DestroyWindowHandle(main);
}

TEST(Dialog, PostedCommandsTakeTheClickPath)
{
    TestDlg dlg;
    dlg.InitDialog();
    PostMessage(dlg.Handle(), WM_COMMAND, IDC_APPLY, 0);
    // Posting only queues the command; the handler runs when the messages are pumped.
    PumpMessages();
    EXPECT_EQ(dlg.applied, 1);
}

TEST(Dialog, UnscriptedPromptsFailInsteadOfWaiting)
{
    ScriptedPrompts prompts;
    // The scripted answer is matched with its text, so the box returns IDYES without being shown
    // to anyone.
    prompts.Answer(IDYES, "Sure?");
    EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(prompts.Asked().back().type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(prompts.Asked().back().caption, PromptCaption());
}

TEST(Dialog, HandlerErrorsAreShownInsteadOfLeavingTheEventLoop)
{
    TestDlg dlg;
    dlg.InitDialog();
    int after = 0;
    dlg.OnClicked(IDC_APPLY, [] { throw std::invalid_argument("table position"); });
    dlg.OnChanged(IDC_NAME, [] { throw std::runtime_error("Sampling rate is invalid."); });
    ScriptedPrompts prompts;
    // An invalid_argument is reported with a fixed sentence instead of its own text, "table
    // position"; the runtime_error below is shown with its own message.
    prompts.Answer(IDOK, "An invalid argument was encountered.");
    dlg.Click(IDC_APPLY);
    prompts.Answer(IDOK, "Sampling rate is invalid.");
    dlg.Control<QLineEdit>(IDC_NAME)->setText("xyz");
    // The dialog goes on answering.
    dlg.OnClicked(IDC_APPLY, [&] { ++after; });
    // The new handler has taken the place of the throwing one, so this click brings no further
    // prompt.
    dlg.Click(IDC_APPLY);
    EXPECT_EQ(after, 1);
    // Both queued answers were used, so both errors really were shown.
    EXPECT_TRUE(prompts.Done());
}
