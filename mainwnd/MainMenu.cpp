#include "mainwnd/MainMenu.h"

#include "core/ResString.h"
#include "mainwnd/CommandTable.h"
#include "platform/Format.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/TextCatalog.h"
#include "resources/MenuTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

enum class Kind : std::uint8_t
{
    Item,  // a command
    Popup, // opens a popup, closed by End
    End,
    Separator,
    Block, // the items of a block, rebuilt for the open system
};

struct Entry
{
    Kind kind;
    std::uint32_t key = 0; // command id, popup key or first id of the block
};

constexpr Entry Item(std::uint32_t id)
{
    return {Kind::Item, id};
}
constexpr Entry Popup(int popup, int nested = -1)
{
    return {Kind::Popup, MenuPopupKey(popup, nested)};
}
constexpr Entry End{Kind::End};
constexpr Entry Separator{Kind::Separator};
constexpr Entry Block(cmd::IdRange block)
{
    return {Kind::Block, block.first};
}

using namespace cmd;

// Menu 139. The Configure popup keeps Load Recent at position 13 behind the separator.
constexpr Entry kMainMenu[] = {
    Popup(0), // File
    Item(FileOpen),
    Item(FileSaveAs),
    Item(FilePrint),
    Separator,
    Item(FileExit),
    End,
    Popup(1), // Edit
    Item(EditCopyScreen),
    Item(EditClearAcquisition),
    Item(EditFind),
    End,
    Popup(2), // View
    Item(ViewOscilloscope),
    Item(ViewSpectrum),
    Item(ViewVoltmeter),
    Item(ViewFullScreen),
    Item(ViewBrowseRecords),
    Item(ViewBrowseFile),
    Item(ViewLogFile),
    End,
    Popup(3), // Configure
    Item(ConfigureSystem),
    Item(ConfigureAcquire),
    Popup(3, 0),
    Block(ConfigureTrigger),
    End,
    Item(ConfigureHorizontal),
    Popup(3, 1),
    Block(ConfigureInput),
    Separator,
    Item(ConfigureInputEnables),
    End,
    Popup(3, 2),
    Block(ConfigureMath),
    End,
    Popup(3, 3),
    Block(ConfigureReference),
    End,
    Popup(3, 4),
    Block(ConfigureSimulator),
    End,
    Item(ConfigurePlugins),
    Item(ConfigureView),
    Item(ConfigurePreferences),
    Separator,
    Item(SettingsLoad),
    Item(SettingsLoadRecent),
    Item(SettingsLoadDefault),
    Item(SettingsSave),
    Item(SettingsSaveAs),
    End,
    Popup(4), // Cursors
    Item(CursorsHideVertical),
    Popup(4, 0),
    Block(CursorsInput),
    End,
    Popup(4, 1),
    Block(CursorsMath),
    End,
    Popup(4, 2),
    Block(CursorsReference),
    End,
    Item(CursorsShowHorizontal),
    End,
    Popup(5), // Tools
    Popup(5, 0),
    Item(ToolsBoardCalibration),
    End,
    Popup(5, 1),
    Item(ToolsBenchmarkDisk),
    Item(ToolsBenchmarkBus),
    End,
    Popup(5, 2),
    Item(ToolsCoprocessor.At(0)),
    Item(ToolsCoprocessor.At(1)),
    Item(ToolsCoprocessor.At(2)),
    Item(ToolsCoprocessor.At(3)),
    Item(ToolsCoprocessor.At(4)),
    Item(ToolsCoprocessor.At(5)),
    Item(ToolsCoprocessor.At(6)),
    Item(ToolsCoprocessor.At(7)),
    End,
    Popup(5, 3),
    Item(ToolsSpectrumInformation),
    Item(ToolsDigitalFilter),
    End,
    Popup(5, 4),
    Item(ToolsApiTrace),
    Item(ToolsApiLogView),
    Item(ToolsApiLogClear),
    End,
    Item(ToolsAcquireToFile),
    Item(ToolsStreamToMemory),
    Item(ToolsPowerMonitor),
    End,
    Popup(6), // Help
    Item(HelpContents),
    Item(HelpRemoteSupport),
    Popup(6, 0),
    Item(HelpWebHome),
    Item(HelpWebSupport),
    Item(HelpSendFeedback),
    End,
    Item(HelpAbout),
    End,
};

