/*
 * Builds the menu bar and the canvas context popups from flat resource rows whose depth gives the
 * nesting. Main menu items are the CommandSet's own actions, while context items are separate
 * actions that copy the state of the matching command when their popup opens. Blocks of numbered
 * or lettered items are left out at first: Build records a marker and a text format for them in
 * m_blocks, and the Rebuild methods later fill in the items in front of the marker. The command
 * set and the text catalog are held by reference and must outlive the menu object.
 */
#include "mainwnd/MainMenu.h"

#include "core/ResString.h"
#include "mainwnd/CommandTable.h"
#include "platform/Format.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/TextCatalog.h"
#include "resources/MenuResources.h"
#include "resources/StringIds.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

using namespace cmd;

// The popups rebuilt for the open system, by the first id of their block.
constexpr IdRange kRebuiltBlocks[] = {ConfigureTrigger,   ConfigureInput,     ConfigureMath,
                                      ConfigureReference, ConfigureSimulator, CursorsInput,
                                      CursorsMath,        CursorsReference,   ContextSaveAsReference};

// Only a block's first id matches; that row stands for the whole block and its text is the format
// of the items.
const IdRange* RebuiltBlock(cmd::Id id)
{
    for (const IdRange& block : kRebuiltBlocks)
        if (block.first == id)
            return &block;
    return nullptr;
}

// The three cursor blocks and CursorsHideVertical share m_cursorGroup; the view ids form a group
// of their own.
bool IsRadio(cmd::Id id)
{
    return id == ViewOscilloscope || id == ViewSpectrum || id == ViewVoltmeter || id == CursorsHideVertical ||
           CursorsInput.Contains(id) || CursorsMath.Contains(id) || CursorsReference.Contains(id);
}

// The loaded language's text, else the resource's English one.
std::string MenuText(const platform::TextCatalog& texts, std::uint32_t menuId, std::uint32_t key,
                     const char* english)
{
    // Key 0 means the row has no catalog key, so the lookup is skipped.
    const char* text = key ? texts.FindDialogText(menuId, key) : nullptr;
    return text ? text : (english ? english : "");
}

QString ToQt(const std::string& text)
{
    return QString::fromStdString(text);
}

cmd::Id ActionId(const QAction* action)
{
    // Separators carry no id and popups have a menu, so both give 0, which callers read as no
    // command.
    bool ok = false;
    const cmd::Id id = action->data().toUInt(&ok);
    return ok && !action->menu() ? id : 0;
}

// The rules of a popup's items run when it is about to open.
void UpdateOnShow(QMenu* menu, platform::CommandSet& commands)
{
    // The actions are read when the menu opens, so items put in by a later rebuild get their rules
    // too. With the menu as context object the connection ends with it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &commands] {
        for (QAction* action : menu->actions())
            if (const cmd::Id id = ActionId(action))
                commands.Update(id);
    });
}

// Counts from 1: a count of 3 gives the texts for 1, 2 and 3. With twice set the number is passed
// for two placeholders, as the Cursors texts need.
std::vector<std::string> NumberedTexts(const std::string& format, int count, bool twice)
{
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n)
        out.push_back(twice ? platform::Format(format, n, n) : platform::Format(format, n));
    return out;
}

std::vector<std::string> LetteredTexts(const std::string& format, int count, char first, bool twice)
{
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n) {
        const char letter = static_cast<char>(first + n);
        out.push_back(twice ? platform::Format(format, letter, letter) : platform::Format(format, letter));
    }
    return out;
}

// An item of the context menu: its own action (the texts differ from the main menu's and the
// canvas rewrites some), run through the window's command.
QAction* ContextItem(QMenu* menu, platform::CommandSet& commands, cmd::Id id, const std::string& text)
{
    auto* action = new QAction(ToQt(text), menu);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, &commands, [&commands, id] { commands.Execute(id); });
    menu->addAction(action);
    return action;
}

} // namespace

CMainMenu::CMainMenu(QMenuBar* bar, platform::CommandSet& commands)
    : CMainMenu(bar, commands, platform::ProgramTexts())
{
}

CMainMenu::CMainMenu(QMenuBar* bar, platform::CommandSet& commands, const platform::TextCatalog& texts)
    : m_bar(bar), m_commands(commands), m_texts(texts)
{
    Build();
}

