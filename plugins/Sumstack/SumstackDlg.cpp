/*
 * Builds and runs the modal dialog that edits the settings of CSumstack. The constructor lays out
 * the controls, OnInitDialog fills them from the plugin's settings, and UpdateControls enables
 * those that the current choices give a use. OnOK checks the fields, puts them straight into the
 * same settings object, has it write its file and closes; a failed check leaves the dialog open.
 * The controls' texts come from a table by control id, in which unnamed static controls are
 * numbered by the order of their creation.
 */
#include "plugins/Sumstack/SumstackDlg.h"

#include "acquisition/KorvelPlugin.h"
#include "core/ErrorText.h"
#include "core/FolderHelpers.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Sumstack/Sumstack.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QApplication>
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

#include <cerrno>
#include <charconv>

namespace {

using D = CSumstackDlg;
constexpr int kGroupAccumulate = platform::ControlSite::StaticId(1);

// The static numbers follow the constructor: the Accumulate group is 1, its first label 2, the
// exclusion text 3, the label below it 4, then the Display group, its question and the Save group.
// A static control added or moved there shifts the numbers after it. An ampersand marks the
// shortcut letter, which a label passes on to its buddy field.
const KorvelResDialogText kDialogTexts[] = {
    {D::IDD, 0, "Configure Co-Addition Plugin"},
    {D::IDD, platform::IDOK, "OK"},
    {D::IDD, platform::IDCANCEL, "Cancel"},
    {D::IDD, D::IDC_SHOW_NOTHING, "&Nothing"},
    {D::IDD, D::IDC_SHOW_SAMPLES, "&Sample data"},
    {D::IDD, D::IDC_SHOW_ACCUMULATED, "&Accumulated data"},
    {D::IDD, D::IDC_SCALE_LABEL, "Scale &factor (%)"},
    {D::IDD, D::IDC_BETWEEN_LABEL, "Records &between redraws"},
    {D::IDD, D::IDC_BETWEEN_TEXT,
     "After displaying a record, acquire but do not display the following number of records:"},
    {D::IDD, D::IDC_SAVE, "Sa&ve accumulated values to file"},
    {D::IDD, D::IDC_DIRECTORY_LABEL, "&Directory"},
    {D::IDD, D::IDC_BROWSE, "&..."},
    {D::IDD, D::IDC_FORMAT_LABEL, "F&ormat"},
    // The static texts, in the order they are made.
    {D::IDD, platform::ControlSite::StaticId(1), "Accumulate"},
    {D::IDD, platform::ControlSite::StaticId(2), "Records per acc&umulation"},
    {D::IDD, platform::ControlSite::StaticId(3),
     "Exclude samples from the following number of records at the start of an acquisition from the accumulation:"},
    {D::IDD, platform::ControlSite::StaticId(4), "Records to e&xclude"},
    {D::IDD, platform::ControlSite::StaticId(5), "Display"},
    {D::IDD, platform::ControlSite::StaticId(6), "What would you like to view during the acquisition?"},
    {D::IDD, platform::ControlSite::StaticId(7), "Save"},
};

// The position in this list is the stored FileFormat: OnInitDialog and OnOK use the index as it
// is, and WriteAccumulator takes 0 and 1 as binary. Another order would change the meaning of
// settings already saved.
const char* const kFormats[] = {"Binary volts (*.bin)", "Binary samples (*.bin)", "Text volts (*.txt)",
                                "Text samples (*.txt)"};

} // namespace

// Called for the base class constructor's argument, when the dialog's own members do not exist
// yet, so it must not use them.
const platform::TextCatalog& CSumstackDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

