/*
 * Edits one reference channel at a time and loads its waveform file on apply. LoadChannel copies a
 * settings block into the members and controls, and Apply exchanges the controls back, writes the
 * block and, for an enabled channel without file parameters, loads the file. HaveFileParams links
 * these steps: a new path clears it, which forces a load and greys the Properties button. Values
 * wait for Apply, except those from the Properties dialog, which go straight into the block. The
 * scale list and its stored value switch between dB and volts per division with the program's view
 * mode.
 */
#include "analysis/ui/ReferenceDlg.h"

#include "analysis/IReferenceReaderHost.h"

#include "analysis/ReferenceChannel.h"
#include "analysis/ui/IReferenceDlgHost.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ColorButton.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/WindowPosition.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

using platform::ControlSite;

// The labels in template order: "Config&ure", "&Color", "&Style", "&Label", "Scal&e", "&File".
const int kColorLabel = ControlSite::StaticId(2);
const int kStyleLabel = ControlSite::StaticId(3);
const int kLabelLabel = ControlSite::StaticId(4);
const int kScaleLabel = ControlSite::StaticId(5);
const int kFileLabel = ControlSite::StaticId(6);

// The live settings block of a reference channel; writes through the reference take effect without
// a further step. An index outside the array throws.
CReferenceChannelConfig& Block(int channel)
{
    if (channel < 0 || channel >= CConfig::kMaxReferenceChannels)
        throw std::invalid_argument("reference channel index");
    return CConfig::Instance().ReferenceChannels[channel];
}

// A host's answer is final, even when it is null. The open board system is asked only when the
// dialog has no host, and without a system the result is null too, so callers have to test it.
CReferenceChannel* Channel(IReferenceDlgHost* host, int channel)
{
    if (host)
        return host->ReferenceChannel(channel);
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetReferenceChannel(channel) : nullptr;
}

// Counts on from the configured first letter: if that is 'R', channel 1 becomes 'S'.
char Letter(int channel)
{
    return static_cast<char>(CConfig::Instance().FirstReferenceLetter + channel);
}

} // namespace

CReferenceDlg::CReferenceDlg(IReferenceDlgHost* host, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_host(host)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "Config&ure"
    head->addWidget(Add<QComboBox>(IDC_CHANNEL), 0, 1);
    head->addWidget(Add<QCheckBox>(IDC_DISABLE), 0, 2);
    top->addLayout(head);

    auto* display = Add<QGroupBox>(IDC_DISPLAY_GROUP);
    auto* grid = new QGridLayout(display);
    // The static labels are numbered in the order they are added. "Config&ure" above took 1, so
    // the labels from here to the file label take 2 to 6, the numbers behind kColorLabel to
    // kFileLabel. Keep both orders in step, or UpdateControls greys the wrong labels.
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0);
    grid->addWidget(Add<CColorButton>(IDC_COLOR, IDC_COLOR), 0, 1);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0);
    grid->addWidget(Add<QComboBox>(IDC_STYLE), 1, 1);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 2, 0);
    grid->addWidget(Add<QLineEdit>(IDC_LABEL), 2, 1);
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 3, 0);
    grid->addWidget(Add<QComboBox>(IDC_SCALE), 3, 1);
    top->addWidget(display);

    auto* options = Add<QGroupBox>(IDC_OPTIONS_GROUP);
    auto* file = new QGridLayout(options);
    file->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0);
    file->addWidget(Add<QLineEdit>(IDC_FILE), 0, 1);
    file->addWidget(Add<QPushButton>(IDC_BROWSE), 0, 2);
    file->addWidget(Add<QPushButton>(IDC_PROPERTIES), 1, 1, 1, 2);
    top->addWidget(options);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL, IDC_APPLY}));

    const auto update = [this] { UpdateControls(); };
    for (int id : {IDC_STYLE, IDC_SCALE, IDC_LABEL})
        OnChanged(id, update);
    OnClicked(IDC_DISABLE, update);
    OnChanged(IDC_FILE, [this] {
        if (ItemText(IDC_FILE) != m_shownPath)
            UpdateControls();
    });
    OnChanged(IDC_CHANNEL, [this] { OnSelchangeChannel(); });
    OnClicked(IDC_COLOR, [this] { OnColor(); });
    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    OnClicked(IDC_PROPERTIES, [this] { OnProperties(); });
    OnClicked(IDC_APPLY, [this] { Apply(SelectedChannel); });
}

CReferenceDlg::~CReferenceDlg() = default;

QComboBox* CReferenceDlg::Combo(int id) const
{
    return Control<QComboBox>(id);
}

// Read from the configuration at each call rather than kept in a member. True selects the dB per
// division table and list position, false those for volts per division.
bool CReferenceDlg::SpectrumView() const
{
    return CConfig::Instance().ViewMode == 1;
}

