/*
 * Builds and runs the modal window that edits a monitor's settings. Run copies the settings into a
 * dialog object's members, DoDataExchange moves them to and from the controls, and only OK copies
 * them back, after which the settings file is written and the recorder is brought up to date.
 * Board, device and channel choices feed a derived log file name, and a device change also reloads
 * the channel list. OK and the status button share Validate, so neither goes ahead with values
 * that fail its checks.
 */
#include "plugins/Voltwatch/ConfigDlg.h"

#include "core/ErrorText.h"
#include "core/FolderHelpers.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Voltwatch/MonitorFormat.h"
#include "plugins/Voltwatch/PowerMonitor.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <charconv>

namespace {

using D = CConfigDlg;
using platform::ControlSite;

// The captions, in the order they are made.
enum : int
{
    kBoardCaption = ControlSite::StaticId(1),
    kDeviceCaption = ControlSite::StaticId(2),
    kChannelCaption = ControlSite::StaticId(3),
    kIntervalCaption = ControlSite::StaticId(4),
    kTimeCaption = ControlSite::StaticId(5),
    kRangeCaption = ControlSite::StaticId(6),
    kNameCaption = ControlSite::StaticId(7),
    kDirectoryCaption = ControlSite::StaticId(8),
};

// The row with id 0 carries the window title. An ampersand marks the letter after it as the
// keyboard shortcut.
const KorvelResDialogText kDialogTexts[] = {
    {D::IDD, 0, "Configure Power Monitor"},
    {D::IDD, kBoardCaption, "&Board Id"},
    {D::IDD, D::IDC_STATUS, "&Status..."},
    {D::IDD, kDeviceCaption, "&Device Id"},
    {D::IDD, kChannelCaption, "&Channel"},
    {D::IDD, kIntervalCaption, "&Update interval (ms)"},
    {D::IDD, D::IDC_SHOW_GRAPH, "Sh&ow chart recorder"},
    {D::IDD, kTimeCaption, "Time / division"},
    {D::IDD, kRangeCaption, "&Range (%)"},
    {D::IDD, D::IDC_SAVE, "Sa&ve data to file"},
    {D::IDD, kNameCaption, "Name"},
    {D::IDD, kDirectoryCaption, "Direc&tory"},
    {D::IDD, D::IDC_BROWSE, "&..."},
    {D::IDD, platform::IDOK, "OK"},
    {D::IDD, platform::IDCANCEL, "Cancel"},
};

// Percent limits that Validate applies itself, once the control values have reached the members.
// The setting behind them is a fraction, so 500 percent is stored as 5.
constexpr double kMinPercent = 0.01, kMaxPercent = 500;
constexpr std::size_t kMaxDirectoryLength = 260;

} // namespace

const platform::TextCatalog& CConfigDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

