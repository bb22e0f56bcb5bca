/*
 * Lets the user switch plugins on and off, read their details and open their own configuration.
 * The list items carry plugin pointers, and edits go straight into the plugins' flags, so
 * OnInitDialog first saves those flags and OnCancel writes them back. UpdateControls derives the
 * details and button states from the main check box and the current row, and also marks the shown
 * plugin as selected. While m_filling is set, the list's signals are ignored, so that changes made
 * by the code are not taken for the user's.
 */
#include "acquisition/ui/PluginDlg.h"

#include "acquisition/IPluginListBox.h"
#include "acquisition/PluginInfo.h"
#include "acquisition/PluginList.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Ids.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

using platform::IDCANCEL;
using platform::IDOK;

namespace {

// The check list as CPluginList::FillListBox fills it; an item's plugin rides in its user data.
class CheckListAdapter final : public IPluginListBox
{
public:
    explicit CheckListAdapter(QListWidget& list) : m_list(list) {}

    int AddString(const std::string& text) override
    {
        // Constructing the item with the list as parent appends it and gives the list ownership.
        // Its check state is set before any plugin pointer is attached.
        auto* item = new QListWidgetItem(QString::fromStdString(text), &m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        return m_list.row(item);
    }
    void SetCheck(int index, bool checked) override
    {
        if (QListWidgetItem* item = m_list.item(index))
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    int SetItemDataPtr(int index, CPluginInfo* plugin) override
    {
        QListWidgetItem* item = m_list.item(index);
        if (!item)
            return -1;
        // The pointer is stored as an integer and owns nothing; the plugin must outlive the item.
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(plugin)));
        return 0;
    }
    void SetTopIndex(int index) override
    {
        if (QListWidgetItem* item = m_list.item(index))
            m_list.scrollToItem(item, QAbstractItemView::PositionAtTop);
    }
    int SetCurSel(int index) override
    {
        // An index outside the list, such as 3 in a list of three, is refused with -1 and the
        // current row stays.
        if (index < 0 || index >= m_list.count())
            return -1;
        m_list.setCurrentRow(index);
        return index;
    }

private:
    QListWidget& m_list;
};

CPluginInfo* PluginOf(const QListWidgetItem* item)
{
    // An item without stored data yields 0 and so a null plugin, the same answer as for no item.
    return item ? reinterpret_cast<CPluginInfo*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

// The plugins whose help topics come with the program, by exact file name.
constexpr std::array<std::pair<const char*, std::uint32_t>, 6> kPluginTopics{{
    {"Clockgate.so", 0x21000},
    {"Skipmark.so", 0x21001},
    {"Plugin.so", 0x21002},
    {"Sumstack.so", 0x21003},
    {"Meanfold.so", 0x21004},
    {"Tapewell.so", 0x21005},
}};

} // namespace

CPluginDlg::CPluginDlg(CPluginList& plugins, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_plugins(plugins)
{
    auto* pluginsOn = Add<QCheckBox>(IDC_PLUGINS_ON);
    auto* list = Add<QListWidget>(IDC_LIST);

    auto* group = Add<QGroupBox>(IDC_PROPERTIES);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Add<QLabel>(IDC_LABEL_FILE_NAME), 0, 0);
    grid->addWidget(Add<QLineEdit>(IDC_FILE_NAME), 0, 1);
    grid->addWidget(Add<QLabel>(IDC_LABEL_DATE), 1, 0);
    grid->addWidget(Add<QLineEdit>(IDC_DATE), 1, 1);
    grid->addWidget(Add<QLabel>(IDC_LABEL_VERSION), 2, 0);
    grid->addWidget(Add<QLineEdit>(IDC_VERSION), 2, 1);
    grid->addWidget(Add<QLabel>(IDC_LABEL_DESCRIPTION), 3, 0);
    grid->addWidget(Add<QPlainTextEdit>(IDC_DESCRIPTION), 3, 1);
    for (const int id : {IDC_FILE_NAME, IDC_DATE, IDC_VERSION})
        Control<QLineEdit>(id)->setReadOnly(true);
    Control<QPlainTextEdit>(IDC_DESCRIPTION)->setReadOnly(true);

    auto* buttons = new QHBoxLayout;
    for (const int id : {IDC_ENABLE, IDC_DISABLE, IDC_CONFIGURE})
        buttons->addWidget(Add<QPushButton>(id));

    auto* top = new QVBoxLayout(this);
    top->addWidget(pluginsOn);
    top->addWidget(list);
    top->addWidget(group);
    top->addLayout(buttons);
    top->addLayout(ButtonRow({IDOK, IDCANCEL}));

    OnClicked(IDC_PLUGINS_ON, [this] { UpdateControls(); });
    // The previous plugin loses its selected mark before UpdateControls marks the one on the new
    // row, so moving through the list does not leave a trail of selected plugins.
    connect(list, &QListWidget::currentRowChanged, this, [this] {
        if (m_filling)
            return;
        if (m_current)
            m_current->m_selected = 0;
        m_current = nullptr;
        m_currentFileName.clear();
        UpdateControls();
    });
    // Reached when the user ticks a box in the list; the Enable and Disable buttons go through
    // SetCurrentEnabled instead.
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling)
            return;
        if (CPluginInfo* plugin = PluginOf(item)) {
            // Relaxed order is enough for the flag's own value, but it publishes no other data to
            // a thread that reads it.
            plugin->m_enabled.store(item->checkState() == Qt::Checked ? 1 : 0, std::memory_order_relaxed);
            UpdateControls();
        }
    });
    // A double click obeys the Configure button's state, so it does nothing for a plugin that
    // cannot be configured.
    connect(list, &QListWidget::itemDoubleClicked, this, [this] {
        if (Item(IDC_CONFIGURE)->isEnabled())
            OnConfigure();
    });
    OnClicked(IDC_ENABLE, [this] { SetCurrentEnabled(true); });
    OnClicked(IDC_DISABLE, [this] { SetCurrentEnabled(false); });
    OnClicked(IDC_CONFIGURE, [this] { OnConfigure(); });
}

