/*
 * Moves real widgets about the primary screen and checks where restoring puts them: at the stored
 * corner if they fit there, pulled in if not, centred if nothing is stored. Expected places are
 * worked out from the available area at run time, so the tests don't depend on one screen size.
 * The folder dialog is driven by scripted answers instead of a real chooser, and its second run
 * starts from the path the first one left.
 */
#include "core/ui/WindowPosition.h"

#include "core/ui/FolderDlg.h"
#include "platform/ui/Prompts.h"
#include "tests/support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using korvel::test::ScriptedPrompts;

namespace {

QRect WorkArea()
{
    // A QRect's right() is left + width - 1 and its bottom() is top + height - 1, so the tests add
    // width() or height() where they need the edge just past the area.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Two thirds of the parent's height: a dialog that fits, but not when placed by its corner.
int TwoThirdsOfHeight(const QWidget& parent)
{
    return parent.height() * 2 / 3;
}

} // namespace

TEST(WindowPosition, RestoreKeepsTheWindowInsideTheWorkArea)
{
    const QRect area = WorkArea();
    QWidget window;
    window.resize(200, 100);
    struct Case
    {
        CWindowPos stored;
        QPoint expected;
    };
    // On an area of 1920 x 1080 at 0, 0 the second row asks for x = 1919 + 500 = 2419 and gets
    // 1920 - 200 = 1720; the last asks for y = 1079 and gets 980. The bare coordinates need an
    // area that starts no further in than 10, 10.
    const Case cases[] = {
        {{40, 30}, {40, 30}},
        {{area.right() + 500, 10}, {area.left() + area.width() - 200, 10}}, // pulled in by its size
        {{area.left() - 50, area.top() - 5}, {area.left(), area.top()}},    // snapped to the edges
        {{10, area.bottom()}, {10, area.top() + area.height() - 100}},
    };
    for (const Case& c : cases) {
        // A copy, because the call writes through the pointer and the table is const.
        CWindowPos pos = c.stored;
        ASSERT_TRUE(RestoreWindowPosition(&window, &pos));
        EXPECT_EQ(window.pos(), c.expected);
        EXPECT_EQ(QPoint(pos.x, pos.y), c.expected); // the corner used is written back
        EXPECT_EQ(window.size(), QSize(200, 100));
    }

    // A position left at its defaults counts as nothing stored and centres the window, as a null
    // pointer does below.
    CWindowPos none;
    ASSERT_TRUE(RestoreWindowPosition(&window, &none));
    EXPECT_LE((window.geometry().center() - area.center()).manhattanLength(), 2);
    // Moved off the centre first, or the next check would pass on the place left by the call
    // before.
    window.move(0, 0);
    ASSERT_TRUE(RestoreWindowPosition(&window, nullptr));
    EXPECT_LE((window.geometry().center() - area.center()).manhattanLength(), 2);
    EXPECT_FALSE(RestoreWindowPosition(nullptr, &none));

    CWindowPos saved;
    window.move(123, 45);
    EXPECT_TRUE(SaveWindowPosition(&window, &saved));
    EXPECT_EQ(QPoint(saved.x, saved.y), QPoint(123, 45));
    // Saving reports success for a null window or a null position, whereas restoring a null window
    // fails.
    EXPECT_TRUE(SaveWindowPosition(nullptr, &saved));
    EXPECT_TRUE(SaveWindowPosition(&window, nullptr));
}

// A dialog placed before it is shown: it is centred by the size of its laid-out contents and lies
// wholly on the screen, centred or at a saved corner.
TEST(WindowPosition, PlacesADialogByItsLaidOutSizeInsideTheWorkArea)
{
    const QRect area = WorkArea();
    QWidget parent;
    // On an area of 1920 x 1080 the parent is 1060 high and the dialog at least 706. With its top
    // at the parent's middle, near 540, it would end near 1246, off the screen.
    parent.setGeometry(area.left() + 10, area.top() + 10, area.width() - 20, area.height() - 20);
    // The parent lists the dialog as a child too. The unique_ptr is declared after the parent and
    // so deletes the dialog first, which takes it off that list and avoids a second delete.
    const auto makeDialog = [&parent] {
        auto* dialog = new QDialog(&parent);
        auto* column = new QVBoxLayout(dialog);
        auto* tall = new QWidget;
        tall->setMinimumSize(300, TwoThirdsOfHeight(parent));
        column->addWidget(tall);
        column->addWidget(new QPushButton("OK"));
        return std::unique_ptr<QDialog>(dialog);
    };
    auto dialog = makeDialog();
    ASSERT_TRUE(RestoreWindowPosition(dialog.get(), nullptr));
    // No frame exists before the first show, so this is the size of the contents alone and can be
    // compared with geometry() afterwards.
    const QRect placed = dialog->frameGeometry();
    EXPECT_GE(placed.height(), parent.height() * 2 / 3);
    EXPECT_TRUE(area.contains(placed)) << placed.top() << " " << placed.bottom();
    EXPECT_LE((placed.center() - parent.frameGeometry().center()).manhattanLength(), 2);
    dialog->show();
    QCoreApplication::processEvents();
    // Showing keeps the size and the place, pulled in by the frame it adds.
    EXPECT_EQ(dialog->geometry().size(), placed.size());
    EXPECT_TRUE(area.contains(dialog->frameGeometry()));
    EXPECT_LE((dialog->frameGeometry().topLeft() - placed.topLeft()).manhattanLength(), 20);

    // A saved corner near the bottom right is pulled in by the laid-out size.
    dialog = makeDialog();
    CWindowPos saved{area.right() - 20, area.bottom() - 20};
    ASSERT_TRUE(RestoreWindowPosition(dialog.get(), &saved));
    // Here saved holds the corner written back, not the one asked for.
    EXPECT_LE(saved.x + dialog->width(), area.left() + area.width());
    EXPECT_LE(saved.y + dialog->height(), area.top() + area.height());
    dialog->show();
    QCoreApplication::processEvents();
    const QRect f = dialog->frameGeometry();
    EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << " x " << f.height();
}

TEST(WindowPosition, RestoreRectMovesAndSizesOnlyWhatIsValid)
{
    const QRect area = WorkArea();
    QWidget window;
    window.setGeometry(10, 20, 300, 200);
    // One zero spoils the whole size: the height of 400 is not taken either, while the position
    // is.
    const std::int32_t noSize[2] = {0, 400};
    RestoreWindowRect(&window, CWindowPos{50, 60}, noSize);
    EXPECT_EQ(window.geometry(), QRect(50, 60, 300, 200));

    const std::int32_t size[2] = {320, 240};
    // A negative x likewise drops the whole position, so y stays 60 and does not become 70.
    RestoreWindowRect(&window, CWindowPos{-1, 70}, size);
    EXPECT_EQ(window.geometry(), QRect(50, 60, 320, 240)); // resized, not moved

    // On 1920 x 1080 at 0, 0 the width of 2020 is cut to 1920, which leaves only x = 0; y = 1069
    // is pulled up to 980.
    const std::int32_t huge[2] = {area.width() + 100, 100};
    RestoreWindowRect(&window, CWindowPos{area.left() + 30, area.bottom() - 10}, huge);
    EXPECT_EQ(window.geometry(), QRect(area.left(), area.top() + area.height() - 100, area.width(), 100));
}

TEST(FolderDlg, ChoosesThroughThePromptLayer)
{
    struct Recording : CFolderDlg
    {
        using CFolderDlg::CFolderDlg;
        void OnSelChanged(const std::string& path) override { selected.push_back(path); }
        std::vector<std::string> selected;
    };
    ScriptedPrompts prompts;
    Recording dlg(nullptr, CFolderDlg::BIF_RETURNONLYFSDIRS);
    dlg.m_strTitle = "Select the data folder";
    prompts.Choose(platform::PromptKind::Folder, {"/tmp/data"});
    EXPECT_EQ(dlg.DoModal(), platform::IDOK);
    EXPECT_EQ(dlg.m_strPath, "/tmp/data");
    EXPECT_EQ(dlg.selected, (std::vector<std::string>{"/tmp/data"}));
    // Empty path and status: the chooser gets neither.
    EXPECT_EQ(prompts.Asked()[0].text, "Select the data folder");
    EXPECT_TRUE(prompts.Asked()[0].path.empty());
    EXPECT_TRUE(prompts.Asked()[0].status.empty());

    dlg.m_strStatusText = "Where the records go";
    // An empty answer acts as a cancel.
    prompts.Choose(platform::PromptKind::Folder, {});
    EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(dlg.m_strPath, "/tmp/data"); // kept when cancelled
    EXPECT_EQ(prompts.Asked()[1].path, "/tmp/data");
    EXPECT_EQ(prompts.Asked()[1].status, "Where the records go");
}
