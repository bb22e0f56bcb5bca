/*
 * Checks four custom Qt controls: a button that repeats while held, a colour swatch button, an LED
 * and a link. Synthetic mouse and hover events go in; Command signals, collected by Record, and
 * single pixels of a rendered image come out. Test subclasses replace the waiting for a timer and
 * the opening of a browser, so most of the behaviour is checked without real time or outside
 * programs.
 */
#include "core/ui/ColorButton.h"
#include "core/ui/HyperLink.h"
#include "core/ui/ImageButtonWithStyle.h"
#include "core/ui/LedCtrl.h"

#include "tests/support/LogCapture.h"
#include "tests/support/WidgetInput.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace korvel::test;

namespace {

constexpr int kId = 1234;

using Commands = std::vector<std::pair<int, int>>;

// The connected lambda holds a reference to commands, so the vector must exist for as long as the
// control can emit. It is a template because the signal is named through the control's own class.
template <class Control> void Record(Control& control, Commands& commands)
{
    QObject::connect(&control, &Control::Command,
                     [&commands](int id, int code) { commands.emplace_back(id, code); });
}

// The empty render flags leave out the window background and the children, so a pixel the control
// does not paint keeps the fill colour.
QImage Render(QWidget& w, QColor fill = Qt::magenta)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(fill);
    w.render(&image, QPoint(), QRegion(), {});
    return image;
}

// Drives the repeat timer by hand, so that the test needs no waiting.
class TestImageButton : public CImageButtonWithStyle
{
public:
    using CImageButtonWithStyle::CImageButtonWithStyle;
    // Does what an expired timer would do, without an event loop.
    void Fire() { RepeatTimerFired(); }
};

QIcon Square(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

TEST(ImageButtonWithStyle, HeldButtonRepeatsAndAddsNoClickOnRelease)
{
    TestImageButton button(kId);
    button.resize(40, 24);
    Commands commands;
    Record(button, commands);

    // Pressing starts the first delay of 500 ms and sends nothing yet.
    Press(&button, {10, 10});
    EXPECT_EQ(button.RepeatInterval(), 500);
    EXPECT_TRUE(commands.empty());
    // Held for one second: the timer fires at 500, 700 and 900 ms.
    for (int i = 0; i < 3; ++i) {
        // The first firing shortens the interval to 200 ms, which gives the times 500, 700 and
        // 900.
        button.Fire();
        EXPECT_EQ(button.RepeatInterval(), 200);
    }
    EXPECT_EQ(commands, Commands(3, {kId, CImageButtonWithStyle::kClicked}));
    // The repeats already counted as clicks, so the release adds no fourth one; interval 0 shows
    // that the timer is stopped.
    Release(&button, {10, 10});
    EXPECT_EQ(commands.size(), 3u);
    EXPECT_EQ(button.RepeatInterval(), 0);
    EXPECT_FALSE(button.isDown());
}

TEST(ImageButtonWithStyle, ShortPressClicksOnceOnRelease)
{
    TestImageButton button(kId);
    button.resize(40, 24);
    Commands commands;
    Record(button, commands);
    Press(&button, {10, 10});
    Release(&button, {10, 10});
    // A press released before the first delay has sent no repeat, so its click comes with the
    // release.
    EXPECT_EQ(commands, Commands(1, {kId, 0}));

    // Released away from the button: nothing.
    Press(&button, {10, 10});
    // x = 200 lies outside the 40 pixel wide button, so neither the timer nor the release may send
    // a command.
    Move(&button, {200, 10});
    button.Fire(); // the pointer is off the button: no repeat
    Release(&button, {200, 10});
    EXPECT_EQ(commands.size(), 1u);

    // Keyboard clicks still reach the owner.
    button.click();
    EXPECT_EQ(commands.size(), 2u);
}

TEST(ImageButtonWithStyle, RepeatsWithRealTimers)
{
    CImageButtonWithStyle button(kId);
    button.resize(40, 24);
    // The first delay is 20 ms and the later ones 5 ms. 150 ms leave room for far more than the
    // two commands required, so a slow machine still passes.
    button.SetRepeatDelays(20, 5);
    Commands commands;
    Record(button, commands);
    Press(&button, {10, 10});
    ProcessEventsFor(150);
    const std::size_t held = commands.size();
    EXPECT_GE(held, 2u);
    Release(&button, {10, 10});
    // 30 ms span several repeat periods, so an unchanged count shows that the release stopped the
    // timer.
    ProcessEventsFor(30);
    EXPECT_EQ(commands.size(), held);
}

TEST(ImageButtonWithStyle, DrawsItsImageWhereAligned)
{
    CImageButtonWithStyle button(kId);
    button.resize(80, 40);
    button.setIcon(Square(Qt::red));
    button.setIconSize(QSize(16, 16));
    QImage image = Render(button);
    // By default the icon is centred: 16 pixels in an 80 by 40 button cover x 32 to 47 and y 12 to
    // 27, which includes this point.
    EXPECT_EQ(image.pixelColor(40, 20), QColor(Qt::red));
    button.SetImageAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    image = Render(button);
    EXPECT_NE(image.pixelColor(40, 20), QColor(Qt::red));
    bool leftHalf = false;
    // The left margin depends on the style, so a red pixel anywhere in the first 30 columns is
    // enough.
    for (int x = 0; x < 30; ++x) {
        leftHalf |= image.pixelColor(x, 20) == QColor(Qt::red);
    }
    EXPECT_TRUE(leftHalf);
}

// How many pixels of colour c lie in the columns [from, to) of the image; text pixels count when
// they are nearer c than the white around them (the label is antialiased).
int CountColour(const QImage& image, QColor c, int from, int to, bool text = false)
{
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x) {
            const QColor p = image.pixelColor(x, y);
            // The comparison adds 0 or 1. With black text, grey 60 counts, as 180 is less than 585
            // / 2, but grey 128 does not, as 384 is more than 381 / 2; faint edges of letters are
            // left out.
            n += text ? distance(p, c) < distance(p, Qt::white) / 2 : p == c;
        }
    return n;
}

