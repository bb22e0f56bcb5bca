#include "core/ui/DisplayDlg.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <cerrno>

using namespace platform;

namespace {

constexpr std::uint16_t kEnglish = 9;
constexpr std::uint16_t kJapaneseJapan = 1041;

// An edit that takes digits only and scrolls, with its spin button at its right.
QLineEdit* DigitsEdit(QLineEdit* edit)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

} // namespace

CDisplayDlg::CDisplayDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* group = Add<QGroupBox>(IDC_STATIC); // "Options"
    auto* grid = new QGridLayout(group);

    auto* languageLabel = Add<QLabel>(IDC_STATIC);
    m_LanguageCombo = Add<QComboBox>(IDC_LANGUAGE);
    languageLabel->setBuddy(m_LanguageCombo);
    grid->addWidget(languageLabel, 0, 0);
    grid->addWidget(m_LanguageCombo, 0, 1, 1, 3);

    auto* mathLabel = Add<QLabel>(IDC_STATIC);
    auto* math = DigitsEdit(Add<QLineEdit>(IDC_MATH_COUNT));
    m_MathSpin = Add<SpinButton>(IDC_MATH_SPIN);
    m_MathSpin->SetBuddy(math);
    mathLabel->setBuddy(math);
    grid->addWidget(mathLabel, 1, 0);
    grid->addWidget(math, 1, 1);
    grid->addWidget(m_MathSpin, 1, 2);

    auto* referenceLabel = Add<QLabel>(IDC_STATIC);
    auto* reference = DigitsEdit(Add<QLineEdit>(IDC_REFERENCE_COUNT));
    m_ReferenceSpin = Add<SpinButton>(IDC_REFERENCE_SPIN);
    m_ReferenceSpin->SetBuddy(reference);
    referenceLabel->setBuddy(reference);
    grid->addWidget(referenceLabel, 2, 0);
    grid->addWidget(reference, 2, 1);
    grid->addWidget(m_ReferenceSpin, 2, 2);

    grid->addWidget(Add<QCheckBox>(IDC_SHOW_TOOLTIPS), 3, 0, 1, 4);
    grid->addWidget(Add<QCheckBox>(IDC_SHOW_FPS), 4, 0, 1, 4);
    grid->setColumnStretch(3, 1);

    auto* top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(ButtonRow({IDOK, IDCANCEL}));
}

CDisplayDlg::~CDisplayDlg() = default;

void CDisplayDlg::DoDataExchange(DataExchange& dx)
{
    DDX_Check(dx, IDC_SHOW_TOOLTIPS, ShowTooltips);
    DDX_CBIndex(dx, IDC_LANGUAGE, LanguageIndex);
    DDX_Text(dx, IDC_MATH_COUNT, MathChannelCount);
    DDV_MinMaxInt(dx, MathChannelCount, 1, 8);
    DDX_Text(dx, IDC_REFERENCE_COUNT, ReferenceChannelCount);
    DDV_MinMaxInt(dx, ReferenceChannelCount, 1, 8);
    DDX_Check(dx, IDC_SHOW_FPS, ShowFPS);
}

bool CDisplayDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    FillLanguageCombo();
    m_MathSpin->SetRange(1, 8);
    m_ReferenceSpin->SetRange(1, 8);
    return true;
}

void CDisplayDlg::FillLanguageCombo()
{
    const CGlobal& global = CGlobal::Instance();
    m_LanguageCombo->clear();
    int selected = -1; // the combo box selects its first item by itself; the choice is ours
    for (const CIdValue<std::string>& row : global.LanguageTable) {
        const auto id = static_cast<std::uint16_t>(row.m_id);
        std::string abbreviation;
        if (!LocaleAbbreviation(id, abbreviation)) {
            LogPrintf("[482] GetLocaleInfo failed -- %d", EINVAL);
            continue;
        }
        if (id != kEnglish) {
            const auto library = global.m_programFolder / "Resources" / Format("Res%s.so", abbreviation);
            std::error_code ec;
            if (!std::filesystem::exists(library, ec))
                continue;
        }
        const int added = AddComboRow(m_LanguageCombo, QString::fromStdString(row.m_value), row);
        if (added < 0) {
            LogPrintf("[483] Insert list box item %d failed\n", added);
            break;
        }
        if (selected < 0 && id == Language)
            selected = added;
    }
    LanguageIndex = 0;
    if (selected < 0)
        m_LanguageCombo->setCurrentIndex(m_LanguageCombo->count() > 0 ? 0 : -1);
    else
        m_LanguageCombo->setCurrentIndex(LanguageIndex = selected);
}

void CDisplayDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    if (const auto* row = GetComboSelRow<std::string>(m_LanguageCombo))
        Language = static_cast<std::uint16_t>(row->m_id);

    const auto& installed = CGlobal::Instance().m_hooks.isLocaleInstalled;
    auto isInstalled = [&](std::uint16_t id) { return installed ? installed(id) : IsLocaleInstalled(id); };
    const std::uint16_t primary = PrimaryLanguage(Language);
    const std::uint16_t sub = SubLanguage(Language);
    bool ask = false;
    if (primary == 4 && (sub == 1 || sub == 2))
        ask = !isInstalled(Language);
    else if (primary == 17)
        ask = !isInstalled(kJapaneseJapan);

    if (ask && AfxMessageBox(LoadResString(sid::FontsMissing), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        m_LanguageCombo->setFocus(Qt::OtherFocusReason);
        return;
    }
    CHtmlHelpDialog::OnOK(); // stores once more and closes with IDOK
}