// Lays the controls out in a grid of ten rows and three columns, with OK and Cancel below. The
// handlers are connected last, when the controls they look up by id already exist.
CConfigDlg::CConfigDlg(CPowerMonitor& monitor) : platform::Dialog(IDD, nullptr, Texts()), m_monitor(monitor)
{
    auto* grid = new QGridLayout;
    // Captions are numbered by creation, not by row. Rows 4 and 7 hold check boxes with their own
    // text and get no caption, so row 8 has the seventh one, kNameCaption. Adding a caption
    // between two others shifts the numbers of those that follow, and the enum above must shift
    // with them.
    const auto caption = [&](int row) { grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row, 0); };
    caption(0);
    grid->addWidget(Add<QComboBox>(IDC_BOARD), 0, 1);
    grid->addWidget(AddButton(IDC_STATUS), 0, 2);
    caption(1);
    grid->addWidget(Add<QComboBox>(IDC_DEVICE), 1, 1);
    caption(2);
    grid->addWidget(Add<QComboBox>(IDC_CHANNEL), 2, 1, 1, 2);
    caption(3);
    auto* interval = Add<QLineEdit>(IDC_INTERVAL);
    auto* intervalSpin = Add<platform::SpinButton>(IDC_INTERVAL_SPIN);
    intervalSpin->SetBuddy(interval);
    auto* intervalPair = new QHBoxLayout;
    intervalPair->setSpacing(0);
    intervalPair->addWidget(interval);
    intervalPair->addWidget(intervalSpin);
    grid->addLayout(intervalPair, 3, 1);
    grid->addWidget(Add<QCheckBox>(IDC_SHOW_GRAPH), 4, 0, 1, 3);
    caption(5);
    // Read-only because the text is derived: OnIntervalEdited computes it from the interval.
    Add<QLineEdit>(IDC_TIME_PER_DIV)->setReadOnly(true);
    grid->addWidget(Item(IDC_TIME_PER_DIV), 5, 1);
    caption(6);
    auto* range = Add<QLineEdit>(IDC_RANGE);
    auto* rangeSpin = Add<platform::SpinButton>(IDC_RANGE_SPIN);
    rangeSpin->SetBuddy(range);
    auto* rangePair = new QHBoxLayout;
    rangePair->setSpacing(0);
    rangePair->addWidget(range);
    rangePair->addWidget(rangeSpin);
    grid->addLayout(rangePair, 6, 1);
    grid->addWidget(Add<QCheckBox>(IDC_SAVE), 7, 0, 1, 3);
    caption(8);
    // Read-only because RenameLogFile composes the name from the chosen board, device and channel.
    Add<QLineEdit>(IDC_FILE)->setReadOnly(true);
    grid->addWidget(Item(IDC_FILE), 8, 1, 1, 2);
    caption(9);
    grid->addWidget(Add<QLineEdit>(IDC_DIRECTORY), 9, 1);
    grid->addWidget(AddButton(IDC_BROWSE), 9, 2);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    // Board, device and channel are all part of the log file name, so a change to any of them
    // composes it again.
    OnChanged(IDC_BOARD, [this] { RenameLogFile(); });
    OnChanged(IDC_DEVICE, [this] {
        // The channel list comes first: refilling it clears the selection and puts it back, and
        // the rename then reads the restored selection.
        FillChannels(Control<QComboBox>(IDC_DEVICE)->currentIndex());
        RenameLogFile();
    });
    OnChanged(IDC_CHANNEL, [this] { RenameLogFile(); });
    OnChanged(IDC_INTERVAL, [this] { OnIntervalEdited(); });
    OnClicked(IDC_SHOW_GRAPH, [this] { UpdateControls(); });
    OnClicked(IDC_SAVE, [this] { UpdateControls(); });
    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    // Validate also brings the controls' values into the members, so the status window opens on
    // the board chosen now, not on the one stored in the settings. The settings themselves stay
    // unchanged until OK.
    OnClicked(IDC_STATUS, [this] {
        if (Validate() && !m_monitor.ShowStatusDialog(m_boardCount, m_boardIndex))
            Warn("Error: Unable to create dialog", 0);
    });
}

// The result tells whether a dialog could be shown, not how it ended: Cancel returns true as well
// and leaves the settings as they were.
bool CConfigDlg::Run(CPowerMonitor& monitor)
{
    // The cast yields null both without an application object and with a plain QCoreApplication,
    // which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        CPluginHost::Instance().Log("Error: DialogBox failed with error %lu - %s", std::uint32_t(ENXIO),
                                    ErrorText(ENXIO));
        return false;
    }
    CMonitorSettings& s = monitor.Settings();
    CConfigDlg dialog(monitor);
    // The members must be set before DoModal, because OnInitDialog fills the lists and the time
    // text from them.
    dialog.m_boardCount = monitor.BoardCount();
    dialog.m_deviceCount = monitor.DeviceCount();
    dialog.m_saveToFile = s.SaveToFile;
    dialog.m_file = s.File;
    dialog.m_directory = s.Directory;
    dialog.m_showGraph = s.ShowGraph;
    dialog.m_interval = s.UpdateInterval_ms;
    dialog.m_boardIndex = s.BoardIndex;
    dialog.m_deviceIndex = s.DeviceIndex;
    dialog.m_channelIndex = s.ChannelIndex;
    // The dialog works in percent and the settings in fractions: 0.12 is shown as 12 and divided
    // by 100 again after OK.
    dialog.m_rangePercent = s.Range_fraction * 100;
    if (dialog.DoModal() != platform::IDOK)
        return true;
    s.SaveToFile = dialog.m_saveToFile;
    s.File = dialog.m_file;
    s.Directory = dialog.m_directory;
    // LogPath is derived from Directory and File, so it is rebuilt here; otherwise lines would
    // still be appended to the previous file.
    s.BuildLogPath();
    s.ShowGraph = dialog.m_showGraph;
    s.UpdateInterval_ms = dialog.m_interval;
    s.BoardIndex = dialog.m_boardIndex;
    s.DeviceIndex = dialog.m_deviceIndex;
    s.ChannelIndex = dialog.m_channelIndex;
    s.Range_fraction = dialog.m_rangePercent / 100;
    monitor.WriteSettings();
    monitor.ApplyToRecorder();
    return true;
}