TEST(ColorButton, ShowsASwatchOfItsColourBesideItsLabel)
{
    CColorButton button(kId);
    button.setText("&Background");
    button.resize(button.sizeHint());
    const int w = button.width();
    Commands commands;
    Record(button, commands);

    // The dialogs set the background colour: the swatch at the left shows it.
    button.SetBackgroundColor(0x00FF00FF); // magenta
    // The colour value holds red in its lowest byte, then green, then blue, so 0x000000FF is red.
    // QColor takes the three in the order red, green, blue.
    EXPECT_EQ(button.BackgroundColor(), 0x00FF00FFu);
    // A white fill is needed here because the text count measures against white.
    QImage image = Render(button, Qt::white);
    EXPECT_EQ(image.pixelColor(8, button.height() / 2), QColor(255, 0, 255));
    // The label fills the rest, drawn in the style's button text, its mnemonic not as "&".
    const QColor text = button.palette().color(QPalette::ButtonText);
    // Counting from a third of the width skips the swatch. The count is kept to compare with the
    // label drawn later.
    const int labelInk = CountColour(image, text, w / 3, w, true);
    EXPECT_GT(labelInk, 20);
    EXPECT_EQ(CountColour(image, QColor(255, 0, 255), w / 2, w), 0);
    // At its size hint the whole label fits beside the swatch.
    EXPECT_EQ(CountColour(image, text, w - 6, w, true), 0);

    // Both set to one colour (the display sheet): the label keeps a readable colour.
    button.SetTextColor(0x00FF00FF);
    image = Render(button, Qt::white);
    EXPECT_EQ(image.pixelColor(8, button.height() / 2), QColor(255, 0, 255));
    // The same amount of ink in the style's text colour shows that a text colour equal to the
    // background was not used for the label.
    EXPECT_EQ(CountColour(image, text, w / 3, w, true), labelInk);
    // A distinct text colour is the label's.
    button.SetTextColor(0x000000FF); // red
    EXPECT_EQ(button.TextColor(), 0x000000FFu);
    image = Render(button, Qt::white);
    EXPECT_GT(CountColour(image, QColor(255, 0, 0), w / 3, w, true), 20);

    // Without a label the swatch fills the button.
    CColorButton bare(kId);
    bare.resize(60, 30);
    bare.SetBackgroundColor(0x0000FF00);
    // The centre and a point near the right edge both show the colour, so the swatch is not
    // confined to the left.
    EXPECT_EQ(Render(bare).pixelColor(30, 15), QColor(0, 255, 0));
    EXPECT_EQ(Render(bare).pixelColor(50, 15), QColor(0, 255, 0));

    bare.setEnabled(false);
    // A disabled button must not contain a single pixel of the full colour.
    EXPECT_EQ(CountColour(Render(bare), QColor(0, 255, 0), 0, 60), 0);

    button.click();
    // Setting colours and rendering sent nothing, so the click is the one entry.
    EXPECT_EQ(commands, Commands(1, {kId, CColorButton::kClicked}));
}

