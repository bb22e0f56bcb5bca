/*
 * Builds the About box and fills in its texts. The constructor creates the controls and their
 * layout; OnInitDialog then supplies the product version from CGlobal, the notice, the link and
 * the driver library's version. A driver that cannot report its version does not stop the dialog
 * from opening.
 */
#include "mainwnd/AboutDlg.h"

#include "board/DriverApi.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/HyperLink.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

#include <QBoxLayout>
#include <QLabel>

namespace {

// Resumes after the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, as an empty one matches at each position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QHBoxLayout(this);
    auto* icon = Add<QLabel>(IDC_ICON);
    // Without a parent there is no window icon to borrow, and the label stays without a picture.
    if (parent)
        icon->setPixmap(parent->windowIcon().pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    for (int id : {IDC_PRODUCT, IDC_NOTICE, IDC_DRIVER})
        texts->addWidget(Add<QLabel>(id));
    m_link = new CHyperLink(IDC_LINK, this);
    Register(IDC_LINK, m_link);
    texts->addWidget(m_link);
    texts->addLayout(ButtonRow({platform::IDOK}));
    top->addLayout(texts);
}

bool CAboutDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    const CGlobal& global = CGlobal::Instance();
    std::string product = "KorvelDSO";
    if (!global.m_productVersionText.empty())
        product += " v" + global.m_productVersionText;
    SetItemText(IDC_PRODUCT, product);
    SetItemText(IDC_NOTICE, ReplaceAll(LoadResString(sid::Copyright), "(c)", "\u00A9"));
    m_link->setText(QStringLiteral("www.korveltech.com"));
    m_link->SetLinkTarget(CKorvelDsoDlg::kHomePage);
    m_link->SetOpenFailedText(QString::fromStdString(LoadResString(sid::OpenBrowserFailed)));
    std::string driver;
    // An unloaded library and an exception from the version query end in the same handler, so both
    // show the not-loaded text.
    try {
        if (!theDriverApi.IsLoaded())
            throw std::runtime_error("not loaded");
        driver = platform::Format("KVXApi.DLL v%hs", theDriverApi.GetApiVersion().text);
    } catch (const std::exception&) {
        driver = LoadResString(sid::DriverNotLoaded);
    }
    SetItemText(IDC_DRIVER, driver);
    return true;
}