void CMainMenu::Build()
{
    auto* viewModes = new QActionGroup(m_bar);
    // ExclusiveOptional allows at most one checked item and also none.
    viewModes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_cursorGroup = new QActionGroup(m_bar);
    m_cursorGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

    std::vector<QMenu*> open; // the popup open at each depth
    int tops = 0;
    int nested = 0;
    for (const MenuResourceItem& row : MenuResource(kMainMenuResource)) {
        if (row.depth > open.size())
            continue; // an item without its popup
        // Popups at this depth or deeper are finished. With two popups open, a row of depth 1 cuts
        // the list to one, and that popup becomes the parent; at depth 0 the list is empty and a
        // popup goes on the bar.
        open.resize(row.depth);
        QMenu* parent = open.empty() ? nullptr : open.back();
        if (row.id == 0 && row.text) {
            std::uint32_t key = 0;
            if (row.depth == 0) {
                // Catalog keys go by position: the third top popup gets MenuPopupKey(2) and its
                // second nested popup MenuPopupKey(2, 1). Popups nested deeper keep key 0 and so
                // the resource's text.
                key = MenuPopupKey(tops++);
                nested = 0;
            } else if (row.depth == 1) {
                key = MenuPopupKey(tops - 1, nested++);
            }
            const QString title = ToQt(MenuText(m_texts, kMainMenuResource, key, row.text));
            QMenu* menu = parent ? parent->addMenu(title) : m_bar->addMenu(title);
            UpdateOnShow(menu, m_commands);
            open.push_back(menu);
        } else if (!parent) {
            continue;
        } else if (row.id == 0) {
            parent->addSeparator();
        } else if (const IdRange* block = RebuiltBlock(row.id)) {
            // An unseen marker keeps the block's place among the popup's other items.
            QAction* marker = parent->addSeparator();
            marker->setVisible(false);
            m_blocks.push_back(
                {parent, marker, *block, MenuText(m_texts, kMainMenuResource, row.id, row.text)});
        } else {
            QAction* action = m_commands.Add(row.id, MenuText(m_texts, kMainMenuResource, row.id, row.text));
            parent->addAction(action);
            if (IsRadio(row.id)) {
                action->setCheckable(true);
                (row.id == CursorsHideVertical ? m_cursorGroup : viewModes)->addAction(action);
            }
        }
    }

    // The index counts the bar's entries, so a top popup put in before Configure would need a new
    // number here.
    m_configure = TopPopup(3);
    if (m_configure)
        QObject::connect(m_configure, &QMenu::aboutToShow, m_configure, [this] {
            // UpdateOnShow was connected to this popup first, and Qt calls slots in connection
            // order, so the rules of the existing items run before the list is renewed.
            std::vector<CConfigList::MenuItem> items;
            CConfigList::Instance().BuildMenu(&items);
            RebuildLoadRecent(items);
        });
}

QMenu* CMainMenu::TopPopup(int index) const
{
    const QList<QAction*> tops = m_bar->actions();
    return index >= 0 && index < tops.size() ? tops[index]->menu() : nullptr;
}

CMainMenu::BlockSite* CMainMenu::Site(cmd::Id first)
{
    for (BlockSite& site : m_blocks)
        if (site.block.first == first)
            return &site;
    return nullptr;
}

void CMainMenu::RebuildBlock(cmd::IdRange block, int count, const std::vector<std::string>& texts)
{
    BlockSite* site = Site(block.first);
    if (!site)
        return;
    // The old items are found by id, which leaves the marker and its neighbours alone. actions()
    // returns a copy, so removal does not disturb the loop, and removeAction does not delete the
    // action.
    for (QAction* action : site->menu->actions())
        if (site->block.Contains(ActionId(action)))
            site->menu->removeAction(action);
    // A block of 4 ids with a count of 6 gets 4 items, a negative count none. texts must hold at
    // least the clamped count.
    count = std::clamp(count, 0, site->block.Count());
    const bool radio = IsRadio(site->block.first);
    for (int i = 0; i < count; ++i) {
        QAction* action = m_commands.Add(site->block.At(i), texts[static_cast<std::size_t>(i)]);
        if (radio) {
            action->setCheckable(true);
            m_cursorGroup->addAction(action);
        }
        // Each item goes directly before the marker, so the items end up in id order.
        site->menu->insertAction(site->before, action);
    }
}

void CMainMenu::RebuildInputPopups(int channelCount, int boardCount)
{
    // Texts are made for the whole block rather than for the count, so any clamped count finds its
    // text. Without a site the format is empty, and RebuildBlock returns before using the texts.
    const auto numbered = [this](cmd::IdRange block, bool twice) {
        const BlockSite* site = Site(block.first);
        return NumberedTexts(site ? site->format : std::string(), block.Count(), twice);
    };
    RebuildBlock(ConfigureTrigger, boardCount, numbered(ConfigureTrigger, false));
    RebuildBlock(ConfigureInput, channelCount, numbered(ConfigureInput, false));
    RebuildBlock(ConfigureSimulator, channelCount, numbered(ConfigureSimulator, false));
    RebuildBlock(CursorsInput, channelCount, numbered(CursorsInput, true));
}

void CMainMenu::RebuildMathPopups(int mathCount, char firstLetter)
{
    // The Configure items name their letter once, the Cursors items twice.
    for (const auto& [block, twice] : {std::pair{ConfigureMath, false}, std::pair{CursorsMath, true}}) {
        const BlockSite* site = Site(block.first);
        RebuildBlock(block, mathCount,
                     LetteredTexts(site ? site->format : std::string(), block.Count(), firstLetter, twice));
    }
}

