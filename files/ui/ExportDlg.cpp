/*
 * Builds and runs the dialog that settles where an export goes and which data it takes. The
 * constructor lays out the controls and wires handlers, OnInitDialog brings the caller's presets
 * into a usable state, and OnOK turns the edits back into members. Radio clicks and format changes
 * store the choice in a member first and then call UpdateEnabling, which derives what is enabled
 * from the members and not from the controls. The range edits are kept in order as they change,
 * while their limits are checked in DoDataExchange when OK is pressed. OnOK ends the dialog only
 * after the checks pass, so a refusal leaves it open with the members already updated.
 */
#include "files/ui/ExportDlg.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/CheckDirectory.h"
#include "core/ui/ComboHelpers.h"
#include "core/ui/FolderDlg.h"
#include "files/ExportForms.h"
#include "platform/Format.h"
#include "platform/ui/Beep.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The chooser starts at no more than this many characters of the folder edit.
constexpr int kMaxFolderChars = 260;

// The value an edit holds while the user types; none when it is not a whole number.
std::optional<long long> EditNumber(const QLineEdit* edit)
{
    // Empty text, "12a" and "4.5" leave ok false and so give no number; " 12 " gives 12 because
    // the spaces are trimmed first.
    bool ok = false;
    const long long value = edit->text().trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

// Whether a regular file named name + "_" ... + extension exists in the folder.
bool AnyRecordFileExists(const std::string& folder, const std::string& name, const std::string& extension)
{
    // The error code overloads keep a missing or unreadable folder from throwing. The loop then
    // ends at once and the answer is false, the same as for a folder without a match.
    std::error_code error;
    const std::string prefix = name + "_";
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        // The length test keeps the prefix and the extension from sharing characters. For name
        // "run" and extension ".csv" the shortest match is "run_.csv", 4 + 4 = 8 characters;
        // "run.csv" fails on the prefix. A folder of a matching name does not count.
        if (file.size() >= prefix.size() + extension.size() && file.starts_with(prefix) &&
            file.ends_with(extension) && it->is_regular_file(error))
            return true;
    }
    return false;
}

} // namespace