CPluginDlg::~CPluginDlg() = default;

// The comparison is exact, including case: "Skipmark.so" gives 0x21001, "skipmark.so" gives 0.
std::uint32_t CPluginDlg::PluginHelpContext(const std::string& fileName)
{
    for (const auto& [name, context] : kPluginTopics) {
        if (fileName == name)
            return context;
    }
    return 0;
}

void CPluginDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_PLUGINS_ON, PluginsOn);
}

bool CPluginDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    auto* list = Control<QListWidget>(IDC_LIST);
    // The flags are saved before the list is filled and before UpdateControls marks a plugin as
    // selected. The saved addresses point into the plugin list's own elements, so those must not
    // move while the dialog is open.
    m_saved.clear();
    for (CPluginInfo& plugin : m_plugins.GetPlugins())
        m_saved.push_back({&plugin, plugin.m_enabled.load(std::memory_order_relaxed), plugin.m_selected});
    m_filling = true;
    CheckListAdapter adapter(*list);
    m_plugins.FillListBox(&adapter);
    m_filling = false;
    // With no plugins there is nothing to switch on, so the main box is cleared and locked before
    // UpdateControls reads it.
    if (list->count() == 0) {
        auto* pluginsOn = Control<QCheckBox>(IDC_PLUGINS_ON);
        pluginsOn->setChecked(false);
        pluginsOn->setEnabled(false);
    }
    UpdateControls();
    return true;
}

// Opens whatever topic is set at the moment, which OnConfigure changes for the time a plugin's own
// dialog is up.
bool CPluginDlg::OnHelpInfo()
{
    OpenHelpTopic(m_helpContext);
    return true;
}