// Makes and arranges the controls only; their values arrive in OnInitDialog. The order of the Add
// calls matters for the static texts, as the table above counts them.
CSumstackDlg::CSumstackDlg(CSumstack& sumstack, bool french, QWidget* parent)
    : platform::Dialog(IDD, parent, Texts()), m_sumstack(sumstack), m_french(french)
{
    (void)kGroupAccumulate;
    // Makes one row of label, edit field and spin button. The label is the field's buddy for its
    // shortcut, and the spin button is tied to the same field.
    const auto field = [this](QGridLayout* grid, int row, int labelId, int editId, int spinId) {
        auto* label = Add<QLabel>(labelId);
        auto* edit = Add<QLineEdit>(editId);
        label->setBuddy(edit);
        auto* spin = Add<platform::SpinButton>(spinId);
        spin->SetBuddy(edit);
        // 0x7FFFFFFF is INT32_MAX, the upper limit that OnOK checks for the record counts.
        spin->SetRange(0, 0x7FFFFFFF);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(edit);
        pair->addWidget(spin);
        grid->addWidget(label, row, 0);
        grid->addLayout(pair, row, 1);
    };
    auto* accumulate = Add<QGroupBox>(platform::IDC_STATIC);
    auto* accumulateGrid = new QGridLayout(accumulate);
    field(accumulateGrid, 0, platform::IDC_STATIC, IDC_PER_ACCUMULATION, IDC_PER_ACCUMULATION_SPIN);
    auto* excludeText = Add<QLabel>(platform::IDC_STATIC);
    excludeText->setWordWrap(true);
    accumulateGrid->addWidget(excludeText, 1, 0, 1, 2);
    field(accumulateGrid, 2, platform::IDC_STATIC, IDC_EXCLUDE, IDC_EXCLUDE_SPIN);

    auto* display = Add<QGroupBox>(platform::IDC_STATIC);
    auto* displayGrid = new QGridLayout(display);
    auto* question = Add<QLabel>(platform::IDC_STATIC);
    question->setWordWrap(true);
    displayGrid->addWidget(question, 0, 0, 1, 2);
    displayGrid->addWidget(Add<QRadioButton>(IDC_SHOW_NOTHING), 1, 0, 1, 2);
    displayGrid->addWidget(Add<QRadioButton>(IDC_SHOW_SAMPLES), 2, 0, 1, 2);
    displayGrid->addWidget(Add<QRadioButton>(IDC_SHOW_ACCUMULATED), 3, 0, 1, 2);
    field(displayGrid, 4, IDC_SCALE_LABEL, IDC_SCALE, IDC_SCALE_SPIN);
    auto* betweenText = Add<QLabel>(IDC_BETWEEN_TEXT);
    betweenText->setWordWrap(true);
    displayGrid->addWidget(betweenText, 5, 0, 1, 2);
    field(displayGrid, 6, IDC_BETWEEN_LABEL, IDC_BETWEEN, IDC_BETWEEN_SPIN);
    // Narrows the range that field() gave this spin button to the percentages OnOK accepts.
    Control<platform::SpinButton>(IDC_SCALE_SPIN)->SetRange(1, 100);

    auto* save = Add<QGroupBox>(platform::IDC_STATIC);
    auto* saveGrid = new QGridLayout(save);
    saveGrid->addWidget(Add<QCheckBox>(IDC_SAVE), 0, 0, 1, 3);
    auto* directoryLabel = Add<QLabel>(IDC_DIRECTORY_LABEL);
    saveGrid->addWidget(directoryLabel, 1, 0);
    saveGrid->addWidget(Add<QLineEdit>(IDC_DIRECTORY), 1, 1);
    // The label was made before its field, so the two can only be joined here.
    directoryLabel->setBuddy(Item(IDC_DIRECTORY));
    saveGrid->addWidget(Add<QPushButton>(IDC_BROWSE), 1, 2);
    auto* formatLabel = Add<QLabel>(IDC_FORMAT_LABEL);
    saveGrid->addWidget(formatLabel, 2, 0);
    auto* format = Add<QComboBox>(IDC_FORMAT);
    // Added in list order, because the index of the chosen entry is what gets stored.
    for (const char* name : kFormats)
        format->addItem(QString::fromUtf8(name));
    formatLabel->setBuddy(format);
    saveGrid->addWidget(format, 2, 1, 1, 2);

    auto* top = new QVBoxLayout(this);
    top->addWidget(accumulate);
    top->addWidget(display);
    top->addWidget(save);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    // These four decide which other controls have a use, so a click on one of them refreshes the
    // enabling.
    for (int id : {IDC_SHOW_NOTHING, IDC_SHOW_SAMPLES, IDC_SHOW_ACCUMULATED, IDC_SAVE})
        OnClicked(id, [this] { UpdateControls(); });
    OnClicked(IDC_BROWSE, [this] { OnBrowse(); });
}

