#include "core/ui/ColorButton.h"
#include "display/ui/ViewPropSheet.h"
#include "mainwnd/AcquireDlg.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/VerticalDlg.h"
#include "sim/ui/SimulatorDlg.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace korvel::test;

// The dialogs as a new user first sees them, on a 1600 x 1000 screen beside a second one: each
// test saves an image of every window under the build folder (tests/dialog-images/) and checks
// that it lies wholly on the main window's screen, shows no "&" of a mnemonic and shows every
// colour button's colour and label. The screens are the offscreen platform's, set for a child
// run of this program.

namespace {

constexpr const char* kScreenVariable = "KORVEL_DIALOG_IMAGES_SCREENS";
const QRect kMainScreen(0, 0, 1600, 1000);
const QRect kSecondScreen(1600, 0, 1280, 1024);

std::filesystem::path ImageFolder()
{
    return std::filesystem::path(KORVEL_TEST_BIN_DIR) / "dialog-images";
}

// Pixels of colour c from column fromX on; for text, pixels nearer c than the button face
// around it (the label is antialiased).
int CountColour(const QImage& image, QColor c, int fromX, QColor face = QColor())
{
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += face.isValid() ? distance(p, c) < distance(p, face) / 2 : p == c;
        }
    return n;
}

class DialogImagesTest : public ToolWindowTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet(kScreenVariable))
            GTEST_SKIP() << "runs in a child process on its own screens (DialogImages.OnTheScreens)";
        std::filesystem::create_directories(ImageFolder());
    }

    // Saves the window's image and checks what it shows.
    void Check(QWidget& window, const std::string& name)
    {
        SCOPED_TRACE(name);
        window.show();
        Settle();
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(kMainScreen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(QString::fromStdString((ImageFolder() / (name + ".png")).string())));

        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisible())
                continue;
            // A lone "&" is shown only as the underline of a mnemonic, which needs the buddy.
            if (HasLoneAmpersand(label->text()))
                EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
            // Nothing cut: the label has the room its text needs.
            EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
        }
        for (CColorButton* button : window.findChildren<CColorButton*>()) {
            if (!button->isVisible())
                continue;
            const std::string label = button->text().toStdString();
            SCOPED_TRACE(label);
            EXPECT_FALSE(button->text().trimmed().isEmpty());
            EXPECT_GE(button->width(), button->sizeHint().width());
            const QImage face = button->grab().toImage();
            const QColor colour = platform::ColorRefToQColor(button->BackgroundColor());
            EXPECT_GT(CountColour(face, colour, 0), face.height()) << "no swatch of its colour";
            const QColor text = button->palette().color(QPalette::ButtonText);
            EXPECT_GT(CountColour(face, text, face.width() / 3, button->palette().color(QPalette::Button)),
                      20)
                << "no label";
        }
        ++m_checked;
    }

    int m_checked = 0;
};

} // namespace

TEST_F(DialogImagesTest, ToolWindowsAndDialogsAtTheDefaultSize)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kMainScreen);
    OpenWindow();
    dlg->show();
    Settle();
    ASSERT_TRUE(kMainScreen.contains(dlg->frameGeometry()));
    dlg->grab().toImage().save(QString::fromStdString((ImageFolder() / "main.png").string()));

    ASSERT_TRUE(dlg->Commands().Execute(cmd::ConfigureHorizontal));
    Settle();
    ASSERT_NE(dlg->HorizontalTool(), nullptr);
    Check(*dlg->HorizontalTool(), "horizontal");

    dlg->PostCommand(cmd::ConfigureInput.At(0));
    Settle();
    CVerticalDlg* vertical = dlg->VerticalTool();
    ASSERT_NE(vertical, nullptr);
    // The colour button shows channel 1's colour.
    EXPECT_EQ(vertical->Control<CColorButton>(CVerticalDlg::IDC_COLOR)->BackgroundColor(),
              config().GetTrace(0)->Color);
    Check(*vertical, "vertical");

    dlg->PostCommand(cmd::ConfigureSimulator.At(0));
    Settle();
    ASSERT_NE(dlg->SimulatorTool(), nullptr);
    Check(*dlg->SimulatorTool(), "simulator");

    ASSERT_TRUE(dlg->Commands().Execute(cmd::ConfigureView));
    Settle();
    CViewPropSheet* sheet = dlg->ViewPropSheet();
    ASSERT_NE(sheet, nullptr);
    for (int page = 0; page < sheet->GetPageCount(); ++page) {
        ASSERT_TRUE(sheet->SetActivePage(page));
        Check(*sheet, "view-" + std::to_string(page));
    }

    ScriptedPrompts prompts;
    prompts.Dialog(CAcquireDlg::IDD, [&](platform::Dialog& d) {
        Check(d, "acquire");
        d.Click(platform::IDCANCEL);
    });
    ASSERT_TRUE(dlg->Commands().Execute(cmd::ConfigureAcquire));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(m_checked, 7);
}

// Dialogs keep to the screen that holds most of the main window, whatever position was saved.
TEST_F(DialogImagesTest, DialogsFollowTheMainWindowsScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    OpenWindow();
    dlg->show();
    Settle();
    // Mostly on the second screen.
    dlg->move(kSecondScreen.left() - dlg->frameGeometry().width() / 4, 40);
    Settle();
    // Saved on the first screen, near its bottom right: pulled onto the second, whole.
    CWindowPos* saved = nullptr;
    for (CWindowPos& pos : config().WindowPositions)
        if (pos.name && std::string(pos.name) == "HorizontalDlg")
            saved = &pos;
    ASSERT_NE(saved, nullptr);
    saved->x = kMainScreen.right() - 100;
    saved->y = kMainScreen.bottom() - 100;
    ASSERT_TRUE(dlg->Commands().Execute(cmd::ConfigureHorizontal));
    Settle();
    ASSERT_NE(dlg->HorizontalTool(), nullptr);
    const QRect frame = dlg->HorizontalTool()->frameGeometry();
    EXPECT_TRUE(kSecondScreen.contains(frame)) << frame.x() << "," << frame.y();
}

// Runs the cases above in a child process whose offscreen platform has a 1600 x 1000 screen and
// a second one to its right.
TEST(DialogImages, OnTheScreens)
{
    if (qEnvironmentVariableIsSet(kScreenVariable))
        GTEST_SKIP() << "the child run itself";
    std::filesystem::create_directories(ImageFolder());
    const std::filesystem::path screens = ImageFolder() / "screens.json";
    {
        QFile file(QString::fromStdString(screens.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"screens": [
            {"name": "Main", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "Second", "x": 1600, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + screens.string()));
    env.insert(kScreenVariable, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DialogImagesTest.*"});
    ASSERT_TRUE(child.waitForFinished(5 * 60 * 1000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
}
