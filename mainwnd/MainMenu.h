#pragma once

#include "core/ConfigList.h"
#include "resources/CommandIds.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace platform {
class CommandSet;
class TextCatalog;
} // namespace platform

// The main menu (resource 139) on the main window's menu bar. Its items are the window's
// command actions, so a menu item, its key and a posted command are one command; the rules of
// a popup's items run when it is about to open. A loaded language replaces the texts (dialog
// texts keyed by menu id and MenuPopupKey or command id, resources/MenuResources.h).
class CMainMenu
{
public:
    CMainMenu(QMenuBar* bar, platform::CommandSet& commands);
    CMainMenu(QMenuBar* bar, platform::CommandSet& commands, const platform::TextCatalog& texts);
    CMainMenu(const CMainMenu&) = delete;
    CMainMenu& operator=(const CMainMenu&) = delete;

    // The popups that list the open system's boards and channels, empty until first rebuilt.
    // Item i carries the block's first id + i; a popup lists at most as many items as its
    // block has ids. Configure > Trigger (boards), Configure > Input, Configure > Simulator,
    // Cursors > Input:
    void RebuildInputPopups(int channelCount, int boardCount);
    // Configure > Math and Cursors > Math, lettered from firstLetter:
    void RebuildMathPopups(int mathCount, char firstLetter);
    // Configure > Reference and Cursors > Reference:
    void RebuildReferencePopups(int referenceCount, char firstLetter);

    // Configure > Load Recent becomes a popup of the recent settings files, the newest
    // checked. Runs from the recent-files list each time the Configure menu is about to open.
    void RebuildLoadRecent(std::span<const CConfigList::MenuItem> items);

    QMenuBar* Bar() const { return m_bar; }
    // A top-level popup by position (File 0 ... Help 6), or null.
    QMenu* TopPopup(int index) const;

private:
    struct BlockSite
    {
        QMenu* menu = nullptr;
        QAction* before = nullptr; // the items go in front of it; null: at the end
        cmd::IdRange block{};
        std::string format;
    };

    void Build();
    BlockSite* Site(cmd::Id first);
    void RebuildBlock(cmd::IdRange block, int count, const std::vector<std::string>& texts);

    QMenuBar* m_bar;
    platform::CommandSet& m_commands;
    const platform::TextCatalog& m_texts;
    std::vector<BlockSite> m_blocks;
    QMenu* m_configure = nullptr;
    QMenu* m_loadRecent = nullptr; // the popup that took the place of the 32779 item
    QActionGroup* m_cursorGroup = nullptr;
};

// One popup of the canvas context menu (resource 184; popups 0..11), its items tied to the
// window's commands: their rules run when it opens and a chosen item runs through
// CommandSet::Execute. The caller owns the menu and may change the first item's text; null for
// a popup the resource lacks.
QMenu* BuildContextPopup(int popup, platform::CommandSet& commands, QWidget* parent = nullptr);
QMenu* BuildContextPopup(int popup, platform::CommandSet& commands, const platform::TextCatalog& texts,
                         QWidget* parent);
// Vertical > Save as reference: one item per reference channel ("Ref %c").
void RebuildSaveAsReference(QMenu* verticalPopup, platform::CommandSet& commands, int referenceCount,
                            char firstLetter);