bool CSumstackDlg::Run(CSumstack& sumstack, const PLUGIN_CONFIGURE_PARAMS* params)
{
    const CPluginHost& host = CPluginHost::Instance();
    // Widgets need a QApplication. With no application object, or only a QCoreApplication, the
    // cast gives null; this is the one case in which Run returns false.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        sumstack.Fail("[800] DialogBox failed with error %lu - %s", std::uint32_t(ENXIO), ErrorText(ENXIO));
        return false;
    }
    // Without parameters the dialog has no parent and opens as a window of its own.
    QWidget* parent = params ? platform::WidgetFromHandle(params->Parent) : nullptr;
    CSumstackDlg dialog(sumstack, host.French(), parent);
    // The answer is not needed: on OK, OnOK has already stored the values, and Run returns true
    // after a cancel as well.
    dialog.DoModal();
    return true;
}

bool CSumstackDlg::OnInitDialog()
{
    const CSumstack::Settings& s = m_sumstack.GetSettings();
    SetItemText(IDC_PER_ACCUMULATION, platform::Format("%d", s.RecordsToAccumulate));
    SetItemText(IDC_EXCLUDE, platform::Format("%d", s.RecordsBeforeAccumulate));
    SetItemText(IDC_SCALE, platform::Format("%d", s.DisplayScale_percent));
    SetItemText(IDC_BETWEEN, platform::Format("%d", s.RecordsBetweenDisplayUpdates));
    // A mode other than 0 or 1 selects the accumulated view, which matches the last branch in
    // OnOK.
    const int mode = s.DisplayMode == 0 ? IDC_SHOW_NOTHING : s.DisplayMode == 1 ? IDC_SHOW_SAMPLES : IDC_SHOW_ACCUMULATED;
    Control<QRadioButton>(mode)->setChecked(true);
    Control<QCheckBox>(IDC_SAVE)->setChecked(s.SaveAccumulatorsToFile != 0);
    SetItemText(IDC_DIRECTORY, s.Directory);
    // Held to the four entries of the box; an index outside them would leave nothing selected.
    Control<QComboBox>(IDC_FORMAT)->setCurrentIndex(std::clamp(s.FileFormat, 0, 3));
    // Setting a button from code does not send Qt's clicked signal, so the enabling has to be
    // worked out once here.
    UpdateControls();
    return true;
}

// The scale matters to the accumulated view only, the distance between redraws to both views, the
// folder and format to saving. Disabling a field does not exempt it: OnOK checks the numbers and
// the folder in any case.
void CSumstackDlg::UpdateControls()
{
    const bool accumulated = Control<QRadioButton>(IDC_SHOW_ACCUMULATED)->isChecked();
    const bool nothing = Control<QRadioButton>(IDC_SHOW_NOTHING)->isChecked();
    const bool save = Control<QCheckBox>(IDC_SAVE)->isChecked();
    for (int id : {IDC_SCALE, IDC_SCALE_SPIN, IDC_SCALE_LABEL})
        EnableItem(id, accumulated);
    for (int id : {IDC_BETWEEN, IDC_BETWEEN_SPIN, IDC_BETWEEN_LABEL, IDC_BETWEEN_TEXT})
        EnableItem(id, !nothing);
    for (int id : {IDC_DIRECTORY, IDC_BROWSE, IDC_DIRECTORY_LABEL, IDC_FORMAT, IDC_FORMAT_LABEL})
        EnableItem(id, save);
}

void CSumstackDlg::OnBrowse()
{
    platform::Prompt browser;
    browser.kind = platform::PromptKind::Folder;
    browser.parent = this;
    browser.text = m_french ? "Choisissez un rpertoire pour les fichiers de paramtres et binaires"
                            : "Select directory for exported text and binary files";
    // The prompt starts from what the field holds now, even if that has not been accepted yet.
    browser.path = ItemText(IDC_DIRECTORY);
    browser.status = browser.path;
    const platform::PromptAnswer answer = platform::Ask(browser);
    // A cancelled prompt leaves the field as it was. The chosen folder is only checked later, by
    // CheckFolder when OK is pressed.
    if (answer.result == platform::IDOK && !answer.paths.empty())
        SetItemText(IDC_DIRECTORY, answer.paths.front());
}

void CSumstackDlg::Warn(const std::string& text, int focusId)
{
    platform::MessageBox(this, text, "Sumstack", platform::MB_OK | platform::MB_ICONWARNING);
    // Moved after the message box has been answered, so that the user lands in the field to
    // correct. An id of 0 leaves the focus alone.
    if (focusId)
        Item(focusId)->setFocus();
}