// Fills the lists before the base class runs, since a combo box can select an index only once it
// has an item there. The lists show numbers from 1 while the members hold indexes from 0.
bool CConfigDlg::OnInitDialog()
{
    Control<platform::SpinButton>(IDC_INTERVAL_SPIN)->SetRange(100, 3600000);
    Control<platform::SpinButton>(IDC_RANGE_SPIN)->SetRange(0, 500);
    auto* board = Control<QComboBox>(IDC_BOARD);
    for (int i = 1; i <= m_boardCount; ++i)
        board->addItem(QString::number(i));
    auto* device = Control<QComboBox>(IDC_DEVICE);
    for (int i = 1; i <= m_deviceCount; ++i)
        device->addItem(QString::number(i));
    // A device index outside 0 to 4 shows the channels of the first device instead.
    FillChannels(m_deviceIndex >= 0 && m_deviceIndex <= 4 ? m_deviceIndex : 0);
    platform::Dialog::OnInitDialog();
    SetItemText(IDC_TIME_PER_DIV, FormatTimePerDivision(m_interval * 0.01));
    UpdateControls();
    return true;
}

// Each device owns ten consecutive entries of the monitor's channel list, so input 3 of device 1
// is entry 13. Entries past the end of that list give a neutral channel, so the box still gets ten
// items.
void CConfigDlg::FillChannels(int device)
{
    auto* box = Control<QComboBox>(IDC_CHANNEL);
    // clear() drops the selection, so the index is kept here to stay on the same input number when
    // the device changes. On the first fill it is -1 and nothing is restored.
    const int selected = box->currentIndex();
    box->clear();
    for (int input = 0; input < 10; ++input) {
        const CAdtChannel& c = m_monitor.Channels().Channel(static_cast<std::size_t>(input + 10 * device));
        box->addItem(QString::fromStdString(c.label.empty() ? c.name : c.name + " " + c.label));
    }
    if (selected >= 0)
        box->setCurrentIndex(selected);
}

// Composes the name as board-device-channel, with board and device counted from 1. Board index 0,
// device index 1 and a channel named Vdd with label "+3.3 V" give "1-2-Vdd _3.3_V.log".
void CConfigDlg::RenameLogFile()
{
    const int board = Control<QComboBox>(IDC_BOARD)->currentIndex();
    const int device = Control<QComboBox>(IDC_DEVICE)->currentIndex();
    const int channel = Control<QComboBox>(IDC_CHANNEL)->currentIndex();
    // A combo box without a selection reports -1. The file name then stays as it was.
    if (board < 0 || board >= m_boardCount || device < 0 || device >= m_deviceCount || channel < 0 || channel > 9)
        return;
    const CAdtChannel& c = m_monitor.Channels().Channel(static_cast<std::size_t>(channel + 10 * device));
    std::string input = c.name;
    if (!c.label.empty()) {
        std::string label = c.label;
        // Plus signs and blanks are replaced in the label only; the blank that joins name and
        // label stays.
        for (char& ch : label)
            if (ch == '+' || ch == ' ')
                ch = '_';
        input += " " + label;
    }
    SetItemText(IDC_FILE, platform::Format("%d-%d-%s.log", board + 1, device + 1, input));
}

// Runs on each edit, so it parses the text itself and shows no message for a half-typed number.
// The range message is left to the exchange.
void CConfigDlg::OnIntervalEdited()
{
    const std::string text = ItemText(IDC_INTERVAL);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the whole text: "250x" stops before the end and counts as invalid,
    // as does an empty field.
    const bool whole = !text.empty() && error == std::errc() && end == text.data() + text.size();
    // A division spans ten sampling intervals, hence 0.01 seconds per millisecond: 1000 ms gives
    // "10 s". Text that is no valid interval blanks the field rather than leaving an outdated
    // time.
    SetItemText(IDC_TIME_PER_DIV,
                whole && value >= 1 && value <= 3599999 ? FormatTimePerDivision(value * 0.01) : std::string());
}

