/*
 * Exercises a hexadecimal edit field, a floating-point spin button and a window's resize gripper
 * with simulated keys, clicks and drags. The edit filters what is entered and converts between
 * text and a 32-bit value. The spin button keeps its position as a whole number of steps above the
 * minimum and writes the resulting value into its buddy field. The gripper places itself by its
 * parent's size and passes a drag on to that window.
 */
#include "core/ui/FpSpinButtonCtrl.h"
#include "core/ui/GripperCtrl.h"
#include "core/ui/HexEdit.h"

#include "tests/support/WidgetInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

constexpr int kId = 1300;

class TestHexEdit : public CHexEdit
{
public:
    using CHexEdit::CHexEdit;
    // Refused keys are counted here instead of sounding.
    int beeps = 0;

protected:
    void Beep() override { ++beeps; }
};

void TypeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        // The key code is that of the capital letter while the text keeps its case, so it is left
        // to the edit to turn "a" into "A".
        Type(w, c.toUpper().unicode(), QString(c));
    }
}

QToolButton* Arrow(CFpSpinButtonCtrl& spin, Qt::ArrowType type)
{
    for (QToolButton* b : spin.findChildren<QToolButton*>()) {
        if (b->arrowType() == type) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

TEST(HexEdit, TakesOnlyHexDigitsUpToItsWidth)
{
    TestHexEdit edit(kId);
    // "g" and "-" are refused with one beep each; the valid digits around them still get in.
    TypeText(&edit, "a1g-F");
    EXPECT_EQ(edit.text(), "A1F");
    EXPECT_EQ(edit.beeps, 2);
    EXPECT_EQ(edit.GetValue(), 0xA1Fu);

    Type(&edit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(edit.text(), "A1");

    edit.clear();
    edit.SetDigitWidth(4);
    TypeText(&edit, "123456");
    EXPECT_EQ(edit.text(), "1234");

    // Pasted text obeys the same rule.
    edit.clear();
    edit.insert("zz");
    EXPECT_EQ(edit.text(), "");
    edit.insert("be");
    EXPECT_EQ(edit.text(), "BE");
}

TEST(HexEdit, ValueInAndOut)
{
    struct Case
    {
        const char* text;
        std::uint32_t value;
    };
    // Reading skips a leading blank and ends at the first character that is no hex digit, so "1 2"
    // gives 1 and not 0x12. Empty text reads as 0.
    const Case cases[] = {
        {"", 0}, {"1F", 0x1F}, {" 1F", 0x1F}, {"1 2", 1}, {"FFFFFFFF", 0xFFFFFFFF}, {"0000000A", 10},
    };
    CHexEdit edit(kId);
    for (const Case& c : cases) {
        edit.setText(c.text);
        EXPECT_EQ(edit.GetValue(), c.value) << c.text;
    }
    // The text is padded with zeros to the digit width, which is 8 until it is set.
    edit.SetValue(0xAB);
    EXPECT_EQ(edit.text(), "000000AB");
    edit.SetDigitWidth(4);
    edit.SetValue(0xAB);
    EXPECT_EQ(edit.text(), "00AB");
    // Ten digits are more than 32 bits can hold. Reading then gives the highest value, while
    // writing still produces eight digits.
    edit.SetDigitWidth(10);
    EXPECT_EQ(edit.GetValue(), 0xFFFFFFFFu);
    edit.SetValue(0x12345678);
    EXPECT_EQ(edit.text(), "12345678");
}

TEST(HexEdit, TextChangesNotify)
{
    CHexEdit edit(kId);
    int changes = 0;
    QObject::connect(&edit, &CHexEdit::Command, [&](int id, int code) {
        EXPECT_EQ(id, kId);
        EXPECT_EQ(code, CHexEdit::kChange);
        ++changes;
    });
    edit.SetValue(5);
    edit.clear();
    TypeText(&edit, "7");
    TypeText(&edit, "x");
    // SetValue, clear and the accepted "7" make three; the refused "x" leaves the text alone and
    // so reports nothing.
    EXPECT_EQ(changes, 3);
}

TEST(FpSpinButtonCtrl, StepsTheBuddyInFloatingPointSteps)
{
    CFpSpinButtonCtrl spin(kId);
    QLineEdit buddy;
    spin.SetBuddy(&buddy);
    spin.SetRange(0.0, 1.0, 0.1);
    // (1.0 - 0.0) / 0.1 gives ten steps, so positions run from 0 to 10.
    EXPECT_EQ(spin.Upper32(), 10);
    spin.SetPos(0.0);
    int notes = 0;
    QObject::connect(&spin, &CFpSpinButtonCtrl::Notify, [&](int id, int code) {
        EXPECT_EQ(id, kId);
        EXPECT_EQ(code, CFpSpinButtonCtrl::kDeltaPos);
        ++notes;
    });
    QToolButton* up = Arrow(spin, Qt::UpArrow);
    QToolButton* down = Arrow(spin, Qt::DownArrow);
    ASSERT_TRUE(up && down);
    for (int i = 0; i < 3; ++i) {
        up->click();
    }
    EXPECT_EQ(buddy.text(), "0.3");
    EXPECT_EQ(notes, 3);

    // Without wrapping the ends hold; with it, one step below 0 comes in at the top.
    spin.SetPos(0.0);
    down->click();
    EXPECT_EQ(buddy.text(), "0");
    spin.SetWrap(true);
    down->click();
    // Wrapping treats both ends as the same place: one below 0 becomes 9, and further down one
    // above 10 becomes 1, not 0.
    EXPECT_EQ(buddy.text(), "0.9");
    EXPECT_EQ(spin.GetPos32(), 9);

    spin.SetPos(1.0);
    EXPECT_EQ(spin.GetPos32(), 10);
    up->click();
    EXPECT_EQ(buddy.text(), "0.1");
}

TEST(FpSpinButtonCtrl, InvalidRangesChangeNothing)
{
    CFpSpinButtonCtrl spin(kId);
    spin.SetRange(-5.0, 5.0, 0.5);
    spin.SetPos(1.0);
    const int pos = spin.GetPos32();
    // 1.0 lies 6.0 above the minimum of -5.0, which is 12 steps of 0.5.
    EXPECT_EQ(pos, 12);
    // A zero step, an empty range, a reversed range and a negative step. Each must leave the
    // earlier limits, step and position as they were.
    for (auto [lo, hi, step] :
         {std::tuple{0.0, 1.0, 0.0}, {1.0, 1.0, 0.1}, {2.0, 1.0, 0.1}, {0.0, 1.0, -1.0}}) {
        spin.SetRange(lo, hi, step);
        EXPECT_EQ(spin.Minimum(), -5.0);
        EXPECT_EQ(spin.Maximum(), 5.0);
        EXPECT_EQ(spin.Step(), 0.5);
        EXPECT_EQ(spin.Upper32(), 20);
        EXPECT_EQ(spin.GetPos32(), pos);
    }
    // Whole steps survive rounding; huge ranges are capped; positions are held in range.
    spin.SetRange(0.0, 0.3, 0.1);
    // 0.3 / 0.1 comes out slightly below 3 in binary floating point; cutting it off would lose the
    // last step.
    EXPECT_EQ(spin.Upper32(), 3);
    spin.SetPos(0.3);
    EXPECT_EQ(spin.GetPos32(), 3);
    spin.SetRange(0.0, 1e12, 1.0);
    // 1e12 steps do not fit the 32-bit position, so the upper end stops at the largest int.
    EXPECT_EQ(spin.Upper32(), 2147483647);
    spin.SetPos(-7.0);
    EXPECT_EQ(spin.GetPos32(), 0);
    spin.SetPos(1e15);
    EXPECT_EQ(spin.GetPos32(), 2147483647);
}

TEST(GripperCtrl, SitsInTheCornerUnlessMaximised)
{
    QWidget window;
    window.resize(300, 200);
    // A child widget counts as visible only when its window is shown, so this comes before the
    // gripper is made.
    window.show();
    CGripperCtrl gripper;
    ASSERT_TRUE(gripper.Create(&window));
    const QSize size = gripper.size();
    EXPECT_GT(size.width(), 0);
    // QRect's bottom right is the last pixel inside, hence one less than 300 and 200.
    EXPECT_EQ(gripper.geometry().bottomRight(), QPoint(299, 199));
    EXPECT_TRUE(gripper.isVisible());
    EXPECT_EQ(gripper.cursor().shape(), Qt::SizeFDiagCursor);
    // Only the triangle below the diagonal is the gripper's.
    EXPECT_FALSE(gripper.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(gripper.mask().contains(QPoint(size.width() - 1, 0)));
    EXPECT_TRUE(gripper.mask().contains(QPoint(size.width() - 1, size.height() - 1)));
    EXPECT_FALSE(gripper.mask().contains(QPoint(1, 1)));

    window.setWindowState(Qt::WindowMaximized);
    gripper.Reposition();
    EXPECT_FALSE(gripper.isVisible());
    window.setWindowState(Qt::WindowNoState);
    window.resize(400, 260);
    gripper.Reposition();
    EXPECT_TRUE(gripper.isVisible());
    EXPECT_EQ(gripper.geometry().bottomRight(), QPoint(399, 259));

    CGripperCtrl orphan;
    // Without a parent Create fails, and Reposition on such a gripper must still return quietly.
    EXPECT_FALSE(orphan.Create(nullptr));
    orphan.Reposition();
}

TEST(GripperCtrl, DraggingResizesTheWindow)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    CGripperCtrl gripper;
    ASSERT_TRUE(gripper.Create(&window));
    // Two pixels in from the lower right corner, inside the triangle that belongs to the gripper.
    const QPoint corner(gripper.width() - 2, gripper.height() - 2);
    Press(&gripper, corner);
    Move(&gripper, corner + QPoint(40, 30));
    Release(&gripper, corner + QPoint(40, 30));
    // The window grows by the pointer's travel: 300 + 40 and 200 + 30.
    EXPECT_EQ(window.size(), QSize(340, 230));
}