// Writes value only when the text passed each check, so a refused entry leaves the setting
// unchanged.
bool CSumstackDlg::CheckNumber(int id, std::int32_t lo, std::int32_t hi, std::int32_t& value)
{
    const std::string text = ItemText(id);
    std::int64_t v = 0;
    // Parsed in 64 bits, so that a number too large for the setting still gets the range message:
    // 3000000000 is read correctly and then fails against hi.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars skips no leading spaces and accepts no plus sign. It stops at the first character
    // that does not fit, so "12a" ends before the a and is refused.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
        Warn(m_french ? "Veuillez entrer un nombre entier positif." : "Please enter a positive integer.", id);
        return false;
    }
    // A number beyond even 64 bits comes back as result_out_of_range and gets the same message.
    // "-5" is a valid integer to the parser and fails here against lo.
    if (error == std::errc::result_out_of_range || v < lo || v > hi) {
        Warn(platform::Format(m_french ? "Veuillez entrer un nombre entier compris entre %d et %d."
                                       : "Please enter an integer between %d and %d.",
                              lo, hi),
             id);
        return false;
    }
    value = static_cast<std::int32_t>(v);
    return true;
}

bool CSumstackDlg::CheckFolder(const std::string& folder)
{
    // Both languages fill the same fields in the same order. In the creation error the first %s
    // takes the folder and the second the reason, so a new wording must keep that order.
    const DirectoryTexts english{"Invalid directory", "The directory '%s' does not exist.\nDo you want to create it?",
                                 "Error creating directory '%s'.\n%s", "'%s' is not a directory",
                                 "The directory '%s' is read-only"};
    const DirectoryTexts french{"Le rpertoire est invalide",
                                "Le rpertoire «%s» n'existe pas.\nVoulez-vous le crer?",
                                "Impossible de crer le rpertoire «%s».\n%s", "«%s» n'est pas un rpertoire",
                                "Le rpertoire «%s» est en lecture seule"};
    const DirectoryTexts& texts = m_french ? french : english;
    // The settings file keeps at most 260 characters of it.
    if (folder.size() > 260) {
        Warn(texts.invalid, IDC_DIRECTORY);
        return false;
    }
    // CheckDirectory makes the decisions; these two callbacks give it this dialog as the parent of
    // its questions and warnings.
    DirectoryPrompts prompts;
    // Only Yes agrees to creating the folder; any other answer counts as no.
    prompts.askYesNo = [this](const std::string& question) {
        return platform::MessageBox(this, question, "Sumstack", platform::MB_YESNO | platform::MB_ICONQUESTION) ==
               platform::IDYES;
    };
    prompts.warn = [this](const std::string& warning) { Warn(warning, IDC_DIRECTORY); };
    return CheckDirectory(folder, prompts, texts);
}

void CSumstackDlg::OnOK()
{
    // A reference to the plugin's own settings, not a copy: values accepted before a failing check
    // are already in effect while the dialog stays open.
    CSumstack::Settings& s = m_sumstack.GetSettings();
    // Each value is taken as soon as it passed its check.
    if (!CheckNumber(IDC_EXCLUDE, 0, INT32_MAX, s.RecordsBeforeAccumulate))
        return;
    if (!CheckNumber(IDC_PER_ACCUMULATION, 0, INT32_MAX, s.RecordsToAccumulate))
        return;
    if (!CheckNumber(IDC_SCALE, 1, 100, s.DisplayScale_percent))
        return;
    // If neither of the first two buttons is checked, the mode is 2, the accumulated view.
    s.DisplayMode = Control<QRadioButton>(IDC_SHOW_NOTHING)->isChecked()   ? 0
                    : Control<QRadioButton>(IDC_SHOW_SAMPLES)->isChecked() ? 1
                                                                           : 2;
    if (!CheckNumber(IDC_BETWEEN, 0, INT32_MAX, s.RecordsBetweenDisplayUpdates))
        return;
    s.SaveAccumulatorsToFile = Control<QCheckBox>(IDC_SAVE)->isChecked() ? 1 : 0;
    // Kept apart until CheckFolder accepts it, so a refused folder leaves both the stored
    // Directory and the format as they were.
    const std::string folder = ItemText(IDC_DIRECTORY);
    if (!CheckFolder(folder))
        return;
    s.Directory = folder;
    s.FileFormat = Control<QComboBox>(IDC_FORMAT)->currentIndex();
    // Reached only when all checks have passed. CSumstack::Close writes the same settings again
    // when the plugin is closed.
    m_sumstack.WriteSettings();
    EndDialog(platform::IDOK);
}
