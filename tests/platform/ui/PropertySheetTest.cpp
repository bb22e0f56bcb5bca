/*
 * Pins down which notifications a property sheet sends its pages, and in what order, as a wizard
 * and as a tabbed sheet. Each page writes its events to a shared log, and the tests compare that
 * log after every simulated click. The clicks sit in callbacks queued with ScriptedPrompts, which
 * run while DoModal() has the sheet open, so a callback must be queued before DoModal() is called.
 * Further tests cover page ownership, the wizard header and Finish button, and a button added by
 * the caller.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/DataExchange.h"
#include "tests/support/ScriptedPrompts.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <gtest/gtest.h>

using namespace platform;
using korvel::test::ScriptedPrompts;

namespace {

constexpr int IDC_VALUE = 1000;

// Records every notification as "<page>:<event>" and answers as told.
class Page : public PropertyPage
{
public:
    // The log is held by reference and must outlive the page.
    Page(int templateId, std::vector<std::string>& log) : PropertyPage(templateId), m_log(log)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(Add<QLineEdit>(IDC_VALUE));
    }

    // The comma operator logs first and then returns the base result, so a call that ends in a
    // refusal still leaves its entry.
    bool OnInitDialog() override { return Note("init"), PropertyPage::OnInitDialog(); }
    // The base class runs even when acceptActive is false; the false result then makes the wizard
    // pass over this page.
    bool OnSetActive() override { return Note("set"), PropertyPage::OnSetActive() && acceptActive; }
    bool OnKillActive() override { return Note("kill"), PropertyPage::OnKillActive(); }
    bool OnApply() override { return Note("apply"), PropertyPage::OnApply(); }
    void OnReset() override { Note("reset"); }
    bool OnQueryCancel() override { return Note("query"), allowCancel; }
    int OnWizardNext() override { return Note("next"), nextAnswer; }
    int OnWizardBack() override { return Note("back"), 0; }
    bool OnWizardFinish() override { return Note("finish"), true; }
    void DoDataExchange(DataExchange& dx) override
    {
        // The text has to reach value before the range check can judge it.
        DDX_Text(dx, IDC_VALUE, value);
        DDV_MinMaxInt(dx, value, 0, 9);
    }

    int32_t value = 1;
    bool acceptActive = true;
    bool allowCancel = true;
    // 0 lets the wizard move on to the following page.
    int nextAnswer = 0;

private:
    void Note(const char* what) { m_log.push_back(std::to_string(TemplateId()) + ":" + what); }
    std::vector<std::string>& m_log;
};

struct Fixture
{
    // Members are built in this order and destroyed in reverse: the log exists before the pages
    // that refer to it, and the sheet goes before the pages it points to.
    std::vector<std::string> log;
    Page a{10, log}, b{20, log}, c{30, log};
    PropertySheet sheet{"Sheet"};
    Fixture()
    {
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
    }
    // Empties the log as it returns it, so each expectation covers just the events since the
    // previous Take().
    std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

} // namespace

TEST(PropertySheet, WizardRunsThePagesInOrder)
{
    Fixture f;
    f.sheet.SetWizardMode();
    f.b.acceptActive = false; // skipped going forward and back
    ScriptedPrompts prompts;
    prompts.Dialog(0, [&](Dialog& d) {
        auto& sheet = static_cast<PropertySheet&>(d);
        EXPECT_EQ(f.Take(), (Log{"10:init", "10:set"}));
        EXPECT_FALSE(sheet.Item(IDOK)->isVisibleTo(&sheet));
        EXPECT_TRUE(sheet.Item(ID_WIZNEXT)->isVisibleTo(&sheet));
        sheet.Click(ID_WIZNEXT);
        // Page 20 is initialised and asked to activate, refuses, and the wizard goes on to page
        // 30. Having never become active, page 20 gets no kill.
        EXPECT_EQ(f.Take(), (Log{"10:next", "10:kill", "20:init", "20:set", "30:init", "30:set"}));
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        // Without SetHasFinish(), the Finish flag shows Finish in place of Next.
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        EXPECT_FALSE(sheet.Item(ID_WIZNEXT)->isVisibleTo(&sheet));
        EXPECT_TRUE(sheet.Item(ID_WIZFINISH)->isVisibleTo(&sheet));

        sheet.Click(ID_WIZBACK);
        // No init entries on the way back: a page is initialised once, at its first activation,
        // while set comes at every attempt.
        EXPECT_EQ(f.Take(), (Log{"30:back", "30:kill", "20:set", "10:set"}));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);

        // A refused value keeps the page.
        prompts.Answer(IDOK, "between 0 and 9");
        // 12 is outside 0 to 9, so the kill is logged but no set follows. The answer to the
        // message is queued first because the box opens inside Click().
        f.a.Control<QLineEdit>(IDC_VALUE)->setText("12");
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(f.Take(), (Log{"10:next", "10:kill"}));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(f.a.focusWidget(), f.a.Item(IDC_VALUE));

        // -1 stays; a template id jumps.
        f.a.Control<QLineEdit>(IDC_VALUE)->setText("4");
        // OnWizardNext() is asked before the page is killed, so staying with -1 leaves no kill and
        // stores no value.
        f.a.nextAnswer = -1;
        sheet.Click(ID_WIZNEXT);
        EXPECT_EQ(f.Take(), (Log{"10:next"}));
        f.a.nextAnswer = 30;
        sheet.Click(ID_WIZNEXT);
        // The jump from 10 to 30 does not touch page 20, which would otherwise have logged a set.
        EXPECT_EQ(f.Take(), (Log{"10:next", "10:kill", "30:set"}));

        f.c.Control<QLineEdit>(IDC_VALUE)->setText("7");
        sheet.Click(ID_WIZFINISH);
        // The kill comes first because it is what stores the 7 before OnWizardFinish() runs.
        EXPECT_EQ(f.Take(), (Log{"30:kill", "30:finish"}));
    });
    EXPECT_EQ(f.sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(f.a.value, 4);
    EXPECT_EQ(f.c.value, 7);
}

// The two queued callbacks serve the two DoModal() calls in turn: the first run ends with OK, the
// second with Cancel.
TEST(PropertySheet, TabsApplyOkAndCancel)
{
    Fixture f;
    ScriptedPrompts prompts;
    prompts
        .Dialog(0,
                [&](Dialog& d) {
                    auto& sheet = static_cast<PropertySheet&>(d);
                    EXPECT_EQ(f.Take(), (Log{"10:init", "10:set"}));
                    EXPECT_FALSE(sheet.Item(ID_APPLY_NOW)->isEnabled());
                    sheet.findChild<QTabBar*>()->setCurrentIndex(1); // the user clicks the tab
                    EXPECT_EQ(f.Take(), (Log{"10:kill", "20:init", "20:set"}));
                    f.b.Control<QLineEdit>(IDC_VALUE)->setText("5");
                    f.b.SetModified();
                    EXPECT_TRUE(sheet.Item(ID_APPLY_NOW)->isEnabled());
                    sheet.Click(ID_APPLY_NOW);
                    // Every page shown so far applies; the active one is activated again.
                    EXPECT_EQ(f.Take(), (Log{"20:kill", "10:apply", "20:apply", "20:set"}));
                    // Page 30 was not opened, so it got no apply. A successful Apply also clears
                    // the modified mark and disables the button again.
                    EXPECT_FALSE(sheet.Item(ID_APPLY_NOW)->isEnabled());
                    EXPECT_EQ(f.b.value, 5);

                    // A bad value on the active page keeps the tab where it is.
                    prompts.Answer(IDOK, "between 0 and 9");
                    f.b.Control<QLineEdit>(IDC_VALUE)->setText("-3");
                    sheet.findChild<QTabBar*>()->setCurrentIndex(2);
                    EXPECT_EQ(f.Take(), (Log{"20:kill"}));
                    // QTabBar changes its index before it signals the change, so the sheet has to
                    // set it back to 1 after the refusal.
                    EXPECT_EQ(sheet.findChild<QTabBar*>()->currentIndex(), 1);
                    f.b.Control<QLineEdit>(IDC_VALUE)->setText("6");
                    sheet.Click(IDOK);
                    // OK goes through the same steps as Apply, but without the final set, since
                    // the sheet closes.
                    EXPECT_EQ(f.Take(), (Log{"20:kill", "10:apply", "20:apply"}));
                })
        .Dialog(0, [&](Dialog& d) {
            auto& sheet = static_cast<PropertySheet&>(d);
            // Drops the entries from reopening the sheet, leaving only what Cancel causes.
            f.Take();
            f.a.allowCancel = false;
            sheet.Click(IDCANCEL);
            EXPECT_EQ(f.Take(), (Log{"10:query"}));
            EXPECT_TRUE(sheet.IsOpen());
            f.a.allowCancel = true;
            sheet.Click(IDCANCEL);
            // Reset follows only once the query allows it. Page 20, shown in the first run but not
            // in this one, gets none.
            EXPECT_EQ(f.Take(), (Log{"10:query", "10:reset"}));
        });
    EXPECT_EQ(f.sheet.DoModal(), IDOK);
    EXPECT_EQ(f.b.value, 6);
    EXPECT_EQ(f.sheet.DoModal(), IDCANCEL);
}

TEST(PropertySheet, PagesOwnedElsewhereOutliveTheSheet)
{
    std::vector<std::string> log;
    Page page{10, log};
    {
        PropertySheet sheet{"Sheet"};
        sheet.AddPage(&page);
        EXPECT_EQ(page.Sheet(), &sheet);
    }
    EXPECT_EQ(page.Sheet(), nullptr);
    // Qt deletes a widget's children with it. This page is a local variable, so the sheet must
    // release it before going, or it would be destroyed twice.
    EXPECT_EQ(page.parent(), nullptr);
}

TEST(PropertySheet, WizardHeaderWatermarkAndFinishBesideNext)
{
    Fixture f;
    f.a.SetHideHeader(true);
    f.b.SetHeader("Title B", "Subtitle B");
    f.c.SetHideHeader(true);
    QPixmap mark(8, 8);
    f.sheet.SetWizard97(mark, mark);
    // From here on Finish has its own place beside Next instead of replacing it; the button flags
    // decide whether it is enabled.
    f.sheet.SetHasFinish();
    ScriptedPrompts prompts;
    prompts.Dialog(0, [&](Dialog& d) {
        auto& sheet = static_cast<PropertySheet&>(d);
        // The first page hides the header and shows the watermark.
        EXPECT_FALSE(sheet.HeaderShown());
        EXPECT_TRUE(sheet.WatermarkShown());
        sheet.SetWizardButtons(PSWIZB_NEXT | PSWIZB_DISABLEDFINISH);
        EXPECT_TRUE(sheet.Item(ID_WIZNEXT)->isVisibleTo(&sheet));
        EXPECT_TRUE(sheet.Item(ID_WIZFINISH)->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.Item(ID_WIZFINISH)->isEnabled());
        EXPECT_FALSE(sheet.Item(ID_HELP)->isVisibleTo(&sheet));

        sheet.Click(ID_WIZNEXT);
        EXPECT_TRUE(sheet.HeaderShown());
        EXPECT_FALSE(sheet.WatermarkShown());
        EXPECT_EQ(sheet.HeaderTitleText(), "Title B");
        EXPECT_EQ(sheet.HeaderSubtitleText(), "Subtitle B");
        // Finish stays beside Next and follows its flag.
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH);
        EXPECT_TRUE(sheet.Item(ID_WIZNEXT)->isVisibleTo(&sheet));
        EXPECT_TRUE(sheet.Item(ID_WIZFINISH)->isEnabled());
        // With no Finish flag at all the button stays visible but disabled.
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        EXPECT_TRUE(sheet.Item(ID_WIZFINISH)->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.Item(ID_WIZFINISH)->isEnabled());

        sheet.Click(ID_WIZNEXT);
        EXPECT_FALSE(sheet.HeaderShown());
        EXPECT_TRUE(sheet.WatermarkShown());
        sheet.Click(ID_WIZFINISH);
    });
    EXPECT_EQ(f.sheet.DoModal(), ID_WIZFINISH);
}

TEST(PropertySheet, CallerButtonStandsLeftOfBackWithItsSize)
{
    struct Sheet : PropertySheet
    {
        using PropertySheet::PropertySheet;
        bool OnCommand(int id) override
        {
            // Returning true marks the command as handled; other ids go on to the base class.
            if (id == 1848)
                return ++reports, true;
            return PropertySheet::OnCommand(id);
        }
        int reports = 0;
    };
    std::vector<std::string> log;
    Page a{10, log};
    Sheet sheet{"Wizard"};
    sheet.AddPage(&a);
    sheet.SetWizardMode();
    QPushButton* report = sheet.AddCallerButton(1848, "Report...");
    // A sheet has one caller button: the second call returns the first, which keeps its id 1848
    // and its text.
    EXPECT_EQ(sheet.AddCallerButton(1849, "Other"), report);
    ScriptedPrompts prompts;
    prompts.Dialog(0, [&](Dialog& d) {
        auto& s = static_cast<Sheet&>(d);
        QWidget* back = s.Item(ID_WIZBACK);
        EXPECT_EQ(s.Item(1848), report);
        EXPECT_FALSE(report->isVisibleTo(&s));
        report->show();
        // show() only schedules a new layout; activating it now makes the geometry below current.
        s.layout()->activate();
        EXPECT_EQ(report->text(), "Report...");
        EXPECT_EQ(report->size(), back->size());
        // QRect::right() is the last column inside the rectangle, hence the extra 1: with right()
        // at 89 and Back starting at 100, the gap is 100 - 89 - 1 = 10.
        EXPECT_EQ(back->geometry().left() - report->geometry().right() - 1, 10);
        s.Click(1848);
        EXPECT_EQ(s.reports, 1);
        s.Click(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}