void CConfigDlg::OnBrowse()
{
    platform::Prompt chooser;
    chooser.kind = platform::PromptKind::Folder;
    chooser.parent = this;
    chooser.text = "Select a directory for channel log file";
    chooser.path = ItemText(IDC_DIRECTORY);
    const platform::PromptAnswer answer = platform::Ask(chooser);
    if (answer.result == platform::IDOK && !answer.paths.empty())
        SetItemText(IDC_DIRECTORY, answer.paths.front());
}

// Enables the chart fields and the file fields, captions included, by their own check boxes. It
// must run after the check boxes have their values, which is why OnInitDialog calls it last.
void CConfigDlg::UpdateControls()
{
    const bool graph = Control<QCheckBox>(IDC_SHOW_GRAPH)->isChecked();
    const int chartIds[] = {IDC_TIME_PER_DIV, kTimeCaption, IDC_RANGE, IDC_RANGE_SPIN, kRangeCaption};
    for (const int id : chartIds)
        EnableItem(id, graph);
    const bool save = Control<QCheckBox>(IDC_SAVE)->isChecked();
    const int fileIds[] = {IDC_FILE, kNameCaption, IDC_DIRECTORY, kDirectoryCaption, IDC_BROWSE};
    for (const int id : fileIds)
        EnableItem(id, save);
}

// Serves both directions, to the controls and back. Each range or length check follows the
// transfer of the value it tests.
void CConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_CBIndex(dx, IDC_BOARD, m_boardIndex);
    DDX_CBIndex(dx, IDC_DEVICE, m_deviceIndex);
    DDX_CBIndex(dx, IDC_CHANNEL, m_channelIndex);
    DDX_Text(dx, IDC_INTERVAL, m_interval);
    DDV_MinMaxUInt(dx, m_interval, 100, 3600000);
    DDX_Check(dx, IDC_SHOW_GRAPH, m_showGraph);
    DDX_Text(dx, IDC_RANGE, m_rangePercent);
    DDV_MinMaxDouble(dx, m_rangePercent, 0.001, 500);
    DDX_Check(dx, IDC_SAVE, m_saveToFile);
    DDX_Text(dx, IDC_FILE, m_file);
    DDV_MaxChars(dx, m_file, 255);
    DDX_Text(dx, IDC_DIRECTORY, m_directory);
    DDV_MaxChars(dx, m_directory, 255);
}

// A focusId of 0 leaves the keyboard focus alone.
void CConfigDlg::Warn(const std::string& text, int focusId)
{
    platform::MessageBox(this, text, "Power Monitor", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    if (focusId)
        Item(focusId)->setFocus();
}

// Stops at the first failure, so one message appears at a time. The members already hold the
// controls' values at that point, even when a later check fails.
bool CConfigDlg::Validate()
{
    if (!UpdateData(true))
        return false;
    const std::size_t index = static_cast<std::size_t>(m_channelIndex + 10 * m_deviceIndex);
    // The sign tests come first because a negative sum would wrap to a huge index in the unsigned
    // type.
    if (m_channelIndex < 0 || m_deviceIndex < 0 ||
        m_monitor.Channels().Channel(index).kind == CAdtChannel::KindAbsent) {
        Warn("The selected channel is not available.", IDC_CHANNEL);
        return false;
    }
    if (m_rangePercent < kMinPercent || m_rangePercent > kMaxPercent) {
        Warn(platform::Format("Enter a value in percent between %g and %g", kMinPercent, kMaxPercent), IDC_RANGE);
        return false;
    }
    // The directory matters only while saving is on; with saving off, an empty one does not block
    // OK.
    if (m_saveToFile) {
        const DirectoryTexts texts = MonitorDirectoryTexts(m_monitor.French());
        if (m_directory.empty() || m_directory.size() > kMaxDirectoryLength) {
            Warn(texts.invalid, 0);
            return false;
        }
        DirectoryPrompts prompts;
        // The folder check asks and warns through these callbacks, which keeps its message boxes
        // owned by this dialog.
        prompts.askYesNo = [this](const std::string& question) {
            return platform::MessageBox(this, question, "Power Monitor",
                                        platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
        };
        prompts.warn = [this](const std::string& warning) { Warn(warning, 0); };
        if (!CheckDirectory(m_directory, prompts, texts))
            return false;
    }
    return true;
}

void CConfigDlg::OnOK()
{
    if (Validate())
        EndDialog(platform::IDOK);
}