// Menu 184, one entry per popup.
constexpr Entry kContextMenu[] = {
    Popup(0), // Vertical
    Item(ContextConfigure),
    Item(ContextIncreaseVertical),
    Item(ContextDecreaseVertical),
    Item(ContextShowCursors),
    Popup(0, 0),
    Block(ContextSaveAsReference),
    End,
    Item(ContextDisable),
    Item(ConfigureInputEnables),
    Item(ContextEnableOtherInputs),
    Item(ContextDisableOtherInputs),
    End,
    Popup(1), // Horizontal
    Item(ContextConfigureHorizontal),
    Item(ContextIncreaseTime),
    Item(ContextDecreaseTime),
    Item(ContextShowHorizontalCursors),
    End,
    Popup(2), // Acquire
    Item(ContextConfigureAcquire),
    Item(ContextStart),
    Item(ContextStop),
    Item(ContextBrowseRecords),
    End,
    Popup(3), // Graticule
    Item(GraticuleConfigureAcquire),
    Item(GraticuleStart),
    Item(GraticuleStop),
    Item(GraticuleBrowseRecords),
    Item(GraticuleConfigureHorizontal),
    Item(GraticuleIncreaseTime),
    Item(GraticuleDecreaseTime),
    Item(GraticuleHorizontalCursors),
    Item(GraticuleFullScreen),
    Item(GraticuleConfigurePreferences),
    End,
    Popup(4),
    Item(ContextConfigureSystem),
    End,
    Popup(5),
    Item(ContextConfigurePlugins),
    Item(ContextConfigureActivePlugin),
    End,
    Popup(6),
    Item(ContextConfigureDisplay),
    End,
    Popup(7),
    Item(ContextConfigureTrigger),
    End,
    Popup(8), // Meter
    Item(MeterConfigure),
    Item(MeterDisable),
    Popup(8, 0),
    Item(MeterHighlight.At(0)),
    Item(MeterHighlight.At(1)),
    Item(MeterHighlight.At(2)),
    Item(MeterHighlight.At(3)),
    End,
    End,
    Popup(9), // Scroll
    Item(ContextScroll.At(0)),
    Item(ContextScroll.At(1)),
    Item(ContextScroll.At(2)),
    Item(ContextScroll.At(3)),
    Item(ContextScroll.At(4)),
    End,
    Popup(10),
    Item(ContextConfigureView),
    End,
    Popup(11),
    Item(ToolsApiTrace),
    Item(ToolsApiLogView),
    Item(ToolsApiLogClear),
    End,
};

constexpr int kContextPopups = 12;

bool IsRadio(cmd::Id id)
{
    return id == ViewOscilloscope || id == ViewSpectrum || id == ViewVoltmeter || id == CursorsHideVertical ||
           CursorsInput.Contains(id) || CursorsMath.Contains(id) || CursorsReference.Contains(id);
}

std::string CatalogText(const platform::TextCatalog& texts, std::uint32_t menuId, std::uint32_t key)
{
    const char* text = texts.FindDialogText(menuId, key);
    return text ? std::string(text) : platform::TextCatalog::MissingStringText(key);
}

QString ToQt(const std::string& text)
{
    return QString::fromStdString(text);
}

cmd::Id ActionId(const QAction* action)
{
    bool ok = false;
    const cmd::Id id = action->data().toUInt(&ok);
    return ok && !action->menu() ? id : 0;
}

// The rules of a popup's items run when it is about to open.
void UpdateOnShow(QMenu* menu, platform::CommandSet& commands)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &commands] {
        for (QAction* action : menu->actions())
            if (const cmd::Id id = ActionId(action))
                commands.Update(id);
    });
}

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

std::string CMainMenu::Text(std::uint32_t key) const
{
    return CatalogText(m_texts, kMainMenuId, key);
}