CExportDlg::CExportDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* file = new QGridLayout;
    file->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0); // "&Name"
    file->addWidget(Add<QLineEdit>(IDC_NAME), 0, 1, 1, 2);
    file->addWidget(Add<QLabel>(platform::IDC_STATIC), 1, 0); // "&Directory"
    file->addWidget(Add<QLineEdit>(IDC_FOLDER), 1, 1);
    file->addWidget(Add<QPushButton>(IDC_BROWSE), 1, 2);
    file->addWidget(Add<QLabel>(platform::IDC_STATIC), 2, 0); // "&Format"
    file->addWidget(Add<QComboBox>(IDC_FORMAT), 2, 1, 1, 2);
    file->addWidget(Add<QCheckBox>(IDC_MERGE), 3, 1, 1, 2);
    top->addLayout(file);

    // One range row: first edit and spin, "to", last edit and spin.
    auto range = [this](QGridLayout* grid, int row, int first, int firstSpin, int to, int last,
                        int lastSpin) {
        // Each spin is tied to the edit created just before it, so the edit has to exist by the
        // time SetBuddy is called.
        auto* a = Add<QLineEdit>(first);
        auto* as = Add<platform::SpinButton>(firstSpin);
        as->SetBuddy(a);
        auto* t = Add<QLabel>(to);
        auto* b = Add<QLineEdit>(last);
        auto* bs = Add<platform::SpinButton>(lastSpin);
        bs->SetBuddy(b);
        auto* line = new QHBoxLayout;
        // The casts give the braced list one element type; a list of different pointer types would
        // not compile in a range-for.
        for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(as), static_cast<QWidget*>(t),
                           static_cast<QWidget*>(b), static_cast<QWidget*>(bs)})
            line->addWidget(w);
        // The pairs go to column 1, beside the "range" radio button that the three groups hold in
        // column 0 of row 2.
        grid->addLayout(line, row, 1);
    };

    auto* channels = Add<QGroupBox>(IDC_CHANNEL_GROUP);
    auto* c = new QGridLayout(channels);
    c->addWidget(Add<QRadioButton>(IDC_CHANNEL_ALL), 0, 0);
    c->addWidget(Add<QRadioButton>(IDC_CHANNEL_CURSOR), 1, 0, 1, 2);
    c->addWidget(Add<QRadioButton>(IDC_CHANNEL_RANGE), 2, 0);
    c->addWidget(Add<QRadioButton>(IDC_CHANNEL_MATH), 3, 0);
    range(c, 2, IDC_FIRST_CHANNEL, IDC_FIRST_CHANNEL_SPIN, IDC_CHANNEL_TO, IDC_LAST_CHANNEL,
          IDC_LAST_CHANNEL_SPIN);
    c->addWidget(Add<QComboBox>(IDC_MATH_LIST), 3, 1);
    top->addWidget(channels);

    auto* records = Add<QGroupBox>(IDC_RECORD_GROUP);
    auto* r = new QGridLayout(records);
    r->addWidget(Add<QRadioButton>(IDC_RECORD_ALL), 0, 0);
    r->addWidget(Add<QRadioButton>(IDC_RECORD_CURRENT), 1, 0);
    r->addWidget(Add<QRadioButton>(IDC_RECORD_RANGE), 2, 0);
    range(r, 2, IDC_FIRST_RECORD, IDC_FIRST_RECORD_SPIN, IDC_RECORD_TO, IDC_LAST_RECORD,
          IDC_LAST_RECORD_SPIN);
    top->addWidget(records);

    auto* samples = Add<QGroupBox>(IDC_SAMPLE_GROUP);
    auto* s = new QGridLayout(samples);
    s->addWidget(Add<QRadioButton>(IDC_SAMPLE_ALL), 0, 0);
    s->addWidget(Add<QRadioButton>(IDC_SAMPLE_CURRENT), 1, 0);
    s->addWidget(Add<QRadioButton>(IDC_SAMPLE_RANGE), 2, 0);
    s->addWidget(Add<QRadioButton>(IDC_SAMPLE_CURSORS), 3, 0, 1, 2);
    range(s, 2, IDC_FIRST_SAMPLE, IDC_FIRST_SAMPLE_SPIN, IDC_SAMPLE_TO, IDC_LAST_SAMPLE,
          IDC_LAST_SAMPLE_SPIN);
    top->addWidget(samples);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
    OnChanged(IDC_FORMAT, [this] { OnFormatChange(); });
    struct Radio
    {
        int id;
        std::int32_t* value;
        std::int32_t choice;
    };
    // Ties each radio button to the member it sets and the value it stands for. The values count
    // up from 0 in the order the buttons are added to their group, and DoDataExchange passes the
    // first button of each group to DDX_Radio, so a new choice has to keep both in step.
    const Radio radios[] = {
        {IDC_CHANNEL_ALL, &Channels, ChannelsAll},      {IDC_CHANNEL_CURSOR, &Channels, ChannelsCursor},
        {IDC_CHANNEL_RANGE, &Channels, ChannelsRange},  {IDC_CHANNEL_MATH, &Channels, ChannelsMath},
        {IDC_RECORD_ALL, &Records, RecordsAll},         {IDC_RECORD_CURRENT, &Records, RecordsCurrent},
        {IDC_RECORD_RANGE, &Records, RecordsRange},     {IDC_SAMPLE_ALL, &Samples, SamplesAll},
        {IDC_SAMPLE_CURRENT, &Samples, SamplesCurrent}, {IDC_SAMPLE_RANGE, &Samples, SamplesRange},
        {IDC_SAMPLE_CURSORS, &Samples, SamplesCursors},
    };
    for (const Radio& radio : radios) {
        // The entry is captured by copy because the table is local to the constructor. The pointer
        // inside it stays good, as it leads to a member of this dialog.
        OnClicked(radio.id, [this, radio] {
            // A notice from a button that did not end up checked must not overwrite the choice.
            if (!Control<QRadioButton>(radio.id)->isChecked())
                return;
            *radio.value = radio.choice;
            // Comes after the store, since the enabling is worked out from the member just
            // written.
            UpdateEnabling();
        });
    }
    const int pairs[][2] = {{IDC_FIRST_CHANNEL, IDC_LAST_CHANNEL},
                            {IDC_FIRST_RECORD, IDC_LAST_RECORD},
                            {IDC_FIRST_SAMPLE, IDC_LAST_SAMPLE}};
    for (const auto& pair : pairs) {
        // Both edits of a pair share one handler. The flag tells it which edit the user is
        // changing, and that is the one that gives way when the order breaks.
        OnChanged(pair[0], [this, pair] { KeepOrdered(pair[0], pair[1], true); });
        OnChanged(pair[1], [this, pair] { KeepOrdered(pair[0], pair[1], false); });
    }
}