// Includes the channel list, so an exchange from the controls also overwrites SelectedChannel;
// Apply saves and restores it for that reason. The colour has no entry here, as OnColor keeps its
// member current.
void CReferenceDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_DISABLE, Disabled);
    DDX_CBIndex(dx, IDC_STYLE, StylePosition);
    DDX_Text(dx, IDC_LABEL, Label);
    DDX_Text(dx, IDC_FILE, Path);
    DDX_CBIndex(dx, IDC_CHANNEL, SelectedChannel);
    DDX_CBIndex(dx, IDC_SCALE, ScalePosition);
    // After an exchange in either direction the edit and Path agree, and m_shownPath records that
    // text for the file edit's change handler.
    m_shownPath = Path;
}

bool CReferenceDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    // Comes before LoadChannel because it brings a SelectedChannel beyond the list back to 0.
    FillChannels();
    LoadChannel();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Rebuilds the list without running OnSelchangeChannel, which clearing and adding items would
// otherwise trigger.
void CReferenceDlg::FillChannels()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    const QSignalBlocker quiet(channels);
    channels->clear();
    // Unlike the math channels, none at all is allowed. The list is then empty and SelectedChannel
    // is 0, so LoadChannel still shows the first block.
    const int count =
        std::clamp(CConfig::Instance().ReferenceChannelCount, 0, CConfig::kMaxReferenceChannels);
    for (int k = 0; k < count; ++k)
        channels->addItem(QString::fromStdString(FormatResString(sid::ReferenceShortLabel, Letter(k))));
    if (SelectedChannel >= count)
        SelectedChannel = 0;
    channels->setCurrentIndex(SelectedChannel);
}

// Reloads the selected channel as well, so edits not yet applied are lost.
void CReferenceDlg::FillChannelCombo()
{
    FillChannels();
    LoadChannel();
}

// Takes the same path as a choice by the user, including the question about pending edits. The
// channel has to be an index in the list. The list is moved silently and the handler called by
// hand, so that it runs exactly once.
void CReferenceDlg::SelectChannel(int channel)
{
    if (channel == SelectedChannel)
        return;
    {
        const QSignalBlocker quiet(Combo(IDC_CHANNEL));
        Combo(IDC_CHANNEL)->setCurrentIndex(channel);
    }
    OnSelchangeChannel();
}

// Overwrites members and controls with SelectedChannel's block, dropping pending edits.
void CReferenceDlg::LoadChannel()
{
    // Without this, each control filled below would call UpdateControls while the others still
    // show the previous channel.
    const NotifyBlocker quiet(*this);
    const CReferenceChannelConfig& block = Block(SelectedChannel);
    Color = block.Color;
    StylePosition = block.LineStyle;
    Disabled = block.Disabled ? 1 : 0;
    Label = block.Label;
    Path = block.Path;
    const bool spectrum = SpectrumView();
    // The two views keep separate list positions, so a channel gets its own scale back when the
    // view changes.
    ScalePosition = spectrum ? block.DbPerDivListItem : block.VoltsPerDivListItem;
    const CGlobal& global = CGlobal::Instance();
    ShowColor();
    FillComboTexts(Combo(IDC_STYLE), global.TraceStyleTable, StylePosition);
    SetItemText(IDC_LABEL, Label);
    if (spectrum)
        FillComboSiValues(Combo(IDC_SCALE), global.DbDivTable, ScalePosition, "dB", 1.0);
    else
        FillComboSiValues(Combo(IDC_SCALE), global.VoltsDivTable, ScalePosition, "V", 1.0);
    Control<QCheckBox>(IDC_DISABLE)->setChecked(Disabled != 0);
    SetItemText(IDC_FILE, Path);
    m_shownPath = Path;
    UpdateControls();
    m_shownChannel = SelectedChannel;
}

void CReferenceDlg::ShowColor()
{
    Control<CColorButton>(IDC_COLOR)->SetBackgroundColor(Color);
}

void CReferenceDlg::UpdateControls()
{
    const bool off = Control<QCheckBox>(IDC_DISABLE)->isChecked();
    for (int id : {IDC_DISPLAY_GROUP, kColorLabel, IDC_COLOR, kStyleLabel, IDC_STYLE, kLabelLabel, IDC_LABEL,
                   kScaleLabel, IDC_SCALE, IDC_OPTIONS_GROUP, kFileLabel, IDC_FILE, IDC_BROWSE})
        EnableItem(id, !off);
    const CReferenceChannelConfig& block = Block(SelectedChannel);
    // The stored file parameters belong to the stored path. Once the edit names another file,
    // Properties stays grey until Apply has dealt with the new path.
    EnableItem(IDC_PROPERTIES, !off && block.HaveFileParams && ItemText(IDC_FILE) == block.Path);
    EnableItem(IDC_APPLY, IsModified());
}

