/*
 * Lets the user choose how much of each record the capture dump writes. Run checks that widgets
 * can be used, builds the dialog in the host's language and shows it modally. OnInitDialog fills
 * the controls from the settings held by CCaptureDump, and UpdateControls enables the count only
 * while it applies. Nothing is stored until OnOK has accepted the number; it then changes those
 * same settings and saves them.
 */
#include "plugins/Plugin/CaptureDumpDlg.h"

#include "acquisition/KorvelPlugin.h"
#include "core/ErrorText.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Plugin/CaptureDump.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cerrno>
#include <charconv>

namespace {

// Item 0 is the dialog's title, and "&" marks the access key. The languages are separate
// templates, so a new control with text needs a row for each.
const KorvelResDialogText kDialogTexts[] = {
    {CCaptureDumpDlg::IDD_ENGLISH, 0, "Configure Save Data"},
    {CCaptureDumpDlg::IDD_ENGLISH, CCaptureDumpDlg::IDC_ALL_SAMPLES, "&All the samples"},
    {CCaptureDumpDlg::IDD_ENGLISH, CCaptureDumpDlg::IDC_SOME_SAMPLES, "&The following number of samples"},
    {CCaptureDumpDlg::IDD_ENGLISH, CCaptureDumpDlg::IDC_SAMPLE_COUNT_LABEL, "&Samples"},
    {CCaptureDumpDlg::IDD_ENGLISH, platform::IDOK, "OK"},
    {CCaptureDumpDlg::IDD_ENGLISH, platform::IDCANCEL, "Cancel"},
    {CCaptureDumpDlg::IDD_FRENCH, 0, "Configurer module d'extension"},
    {CCaptureDumpDlg::IDD_FRENCH, CCaptureDumpDlg::IDC_ALL_SAMPLES, "&Tous les échantillons"},
    {CCaptureDumpDlg::IDD_FRENCH, CCaptureDumpDlg::IDC_SOME_SAMPLES, "&Indiquer le nombre d'échantillons"},
    {CCaptureDumpDlg::IDD_FRENCH, CCaptureDumpDlg::IDC_SAMPLE_COUNT_LABEL, "&Nombre d'échantillons"},
    {CCaptureDumpDlg::IDD_FRENCH, platform::IDOK, "OK"},
    {CCaptureDumpDlg::IDD_FRENCH, platform::IDCANCEL, "Annuler"},
};

// The largest value SampleCount can hold.
constexpr std::uint32_t kMaxSampleCount = 4294967295u;

} // namespace

const platform::TextCatalog& CCaptureDumpDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

CCaptureDumpDlg::CCaptureDumpDlg(CCaptureDump& dump, bool french, QWidget* parent)
    : platform::Dialog(french ? IDD_FRENCH : IDD_ENGLISH, parent, Texts()), m_dump(dump), m_french(french)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QRadioButton>(IDC_ALL_SAMPLES));
    top->addWidget(Add<QRadioButton>(IDC_SOME_SAMPLES));
    auto* row = new QHBoxLayout;
    auto* label = Add<QLabel>(IDC_SAMPLE_COUNT_LABEL);
    auto* edit = Add<QLineEdit>(IDC_SAMPLE_COUNT);
    // Stops anything but digits while typing. An empty field still passes, and the French dialog
    // has no validator, so OnOK has to check the text in any case.
    if (!french)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    // The label's access key moves the focus to the edit field.
    label->setBuddy(edit);
    auto* spin = Add<platform::SpinButton>(IDC_SAMPLE_COUNT_SPIN);
    spin->SetBuddy(edit);
    // The spin's positions are int; the edit takes the whole unsigned range.
    spin->SetRange(1, 0x7FFFFFFF);
    row->addWidget(label);
    row->addWidget(edit);
    row->addWidget(spin);
    top->addLayout(row);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    OnClicked(IDC_ALL_SAMPLES, [this] { UpdateControls(); });
    OnClicked(IDC_SOME_SAMPLES, [this] { UpdateControls(); });
}

bool CCaptureDumpDlg::Run(CCaptureDump& dump, const PLUGIN_CONFIGURE_PARAMS* params)
{
    const CPluginHost& host = CPluginHost::Instance();
    // Qt cannot create widgets without a QApplication, and the process that loaded the plugin may
    // have none or only a core application. The cast gives null in both cases.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        host.Log("Error: DialogBox failed with error %lu - %s", std::uint32_t(ENXIO), ErrorText(ENXIO));
        return false;
    }
    QWidget* parent = params ? platform::WidgetFromHandle(params->Parent) : nullptr;
    CCaptureDumpDlg dialog(dump, host.French(), parent);
    dialog.DoModal();
    return true;
}

bool CCaptureDumpDlg::OnInitDialog()
{
    const CCaptureDump::Settings& s = m_dump.GetSettings();
    // Any value other than 1 selects the limited count, the same test that CaptureDump makes.
    // Setting the button from code does not emit a click, hence the explicit UpdateControls call
    // below.
    Control<QRadioButton>(s.SaveAllSamples == 1 ? IDC_ALL_SAMPLES : IDC_SOME_SAMPLES)->setChecked(true);
    SetItemText(IDC_SAMPLE_COUNT, platform::Format("%u", s.SampleCount));
    UpdateControls();
    return true;
}

void CCaptureDumpDlg::UpdateControls()
{
    const bool some = Control<QRadioButton>(IDC_SOME_SAMPLES)->isChecked();
    EnableItem(IDC_SAMPLE_COUNT_LABEL, some);
    EnableItem(IDC_SAMPLE_COUNT, some);
    EnableItem(IDC_SAMPLE_COUNT_SPIN, some);
}

void CCaptureDumpDlg::Warn(const std::string& text)
{
    platform::MessageBox(this, text, "Plugin", platform::MB_OK | platform::MB_ICONWARNING);
    Item(IDC_SAMPLE_COUNT)->setFocus();
}

void CCaptureDumpDlg::OnOK()
{
    const std::string text = ItemText(IDC_SAMPLE_COUNT);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requires the whole text to be a number: "12a" stops early and "-5" is not accepted for an
    // unsigned type. A number too long for 64 bits is consumed completely, so it passes here and
    // gets the range message below.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
        Warn(m_french ? "Veuillez entrer un nombre entier positif." : "Please enter a positive integer.");
        return;
    }
    // The value is parsed in 64 bits so that 4294967296 is still seen as too large; narrowed
    // first, it would become 0.
    if (error == std::errc::result_out_of_range || value == 0 || value > kMaxSampleCount) {
        Warn(platform::Format(m_french ? "Veuillez entrer un nombre entier compris entre %u et %u."
                                       : "Please enter an integer between %u and %u.",
                              1u, kMaxSampleCount));
        return;
    }
    // Reached only with a valid number, so a refused entry leaves the settings unchanged and the
    // dialog open. The count is checked and kept even when all samples are chosen.
    CCaptureDump::Settings& s = m_dump.GetSettings();
    s.SampleCount = static_cast<std::uint32_t>(value);
    s.SaveAllSamples = Control<QRadioButton>(IDC_ALL_SAMPLES)->isChecked() ? 1 : 0;
    m_dump.WriteSettings();
    EndDialog(platform::IDOK);
}