// Carries values between members and controls in both directions. Each limit check directly
// follows the transfer of its own field, so a failure concerns the control handled last. The upper
// limits are the maxima that OnInitDialog raised to at least 1, which keeps the span 1 to maximum
// from being empty. The order of first and last is not tested here; KeepOrdered looks after that.
void CExportDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_NAME, Name);
    DDX_Text(dx, IDC_FOLDER, Folder);
    DDX_Check(dx, IDC_MERGE, Merge);
    DDX_Radio(dx, IDC_CHANNEL_ALL, Channels);
    DDX_Text(dx, IDC_FIRST_CHANNEL, FirstChannel);
    DDV_MinMaxInt(dx, FirstChannel, 1, MaxChannel);
    DDX_Text(dx, IDC_LAST_CHANNEL, LastChannel);
    DDV_MinMaxInt(dx, LastChannel, 1, MaxChannel);
    DDX_Radio(dx, IDC_RECORD_ALL, Records);
    DDX_Text(dx, IDC_FIRST_RECORD, FirstRecord);
    DDV_MinMaxInt(dx, FirstRecord, 1, MaxRecord);
    DDX_Text(dx, IDC_LAST_RECORD, LastRecord);
    DDV_MinMaxInt(dx, LastRecord, 1, MaxRecord);
    DDX_Radio(dx, IDC_SAMPLE_ALL, Samples);
    DDX_Text(dx, IDC_FIRST_SAMPLE, FirstSample);
    DDV_MinMaxUInt(dx, FirstSample, 1, MaxSample);
    DDX_Text(dx, IDC_LAST_SAMPLE, LastSample);
    DDV_MinMaxUInt(dx, LastSample, 1, MaxSample);
}

bool CExportDlg::OnInitDialog()
{
    // A maximum of 0 or less would give a range with no valid number, and the checks behind OK
    // could then not be met, even for range edits that are disabled.
    MaxChannel = std::max(MaxChannel, 1);
    MaxRecord = std::max(MaxRecord, 1);
    MaxSample = std::max<std::uint32_t>(MaxSample, 1);
    // Range ends preset by the caller are overwritten: the dialog opens with the full span, 1 to
    // the maximum. This comes before the base class call so that the members are final when the
    // controls are first filled.
    FirstChannel = FirstRecord = 1;
    FirstSample = 1;
    LastChannel = MaxChannel;
    LastRecord = MaxRecord;
    LastSample = MaxSample;
    CHtmlHelpDialog::OnInitDialog();

    const CArrayIdValue<std::string>& formats = CGlobal::Instance().ExportFormatTable;
    // Stays -1 when the table has no entry with the preset format id. If an id occurs twice, the
    // later row wins.
    int row = -1;
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].m_id == FormatId)
            row = static_cast<int>(i);
    FillComboTexts(Control<QComboBox>(IDC_FORMAT), formats, row);

    // The spin range is given as int while sample numbers are unsigned 32-bit. With MaxSample
    // 3000000000 the spins stop at 2147483647, but a larger number can still be typed, since the
    // check in DoDataExchange uses MaxSample itself.
    const int spinMax = static_cast<int>(std::min<std::uint32_t>(MaxSample, INT_MAX));
    Control<platform::SpinButton>(IDC_FIRST_CHANNEL_SPIN)->SetRange(1, MaxChannel);
    Control<platform::SpinButton>(IDC_LAST_CHANNEL_SPIN)->SetRange(1, MaxChannel);
    Control<platform::SpinButton>(IDC_FIRST_RECORD_SPIN)->SetRange(1, MaxRecord);
    Control<platform::SpinButton>(IDC_LAST_RECORD_SPIN)->SetRange(1, MaxRecord);
    Control<platform::SpinButton>(IDC_FIRST_SAMPLE_SPIN)->SetRange(1, spinMax);
    Control<platform::SpinButton>(IDC_LAST_SAMPLE_SPIN)->SetRange(1, spinMax);

    auto* math = Control<QComboBox>(IDC_MATH_LIST);
    math->clear();
    for (const int index : MathChannels) {
        const int before = math->count();
        // The row shows a letter and carries the channel index as its data, because the two
        // positions can differ. With MathLetter 'A' and MathChannels {0, 2}, row 1 shows "C" and
        // carries 2.
        math->addItem(QString::fromStdString(platform::Format("%c", static_cast<char>(MathLetter + index))),
                      index);
        // An insertion that did not add a row ends the filling; the rows added so far stay usable.
        if (math->count() != before + 1) {
            LogPrintf("[392] AddString %d failed -- %d", index, math->count());
            break;
        }
    }
    // The first row is selected and its index replaces the caller's MathChannel. With an empty
    // list MathChannel keeps its value.
    if (math->count() > 0) {
        math->setCurrentIndex(0);
        MathChannel = math->itemData(0).toInt();
    }
    // Runs last, as it needs the final choices and may move the channel choice away from math.
    UpdateEnabling();
    return true;
}