// Reads the controls, since the members lag behind until the next exchange; only the colour comes
// from its member. SelectedChannel must still name the channel on screen, so a switch has to call
// this before it updates SelectedChannel. Of the two scales, only the current view's is compared.
bool CReferenceDlg::IsModified() const
{
    const CReferenceChannelConfig& block = Block(SelectedChannel);
    const int scale = SpectrumView() ? block.DbPerDivListItem : block.VoltsPerDivListItem;
    return Color != block.Color || Combo(IDC_STYLE)->currentIndex() != block.LineStyle ||
           ItemText(IDC_LABEL) != block.Label ||
           Control<QCheckBox>(IDC_DISABLE)->isChecked() != block.Disabled ||
           Combo(IDC_SCALE)->currentIndex() != scale || ItemText(IDC_FILE) != block.Path;
}

// Offers to apply pending edits before another channel replaces them. Suppose channel 0 is shown
// and 2 is picked: Yes applies to 0 and then loads 2, No loads 2 over the edits, and Cancel or a
// failed Apply puts the list back on 0 with the edits still in place.
void CReferenceDlg::OnSelchangeChannel()
{
    QComboBox* channels = Combo(IDC_CHANNEL);
    const int selected = channels->currentIndex();
    if (selected != m_shownChannel && IsModified()) {
        const int answer =
            platform::AfxMessageBox(FormatResString(sid::ApplyReferenceChanges, Letter(m_shownChannel)),
                                    platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        if (answer == platform::IDCANCEL || (answer == platform::IDYES && !Apply(m_shownChannel))) {
            // Blocked so that moving the list back does not start this handler again.
            const QSignalBlocker quiet(channels);
            channels->setCurrentIndex(m_shownChannel);
            SelectedChannel = m_shownChannel;
            return;
        }
        const QSignalBlocker quiet(channels);
        channels->setCurrentIndex(selected);
    }
    // Updated only now, because IsModified and Apply above still needed the old channel.
    SelectedChannel = selected;
    LoadChannel();
    channels->setFocus();
}

// Writes the settings first and loads the file afterwards, so a false result does not mean that
// nothing changed: after a failed load the new values are stored and the channel is disabled.
bool CReferenceDlg::Apply(int c)
{
    // The exchange reads the channel list too: keep it on the channel being applied.
    const int selected = SelectedChannel;
    if (!UpdateData(true))
        return false;
    SelectedChannel = selected;
    CReferenceChannelConfig& block = Block(c);
    if (Color != block.Color) {
        block.Color = Color;
        if (m_host)
            m_host->ReferenceUpdateAllPanels();
    }
    block.LineStyle = StylePosition;
    block.Label = Label;
    block.Disabled = Disabled != 0;
    // Parameters read from the old file do not fit the new one. Clearing the flag makes the block
    // below load the file; with an unchanged path and known parameters it is not read again.
    if (Path != block.Path) {
        block.Path = Path;
        block.HaveFileParams = false;
    }
    const CGlobal& global = CGlobal::Instance();
    // No selection (-1) keeps the stored scale. Position and value are written together, and only
    // for the current view: position 3 in the spectrum view stores 3 and the value of row 3 of the
    // dB table, leaving the volts setting alone.
    if (ScalePosition >= 0) {
        const auto row = static_cast<std::size_t>(ScalePosition);
        if (SpectrumView() && row < global.DbDivTable.size()) {
            block.DbPerDivListItem = ScalePosition;
            block.DbPerDivision = global.DbDivTable[row].m_value;
        } else if (!SpectrumView() && row < global.VoltsDivTable.size()) {
            block.VoltsPerDivListItem = ScalePosition;
            block.VoltsPerDivision = global.VoltsDivTable[row].m_value;
        }
    }
    bool ok = true;
    // A disabled channel skips the file checks, so it can store an empty path or a missing file.
    if (!block.Disabled && !block.HaveFileParams) {
        std::error_code ec;
        CReferenceChannel* channel = Channel(m_host, c);
        ok = false;
        // The tests run from cheap to costly, and the first that fails picks the message. The
        // error code form of exists reports false instead of throwing when the path cannot be
        // examined.
        if (Path.empty()) {
            platform::AfxMessageBox(LoadResString(sid::SelectAFile));
        } else if (!std::filesystem::exists(Path, ec)) {
            platform::AfxMessageBox(FormatResString(sid::ReferenceFileNotFound, Path));
        } else if (!channel || !channel->Load(Path, true)) {
            platform::AfxMessageBox(FormatResString(sid::UnableToLoadReference, Path));
        } else {
            // True without a waveform: the user cancelled a reader's dialog.
            ok = channel->IsLoaded();
        }
        if (!ok) {
            // Only the stored flag is set; the check box stays clear. The two now differ, so
            // UpdateControls leaves Apply enabled and the user can correct the path and try again.
            block.Disabled = true;
            block.HaveFileParams = false;
            if (m_host)
                m_host->ReferenceSettingsChanged();
            if (QWidget* edit = Item(IDC_FILE))
                edit->setFocus();
            UpdateControls();
            return false;
        }
    }
    if (m_host)
        m_host->ReferenceSettingsChanged();
    // Also refreshes Properties, which depends on the path and flag that were just stored.
    UpdateControls();
    EnableItem(IDC_APPLY, false);
    if (QWidget* button = Item(platform::IDOK))
        button->setFocus();
    return true;
}

// The choice stays in the dialog until Apply; UpdateControls compares it with the stored colour to
// set the button.
void CReferenceDlg::OnColor()
{
    if (const auto chosen = platform::ChooseColor(this, Color)) {
        Color = *chosen;
        ShowColor();
        UpdateControls();
    }
}

void CReferenceDlg::OnBrowse()
{
    std::string filter;
    // Builds the list as text and pattern pairs, each part ended by a bar, such as "text|*.bin|".
    // The extra bar after the loop closes the whole list, which therefore ends in two.
    for (const auto& [text, pattern] :
         {std::pair{sid::ExportKorvelBinary, "|*.bin|"}, std::pair{sid::ExportKorvelText, "|*.txt|"},
          std::pair{sid::DialdeckTextRecords, "|*.txt;*.csv|"}, std::pair{sid::FlexProRecords, "|*.fpf|"},
          std::pair{sid::AllFilesFilter, "|*.*|"}})
        filter += LoadResString(text) + pattern;
    filter += "|";
    const std::string current = ItemText(IDC_FILE);
    // Browsing starts at the file already entered, or in the user data folder when the edit is
    // empty.
    const std::filesystem::path start =
        current.empty() ? CGlobal::Instance().m_userDataRoot : std::filesystem::path(current);
    // The last filter, all files, is the one shown first.
    if (const auto chosen = platform::GetOpenFilePath(this, {}, start.string(), filter)) {
        SetItemText(IDC_FILE, *chosen);
        UpdateControls();
    }
}

// Lets the user correct how the file is read. An accepted dialog changes the settings block at
// once, so a later Cancel of this window does not take it back; a refused one writes nothing.
void CReferenceDlg::OnProperties()
{
    IReferenceReaderHost* reader = GetReferenceReaderHost();
    if (!reader)
        return;
    CReferenceChannelConfig& block = Block(SelectedChannel);
    ReferenceImportFields fields;
    // Bits and bytes are passed in but not copied back below, and the mask has no flag for them.
    fields.bits = static_cast<std::uint32_t>(block.BitsPerSample);
    fields.bytes = static_cast<std::uint32_t>(block.BytesPerSample);
    fields.samplesPerRecord = block.SamplesPerRecord;
    // The rate is rounded to a whole number both here and on the way back, so 999999.6 becomes
    // 1000000.
    fields.samplesPerSecond = std::round(block.SamplesPerSecond);
    fields.preTrigger = block.PreTriggerSamples;
    fields.inputRange = static_cast<std::uint32_t>(block.FileInputRangeId);
    fields.haveInputRange = true;
    fields.probe = block.FileProbeAttenuation;
    fields.first = block.FirstSample;
    fields.count = block.SampleCount;
    fields.mask = kImportSamplesPerRecord | kImportSamplesPerSecond | kImportPreTrigger | kImportInputRange |
                  kImportProbe | kImportFirstSample;
    if (!reader->RunImportDialog(fields))
        return;
    block.SamplesPerRecord = fields.samplesPerRecord;
    block.SamplesPerSecond = std::round(fields.samplesPerSecond);
    block.PreTriggerSamples = fields.preTrigger;
    block.FileInputRangeId = static_cast<std::int32_t>(fields.inputRange);
    block.FileProbeAttenuation = fields.probe;
    block.FirstSample = fields.first;
    block.SampleCount = fields.count;
    // Comes after the block is complete and before the display refresh, so that the redraw follows
    // the new parameters.
    if (CReferenceChannel* channel = Channel(m_host, SelectedChannel))
        channel->ReloadFileParameters();
    if (m_host)
        m_host->ReferenceRefreshDisplay();
}

void CReferenceDlg::Close(int result)
{
    // Saved while the window still has its position; EndDialog comes second.
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(result);
}

void CReferenceDlg::OnOK()
{
    // When the file cannot be loaded the window stays open, with the focus on the file edit.
    if (!Apply(SelectedChannel))
        return;
    Close(platform::IDOK);
}

// Leaves without an exchange or a question, so pending edits are dropped and settings already
// applied remain.
void CReferenceDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
