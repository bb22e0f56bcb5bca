/*
 * Hosts the three view pages and carries an apply from the active page to the main window.
 * ApplyActivePage has the page check its data, lets it store its values and sends the resulting
 * bits; the Apply button and OK both go through it. OK and Cancel save the window position before
 * ending the dialog.
 */
#include "display/ui/ViewPropSheet.h"

#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/HtmlHelpDialog.h"
#include "core/ui/WindowPosition.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"
#include "resources/CommandIds.h"

CViewPropSheet::CViewPropSheet(std::uint32_t captionId, QWidget* parent, int firstPage)
    : platform::PropertySheet(LoadResString(captionId), parent, firstPage, IDD)
{
    AddPage(&m_scopePage);
    AddPage(&m_spectrumPage);
    AddPage(&m_meterPage);
    OnClicked(platform::ID_APPLY_NOW, [this] { ApplyActivePage(); });
}

CViewPropSheet::~CViewPropSheet() = default;

bool CViewPropSheet::OnInitDialog()
{
    platform::PropertySheet::OnInitDialog();
    RestoreWindowPosition(this, m_pWindowPos);
    return false;
}

bool CViewPropSheet::ApplyActivePage()
{
    // The cast holds because the constructor adds only pages derived from CViewPage.
    auto* page = static_cast<CViewPage*>(GetActivePage());
    // Must precede ApplyPage, which works on the page's exchanged members.
    if (!page || !page->OnKillActive())
        return false;
    // If this throws, the modified mark and LastChangeBits stay as they were and no message is
    // sent.
    const std::uint32_t bits = page->ApplyPage();
    page->SetModified(false);
    LastChangeBits = bits;
    // Sent, not posted: the main window redraws (or reopens the board system, which closes
    // this sheet) before the apply returns. Nothing of the sheet is touched after it.
    platform::SendMessage(platform::MainWindowHandle(), CGlobal::Instance().WM_DSO_CANVAS_UPDATE,
                          static_cast<uintptr_t>(cmd::ConfigureView), static_cast<intptr_t>(bits));
    return true;
}

void CViewPropSheet::OnOK()
{
    // A failed check keeps the sheet open.
    if (!ApplyActivePage())
        return;
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDOK);
}

// Values stored by an earlier Apply remain in the settings.
void CViewPropSheet::OnCancel()
{
    SaveWindowPosition(this, m_pWindowPos);
    EndDialog(platform::IDCANCEL);
}

bool CViewPropSheet::OnHelpInfo()
{
    if (const auto* page = static_cast<const CViewPage*>(GetActivePage()))
        OpenHelpTopic(page->HelpTopic());
    return true;
}