// With no row selected, FormatId keeps its last value. The enabling is worked out again because a
// switch to or from a whole-file format changes nearly the whole dialog.
void CExportDlg::OnFormatChange()
{
    // Each entry carries its table row, whose id is the format id.
    if (const CIdValue<std::string>* row = GetComboSelRow<std::string>(Control<QComboBox>(IDC_FORMAT)))
        FormatId = row->m_id;
    UpdateEnabling();
}

// Works from FormatId, the three choices and the presets, so a handler has to store its change
// before calling this. It can be called repeatedly.
void CExportDlg::UpdateEnabling()
{
    // A whole-file format offers no selection of channels, records or samples, so the groups below
    // are switched off together.
    const bool records = !IsWholeFileFormat(FormatId);
    const bool mathPossible = records && !MathChannels.empty();
    // A disabled button must not remain the active choice. If math is selected and the format
    // changes to 10, Channels goes from 3 to 0 here, before the enabling below reads it. Member
    // and buttons are changed together, as no user click does it in this case.
    if (!mathPossible && Channels == ChannelsMath) {
        Channels = ChannelsAll;
        const NotifyBlocker quiet(*this);
        Control<QRadioButton>(IDC_CHANNEL_MATH)->setChecked(false);
        Control<QRadioButton>(IDC_CHANNEL_ALL)->setChecked(true);
    }
    for (const int id : {IDC_MERGE, IDC_CHANNEL_GROUP, IDC_CHANNEL_ALL, IDC_CHANNEL_RANGE, IDC_RECORD_GROUP,
                         IDC_RECORD_ALL, IDC_RECORD_CURRENT, IDC_RECORD_RANGE, IDC_SAMPLE_GROUP,
                         IDC_SAMPLE_ALL, IDC_SAMPLE_CURRENT, IDC_SAMPLE_RANGE})
        EnableItem(id, records);
    // These two choices depend on cursors as well as on the format: a CursorChannel of -1 or
    // HorizontalCursors being false keeps the matching button off.
    EnableItem(IDC_CHANNEL_CURSOR, records && CursorChannel >= 0);
    EnableItem(IDC_SAMPLE_CURSORS, records && HorizontalCursors);
    EnableItem(IDC_CHANNEL_MATH, mathPossible);
    EnableItem(IDC_MATH_LIST, mathPossible && Channels == ChannelsMath);
    const auto enableRange = [this](std::initializer_list<int> ids, bool on) {
        for (const int id : ids)
            EnableItem(id, on);
    };
    // The edits of a range follow two conditions, a format with records and their own "range"
    // button being the stored choice.
    enableRange(
        {IDC_FIRST_CHANNEL, IDC_FIRST_CHANNEL_SPIN, IDC_CHANNEL_TO, IDC_LAST_CHANNEL, IDC_LAST_CHANNEL_SPIN},
        records && Channels == ChannelsRange);
    enableRange(
        {IDC_FIRST_RECORD, IDC_FIRST_RECORD_SPIN, IDC_RECORD_TO, IDC_LAST_RECORD, IDC_LAST_RECORD_SPIN},
        records && Records == RecordsRange);
    enableRange(
        {IDC_FIRST_SAMPLE, IDC_FIRST_SAMPLE_SPIN, IDC_SAMPLE_TO, IDC_LAST_SAMPLE, IDC_LAST_SAMPLE_SPIN},
        records && Samples == SamplesRange);
}