void CMainMenu::Build()
{
    const platform::TextCatalog& texts = m_texts;
    auto* viewModes = new QActionGroup(m_bar);
    viewModes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto* cursors = new QActionGroup(m_bar);
    cursors->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

    std::vector<QMenu*> stack;
    std::vector<std::size_t> pendingBlocks; // sites still waiting for the item behind them
    for (const Entry& e : kMainMenu) {
        QMenu* current = stack.empty() ? nullptr : stack.back();
        QAction* added = nullptr;
        switch (e.kind) {
        case Kind::Popup: {
            const QString title = ToQt(CatalogText(texts, kMainMenuId, e.key));
            QMenu* menu = current ? current->addMenu(title) : m_bar->addMenu(title);
            UpdateOnShow(menu, m_commands);
            stack.push_back(menu);
            added = menu->menuAction();
            break;
        }
        case Kind::End:
            for (std::size_t i : pendingBlocks)
                if (m_blocks[i].menu == current)
                    m_blocks[i].before = nullptr;
            std::erase_if(pendingBlocks, [&](std::size_t i) { return m_blocks[i].menu == current; });
            stack.pop_back();
            continue;
        case Kind::Separator:
            added = current->addSeparator();
            break;
        case Kind::Block: {
            const CommandRow* row = FindCommandRow(e.key);
            m_blocks.push_back({current, nullptr, {row->first, row->last}});
            pendingBlocks.push_back(m_blocks.size() - 1);
            continue;
        }
        case Kind::Item: {
            added = m_commands.Add(e.key, CatalogText(texts, kMainMenuId, e.key));
            current->addAction(added);
            if (IsRadio(e.key)) {
                added->setCheckable(true);
                (e.key == CursorsHideVertical ? cursors : viewModes)->addAction(added);
            }
            break;
        }
        }
        // The first entry after a block marks where its items go.
        for (std::size_t i : pendingBlocks)
            if (m_blocks[i].menu == current)
                m_blocks[i].before = added;
        std::erase_if(pendingBlocks, [&](std::size_t i) { return m_blocks[i].menu == current; });
    }

    m_configure = TopPopup(3);
    m_tools = TopPopup(5);
    m_calibration = PopupOf(ToolsBoardCalibration);
    QObject::connect(m_configure, &QMenu::aboutToShow, m_configure, [this] {
        std::vector<CConfigList::MenuItem> items;
        CConfigList::Instance().BuildMenu(&items);
        RebuildLoadRecent(items);
    });
    // The rebuilt cursor items join the radio group of Hide Vertical.
    m_cursorGroup = cursors;
}

QMenu* CMainMenu::TopPopup(int index) const
{
    const QList<QAction*> tops = m_bar->actions();
    return index >= 0 && index < tops.size() ? tops[index]->menu() : nullptr;
}

QMenu* CMainMenu::PopupOf(cmd::Id id) const
{
    std::vector<QMenu*> todo;
    for (QAction* top : m_bar->actions())
        if (top->menu())
            todo.push_back(top->menu());
    while (!todo.empty()) {
        QMenu* menu = todo.back();
        todo.pop_back();
        for (QAction* action : menu->actions()) {
            if (action->menu())
                todo.push_back(action->menu());
            else if (ActionId(action) == id)
                return menu;
        }
    }
    return nullptr;
}

void CMainMenu::RebuildBlock(BlockSite& site, int count, const std::vector<std::string>& texts)
{
    for (QAction* action : site.menu->actions())
        if (site.block.Contains(ActionId(action)))
            site.menu->removeAction(action);
    count = std::clamp(count, 0, site.block.Count());
    const bool radio = IsRadio(site.block.first);
    for (int i = 0; i < count; ++i) {
        QAction* action = m_commands.Add(site.block.At(i), texts[static_cast<std::size_t>(i)]);
        if (radio) {
            action->setCheckable(true);
            m_cursorGroup->addAction(action);
        }
        site.menu->insertAction(site.before, action);
    }
}

void CMainMenu::RebuildInputPopups(int channelCount, int boardCount)
{
    for (BlockSite& site : m_blocks) {
        const cmd::Id first = site.block.first;
        if (first == ConfigureTrigger.first)
            RebuildBlock(site, boardCount, NumberedTexts(Text(first), site.block.Count(), false));
        else if (first == ConfigureInput.first || first == ConfigureSimulator.first)
            RebuildBlock(site, channelCount, NumberedTexts(Text(first), site.block.Count(), false));
        else if (first == CursorsInput.first)
            RebuildBlock(site, channelCount, NumberedTexts(Text(first), site.block.Count(), true));
    }
}

void CMainMenu::RebuildMathPopups(int mathCount, char firstLetter)
{
    for (BlockSite& site : m_blocks) {
        const cmd::Id first = site.block.first;
        if (first == ConfigureMath.first || first == CursorsMath.first)
            RebuildBlock(
                site, mathCount,
                LetteredTexts(Text(first), site.block.Count(), firstLetter, first == CursorsMath.first));
    }
}