void CPluginDlg::OnCancel()
{
    // The list changes the plugins' flags as the user works; Cancel takes every change back.
    for (const SavedFlags& saved : m_saved) {
        saved.plugin->m_enabled.store(saved.enabled, std::memory_order_relaxed);
        saved.plugin->m_selected = saved.selected;
    }
    m_saved.clear();
    CHtmlHelpDialog::OnCancel();
}

CPluginInfo* CPluginDlg::CurrentItemPlugin() const
{
    return PluginOf(Control<QListWidget>(IDC_LIST)->currentItem());
}

// Must run after each change to the main box, the current row or a plugin's flag. It is more than
// display: it also records the current plugin and sets its selected mark, which the row handler
// later clears through m_current.
void CPluginDlg::UpdateControls()
{
    const bool on = Control<QCheckBox>(IDC_PLUGINS_ON)->isChecked();
    // Switching the main box off counts as having no plugin: the details are emptied and all three
    // buttons disabled. The list keeps its current row, so switching it on again brings the same
    // plugin back.
    CPluginInfo* plugin = on ? CurrentItemPlugin() : nullptr;
    bool enabled = false;
    bool configurable = false;
    if (plugin) {
        Control<QLineEdit>(IDC_FILE_NAME)->setText(QString::fromStdString(plugin->m_fileName));
        Control<QLineEdit>(IDC_DATE)->setText(QString::fromStdString(plugin->m_date));
        Control<QLineEdit>(IDC_VERSION)->setText(QString::fromStdString(plugin->m_version));
        Control<QPlainTextEdit>(IDC_DESCRIPTION)->setPlainText(QString::fromStdString(plugin->m_description));
        m_currentFileName = plugin->m_fileName;
        m_current = plugin;
        plugin->m_selected = 1;
        enabled = plugin->IsEnabled();
        // Bit 0 of the flags decides whether Configure is offered: flags of 3 allow it, flags of 2
        // do not.
        configurable = (plugin->m_flags & 1u) != 0;
    } else {
        for (const int id : {IDC_FILE_NAME, IDC_DATE, IDC_VERSION})
            Control<QLineEdit>(id)->clear();
        Control<QPlainTextEdit>(IDC_DESCRIPTION)->clear();
    }
    for (const int id : {IDC_LIST, IDC_PROPERTIES, IDC_LABEL_FILE_NAME, IDC_LABEL_DATE, IDC_LABEL_VERSION,
                         IDC_LABEL_DESCRIPTION, IDC_FILE_NAME, IDC_DATE, IDC_VERSION, IDC_DESCRIPTION})
        Item(id)->setEnabled(on);
    Item(IDC_ENABLE)->setEnabled(plugin && !enabled);
    Item(IDC_DISABLE)->setEnabled(plugin && enabled);
    Item(IDC_CONFIGURE)->setEnabled(plugin && configurable);
}

void CPluginDlg::SetCurrentEnabled(bool enabled)
{
    auto* list = Control<QListWidget>(IDC_LIST);
    QListWidgetItem* item = list->currentItem();
    CPluginInfo* plugin = PluginOf(item);
    if (!plugin)
        return;
    plugin->m_enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
    // Setting the check state emits itemChanged, whose handler would store the flag and update the
    // controls a second time.
    m_filling = true;
    item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
    UpdateControls();
    // The button just clicked may now be disabled, so the focus goes to OK.
    Item(IDOK)->setFocus();
}

void CPluginDlg::OnConfigure()
{
    CPluginInfo* plugin = CurrentItemPlugin();
    if (!plugin)
        return;
    // A plugin without a known topic leaves the dialog's own topic in place.
    if (const std::uint32_t topic = PluginHelpContext(plugin->m_fileName))
        m_helpContext = topic;
    plugin->Configure(Handle());
    // Put back once Configure returns, so that help belongs to this dialog again.
    m_helpContext = kHelpContext;
}