TEST(ColorButton, HotWhileThePointerIsOver)
{
    CColorButton button(kId);
    EXPECT_FALSE(button.IsHot());
    // Sending the enter and leave events directly makes the test independent of the real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.IsHot());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHot());
}

TEST(LedCtrl, ShowsOffOnOrNothing)
{
    CLedCtrl led(kId);
    EXPECT_EQ(led.size(), QSize(32, 32));
    EXPECT_EQ(led.GetState(), 0);

    const QColor off = Render(led).pixelColor(16, 16);
    // Equal red, green and blue mean grey, and differing from the magenta fill proves that the LED
    // was painted.
    EXPECT_EQ(off.red(), off.green());
    EXPECT_EQ(off.green(), off.blue());
    EXPECT_NE(off, QColor(Qt::magenta));

    led.SetState(1);
    EXPECT_EQ(led.GetState(), 1);
    const QColor on = Render(led).pixelColor(16, 16);
    // The limits ask for a clear green but leave the exact shade free.
    EXPECT_GT(on.green(), 150);
    EXPECT_LT(on.red(), 100);
    EXPECT_LT(on.blue(), 100);

    led.SetState(2);
    // State 2 paints nothing at the centre, so the fill shows through.
    EXPECT_EQ(Render(led).pixelColor(16, 16), QColor(Qt::magenta));
}

namespace {

// Overrides the two virtual steps that reach outside the program, so that no browser or message
// box appears. The calls are recorded, and opens sets whether opening succeeds.
class TestLink : public CHyperLink
{
public:
    using CHyperLink::CHyperLink;
    bool opens = true;
    std::vector<QString> opened;
    std::vector<QString> shown;

protected:
    bool OpenTarget(const QUrl& url) override
    {
        opened.push_back(url.toString());
        return opens;
    }
    void ShowOpenFailed(const QString& text) override { shown.push_back(text); }
};

} // namespace

TEST(HyperLink, ClickOpensTheTargetAndMarksItVisited)
{
    TestLink link(kId);
    link.setText("KorvelTech");
    link.resize(100, 20);
    link.SetLinkTarget("https://example.com/korvel");
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // The press alone opens the link; no release is sent.
    Press(&link, {5, 5});
    ASSERT_EQ(link.opened.size(), 1u);
    EXPECT_EQ(link.opened[0], "https://example.com/korvel");
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_TRUE(link.shown.empty());
}

TEST(HyperLink, FailedOpenIsShownAndLogged)
{
    // The capture must exist before the press, since the message is logged during it.
    LogCapture log;
    TestLink link(kId);
    link.resize(100, 20);
    link.opens = false;
    link.SetLinkTarget("https://example.com/none");
    Press(&link, {5, 5});
    ASSERT_EQ(link.shown.size(), 1u);
    EXPECT_EQ(link.shown[0], "Open web browser failed.");
    // The link turns visited even though opening failed, so the visited colour does not prove that
    // the target was opened.
    EXPECT_TRUE(link.IsVisited());
    EXPECT_TRUE(log.Has("[176] ShellExecute https://example.com/none failed -- 31"));
}