void CMainMenu::RebuildReferencePopups(int referenceCount, char firstLetter)
{
    for (const auto& [block, twice] :
         {std::pair{ConfigureReference, false}, std::pair{CursorsReference, true}}) {
        const BlockSite* site = Site(block.first);
        RebuildBlock(block, referenceCount,
                     LetteredTexts(site ? site->format : std::string(), block.Count(), firstLetter, twice));
    }
}

void CMainMenu::RebuildLoadRecent(std::span<const CConfigList::MenuItem> items)
{
    if (!m_configure)
        return;
    // The first call swaps the plain item for a popup; later calls only refill it.
    if (!m_loadRecent) {
        QAction* placeholder = nullptr;
        for (QAction* action : m_configure->actions())
            if (ActionId(action) == SettingsLoadRecent)
                placeholder = action;
        if (!placeholder)
            return;
        m_loadRecent = new QMenu(ToQt(LoadResString(sid::LoadRecent)), m_configure);
        UpdateOnShow(m_loadRecent, m_commands);
        // The popup is inserted first because the placeholder marks its position.
        m_configure->insertMenu(placeholder, m_loadRecent);
        m_configure->removeAction(placeholder);
    }
    m_loadRecent->clear();
    for (const CConfigList::MenuItem& item : items) {
        if (!RecentFiles.Contains(item.id))
            continue;
        QAction* action = m_commands.Add(item.id, item.text);
        // Only a checked entry is made checkable, so the others show as plain items.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        m_loadRecent->addAction(action);
    }
}

QMenu* BuildContextPopup(int popup, platform::CommandSet& commands, QWidget* parent)
{
    return BuildContextPopup(popup, commands, platform::ProgramTexts(), parent);
}

QMenu* BuildContextPopup(int popup, platform::CommandSet& commands, const platform::TextCatalog& texts,
                         QWidget* parent)
{
    const std::span<const MenuResourceItem> rows = MenuResource(kContextMenuResource);
    auto row = rows.begin();
    // n counts the depth 0 rows from 0: popup 2 stops at the third of them.
    for (int n = -1; row != rows.end(); ++row)
        if (row->depth == 0 && ++n == popup)
            break;
    if (popup < 0 || row == rows.end())
        return nullptr;

    auto* root =
        new QMenu(ToQt(MenuText(texts, kContextMenuResource, MenuPopupKey(popup), row->text)), parent);
    std::vector<QMenu*> open{root};
    int nested = 0;
    // The next row of depth 0 starts another popup and ends this one. Depth is at least 1 inside
    // the loop, so open never loses the root.
    for (++row; row != rows.end() && row->depth > 0; ++row) {
        if (row->depth > open.size())
            continue;
        open.resize(row->depth);
        QMenu* parentMenu = open.back();
        if (row->id == 0 && row->text) {
            const std::uint32_t key = row->depth == 1 ? MenuPopupKey(popup, nested++) : 0;
            open.push_back(parentMenu->addMenu(ToQt(MenuText(texts, kContextMenuResource, key, row->text))));
        } else if (row->id == 0) {
            parentMenu->addSeparator();
        } else if (!RebuiltBlock(row->id)) {
            // A row that heads a rebuilt block gets no item here; RebuildSaveAsReference supplies
            // those of ContextSaveAsReference.
            ContextItem(parentMenu, commands, row->id,
                        MenuText(texts, kContextMenuResource, row->id, row->text));
        }
    }

    // Each popup takes its items' states from the window's commands as it opens.
    std::vector<QMenu*> menus{root};
    for (QMenu* menu : root->findChildren<QMenu*>())
        menus.push_back(menu);
    for (QMenu* menu : menus) {
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &commands] {
            for (QAction* action : menu->actions()) {
                const cmd::Id id = ActionId(action);
                if (!id)
                    continue;
                // The command's rule has to run before its state is copied. The copy also undoes
                // the toggle Qt makes when a checkable context item is clicked.
                commands.Update(id);
                if (const QAction* command = commands.Action(id)) {
                    action->setEnabled(command->isEnabled());
                    action->setCheckable(command->isCheckable());
                    action->setChecked(command->isChecked());
                }
            }
        });
    }
    return root;
}

void RebuildSaveAsReference(QMenu* verticalPopup, platform::CommandSet& commands, int referenceCount,
                            char firstLetter)
{
    if (!verticalPopup)
        return;
    QMenu* saveAs = nullptr;
    for (QAction* action : verticalPopup->actions())
        if (action->menu())
            saveAs = action->menu();
    if (!saveAs)
        return;
    const char* english = nullptr;
    for (const MenuResourceItem& row : MenuResource(kContextMenuResource))
        if (row.id == ContextSaveAsReference.first)
            english = row.text;
    const std::string format =
        MenuText(platform::ProgramTexts(), kContextMenuResource, ContextSaveAsReference.first, english);
    // clear() deletes the earlier items, which belong to this popup, so repeated calls do not pile
    // them up.
    saveAs->clear();
    const int count = std::clamp(referenceCount, 0, ContextSaveAsReference.Count());
    for (int i = 0; i < count; ++i)
        ContextItem(saveAs, commands, ContextSaveAsReference.At(i),
                    platform::Format(format, static_cast<char>(firstLetter + i)));
}