void CMainMenu::RebuildReferencePopups(int referenceCount, char firstLetter)
{
    for (BlockSite& site : m_blocks) {
        const cmd::Id first = site.block.first;
        if (first == ConfigureReference.first || first == CursorsReference.first)
            RebuildBlock(
                site, referenceCount,
                LetteredTexts(Text(first), site.block.Count(), firstLetter, first == CursorsReference.first));
    }
}

void CMainMenu::InitToolsMenu(std::uint32_t debugFlags)
{
    if (!m_tools || !m_calibration)
        return;
    QAction* verification = nullptr;
    for (QAction* action : m_calibration->actions())
        if (ActionId(action) == ToolsDataVerification)
            verification = action;
    if ((debugFlags & 0x80) != 0) {
        if (!verification)
            m_calibration->addAction(m_commands.Add(ToolsDataVerification, LoadResString(2708)));
    } else if (verification) {
        m_calibration->removeAction(verification);
    }
    const QList<QAction*> items = m_tools->actions();
    const bool streamPresent = std::any_of(items.begin(), items.end(),
                                           [](const QAction* a) { return ActionId(a) == ToolsStreamToDisk; });
    if (!streamPresent)
        m_tools->addAction(m_commands.Add(ToolsStreamToDisk, LoadResString(2269)));
}

void CMainMenu::RebuildLoadRecent(std::span<const CConfigList::MenuItem> items)
{
    if (!m_configure)
        return;
    if (!m_loadRecent) {
        QAction* placeholder = nullptr;
        for (QAction* action : m_configure->actions())
            if (ActionId(action) == SettingsLoadRecent)
                placeholder = action;
        if (!placeholder)
            return;
        m_loadRecent = new QMenu(ToQt(LoadResString(2117)), m_configure);
        UpdateOnShow(m_loadRecent, m_commands);
        m_configure->insertMenu(placeholder, m_loadRecent);
        m_configure->removeAction(placeholder);
    }
    m_loadRecent->clear();
    for (const CConfigList::MenuItem& item : items) {
        if (!RecentFiles.Contains(item.id))
            continue;
        QAction* action = m_commands.Add(item.id, item.text);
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
    if (popup < 0 || popup >= kContextPopups)
        return nullptr;
    const std::uint32_t key = MenuPopupKey(popup);
    const Entry* e = std::find_if(std::begin(kContextMenu), std::end(kContextMenu),
                                  [key](const Entry& x) { return x.kind == Kind::Popup && x.key == key; });
    auto* root = new QMenu(ToQt(CatalogText(texts, kContextMenuId, key)), parent);
    std::vector<QMenu*> stack{root};
    for (++e; !stack.empty(); ++e) {
        QMenu* current = stack.back();
        switch (e->kind) {
        case Kind::Popup: {
            QMenu* menu = current->addMenu(ToQt(CatalogText(texts, kContextMenuId, e->key)));
            stack.push_back(menu);
            break;
        }
        case Kind::End:
            stack.pop_back();
            break;
        case Kind::Separator:
            current->addSeparator();
            break;
        case Kind::Block:
            break; // rebuilt by the canvas
        case Kind::Item: {
            // An item of its own: the context menu's texts differ from the main menu's.
            auto* action = new QAction(ToQt(CatalogText(texts, kContextMenuId, e->key)), current);
            const cmd::Id id = e->key;
            action->setData(id);
            QObject::connect(action, &QAction::triggered, &commands,
                             [&commands, id] { commands.Execute(id); });
            current->addAction(action);
            break;
        }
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
    saveAs->clear();
    const std::string format =
        CatalogText(platform::ProgramTexts(), kContextMenuId, ContextSaveAsReference.first);
    const int count = std::clamp(referenceCount, 0, ContextSaveAsReference.Count());
    for (int i = 0; i < count; ++i) {
        const cmd::Id id = ContextSaveAsReference.At(i);
        auto* action =
            new QAction(ToQt(platform::Format(format, static_cast<char>(firstLetter + i))), saveAs);
        action->setData(id);
        QObject::connect(action, &QAction::triggered, &commands, [&commands, id] { commands.Execute(id); });
        saveAs->addAction(action);
    }
}