// Runs on changes to either edit of a pair. With first 5 and last 3, the result is 3 and 3 if
// first was changed, or 5 and 5 if last was changed. Should setText bring the handler round again,
// the numbers are equal by then and it returns without another beep.
void CExportDlg::KeepOrdered(int firstId, int lastId, bool firstChanged)
{
    auto* first = Control<QLineEdit>(firstId);
    auto* last = Control<QLineEdit>(lastId);
    const std::optional<long long> a = EditNumber(first), b = EditNumber(last);
    // An empty or half-typed edit gives no number and is left alone, so the user can clear a field
    // and type anew.
    if (!a || !b || *b >= *a)
        return;
    if (firstChanged)
        first->setText(last->text().trimmed());
    else
        last->setText(first->text().trimmed());
    platform::MessageBeep(platform::kSimpleBeep);
}

void CExportDlg::OnBrowse()
{
    // Starts from the text in the edit, not from the Folder member, which lags behind until the
    // next UpdateData. The result likewise goes only to the edit, and OnOK picks it up from there;
    // a cancelled chooser changes nothing.
    CFolderDlg chooser(this, CFolderDlg::BIF_RETURNONLYFSDIRS | CFolderDlg::BIF_NEWDIALOGSTYLE);
    chooser.m_strTitle = LoadResString(sid::ChooseExportFolder);
    chooser.m_strPath = Control<QLineEdit>(IDC_FOLDER)->text().left(kMaxFolderChars).toStdString();
    if (chooser.DoModal() == platform::IDOK)
        Control<QLineEdit>(IDC_FOLDER)->setText(QString::fromStdString(chooser.m_strPath));
}

bool CExportDlg::ConfirmReplace(const std::string& shown)
{
    // No is the default button, so pressing Enter by reflex keeps the existing files. An answer
    // other than Yes counts as a refusal.
    if (platform::AfxMessageBox(FormatResString(sid::ReplaceExistingFile, shown),
                                platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2) ==
        platform::IDYES)
        return true;
    Control<QLineEdit>(IDC_NAME)->setFocus(Qt::OtherFocusReason);
    return false;
}

// The steps run from cheap checks to questions for the user, and each refusal returns with the
// dialog still open. The later steps rely on the members that UpdateData filled in step 1.
void CExportDlg::OnOK()
{
    // 1. Every check of the controls, enabled or not.
    if (!UpdateData(true))
        return;
    // 2. The folder.
    if (!CheckDirectory(Folder)) {
        Control<QLineEdit>(IDC_FOLDER)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // 3. The name.
    if (Name.empty()) {
        platform::AfxMessageBox(LoadResString(sid::EnterFileName),
                                platform::MB_OK | platform::MB_ICONWARNING);
        Control<QLineEdit>(IDC_NAME)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The paths below are made by plain joining, so the folder needs its "/" first. A folder typed
    // with one is not given a second.
    if (!Folder.ends_with('/'))
        Folder += '/';
    // 4, 5. Files the export would write over: the one file of a whole-file format, else any
    // record file of this name and extension.
    const std::string extension = exportforms::FormatExtension(FormatId);
    // With folder "/data/", name "run" and extension ".txt", a whole-file format tests exactly
    // "/data/run.txt". The other formats look for "run_" files, and the question shows the pattern
    // "/data/run*.txt", since several files may be affected. If the existence test itself fails,
    // it counts as not existing and no question is asked.
    if (IsWholeFileFormat(FormatId)) {
        const std::string path = Folder + Name + extension;
        std::error_code error;
        if (std::filesystem::exists(path, error) && !ConfirmReplace(path))
            return;
    } else if (AnyRecordFileExists(Folder, Name, extension) &&
               !ConfirmReplace(Folder + Name + "*" + extension)) {
        return;
    }
    // 6. The math channel of the list.
    if (Channels == ChannelsMath) {
        // Takes the index from the row's data, not the row number. Without a selected row,
        // MathChannel stays as OnInitDialog left it.
        const auto* math = Control<QComboBox>(IDC_MATH_LIST);
        if (math->currentIndex() >= 0)
            MathChannel = math->currentData().toInt();
    }
    EndDialog(platform::IDOK);
}
