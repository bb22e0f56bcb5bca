// The main window's help commands, the About box, remote support, the maker's pages and
// feedback mail, and the CPLD reminder at the end of the bring-up.
#include "mainwnd/KorvelDsoDlg.h"

#include "board/BoardFactory.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/MapiMailer.h"
#include "core/ResString.h"
#include "core/ui/HtmlHelpDialog.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CPLDUpdateReminderDlg.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <cerrno>

namespace {

// The help topic of every menu item.
constexpr std::uint32_t kMenuHelpContext = 0x30000;
// Model KV129 and the first CPLD version without the distortion fault (7.0).
constexpr std::uint32_t kKv129Kind = 29;
// The 7.0 of the comment above is held as one number, 7 * 256 + 0 = 1792, so versions compare as
// plain integers: 1791 still brings the reminder up and 1792 does not.
constexpr std::uint32_t kFirstGoodCpld = 1792;

// F1 while a popup of the window is open: the menus' topic.
class MenuHelpFilter : public QObject
{
public:
    // The window is passed on as the QObject parent, so the filter is deleted along with it and
    // m_window does not outlive the window it points to.
    explicit MenuHelpFilter(QWidget* window) : QObject(window), m_window(window) {}

protected:
    // Installed on the application, this sees the events of its other objects before they do.
    // Returning false lets an event go on as usual; true swallows it, which happens for a plain F1
    // on one of the window's menus and nothing else.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The static_cast is valid because the type test above has let key presses through and
        // nothing else.
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !Owns(menu))
            return false;
        OpenHelpTopic(kMenuHelpContext);
        return true;
    }

private:
    // Starts at the menu itself and climbs the parent chain, so a submenu inside another menu of
    // the window counts too. parentWidget() crosses from a dialog to its parent, so a context menu
    // in a dialog owned by the window also matches; a chain that ends at null does not.
    bool Owns(const QWidget* widget) const
    {
        for (; widget; widget = widget->parentWidget())
            if (widget == m_window)
                return true;
        return false;
    }

    QWidget* m_window;
};

void OpenHelpContents()
{
    // m_helpFile serves as a folder here: index.html is appended to it as a further path element.
    const std::filesystem::path contents = CGlobal::Instance().m_helpFile / "index.html";
    // With the error_code overload an unreadable or missing path makes is_regular_file return
    // false instead of throwing, so the command ends in a log line.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(contents, ec)) {
        LogPrintf("Help contents not found: %s", contents);
        return;
    }
    platform::OpenLocalFile(contents.string());
}

} // namespace

void CKorvelDsoDlg::InstallHelpCommands()
{
    MapCommand(cmd::HelpAbout, [this] { OnAbout(); });
    MapCommand(cmd::HelpContents, [this] { OnHelpContents(); });
    MapCommand(cmd::HelpRemoteSupport, [this] { OnRemoteSupport(); });
    // Both web commands share one handler, which needs the id to pick the page.
    MapCommand(cmd::HelpWebHome, [this] { OnWebPage(cmd::HelpWebHome); });
    MapCommand(cmd::HelpWebSupport, [this] { OnWebPage(cmd::HelpWebSupport); });
    MapCommand(cmd::HelpSendFeedback, [this] { OnSendFeedback(); });
    // The filter sits on the application and not on the window because an open popup menu is a
    // window of its own and gets the key presses itself. Each call adds another filter, so this is
    // to run once per window.
    qApp->installEventFilter(new MenuHelpFilter(this));
}

void CKorvelDsoDlg::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.DoModal();
}

void CKorvelDsoDlg::OnHelpContents()
{
    OpenHelpContents();
}

// Reports the request as handled even when the contents page was not found; that case shows up in
// the log alone.
bool CKorvelDsoDlg::OnHelpInfo()
{
    OpenHelpContents();
    return true;
}

void CKorvelDsoDlg::OnRemoteSupport()
{
    // An empty path and a failed launch both leave started false and end in the same message box;
    // the log line tells the two apart.
    const std::filesystem::path tool = CGlobal::Instance().m_remoteConnectProgram;
    bool started = false;
    if (tool.empty()) {
        LogPrintf("[1019] KorvelRemoteSupport.exe not found");
    } else {
        // The tool itself, without a shell and without arguments.
        started = QProcess::startDetached(QString::fromStdString(tool.string()), {});
        if (!started)
            LogPrintf("[1020] CreateProcess() failed %lu", static_cast<unsigned long>(ENOEXEC));
    }
    if (!started)
        platform::AfxMessageBox(LoadResString(sid::RemoteSupportFailed), platform::MB_OK);
}

void CKorvelDsoDlg::OnWebPage(std::uint32_t id)
{
    // Any id other than HelpWebSupport opens the home page.
    const char* page = id == cmd::HelpWebSupport ? kSupportPage : kHomePage;
    if (!platform::OpenUrl(page)) {
        platform::AfxMessageBox(LoadResString(sid::OpenBrowserFailed), platform::MB_OK);
        LogPrintf("[399] ShellExecute failed -- %d", 0);
    }
}

void CKorvelDsoDlg::OnSendFeedback()
{
    // Cancel gives up the mail altogether, No sends it without attachments, and Yes adds the
    // settings file, the recent files list and the log.
    const int answer = platform::AfxMessageBox(LoadResString(sid::AttachFilesPrompt),
                                               platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    if (answer == platform::IDCANCEL)
        return;
    const CGlobal& global = CGlobal::Instance();
    std::vector<std::filesystem::path> attachments;
    if (answer == platform::IDYES)
        attachments = {global.m_currentSettingsFile, global.m_recentFilesFile, CLogFile::Instance().Path()};
    const std::string subject = platform::Format("%s %s Feedback", "KorvelDSO", global.m_productVersionText);
    CMapiMailer::MailFiles(kSupportAddress, subject, attachments, this);
}

// Shows at most one reminder per call, for the first KV129 board found with a CPLD version below
// the limit. It does nothing if the user has switched the reminder off, the simulator is in use or
// the driver is not loaded.
void CKorvelDsoDlg::ShowCPLDUpdateWarning()
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    if (config.PreventCPLDUpdatePopUp || config.UseSimulator || !global.DriverLoaded())
        return;
    CBoardFactory* factory = global.GetBoardFactory(0);
    if (!factory || factory->IsSimulator()) {
        LogPrintf("ShowCPLDUpdateWarning error: cannot retrieve board factory\n");
        return;
    }
    // Systems and boards are numbered from 1, so both loops include the count itself.
    for (std::uint32_t system = 1; system <= factory->GetSystemCount(); ++system) {
        if (factory->GetSystemBoardKind(system) != kKv129Kind)
            continue;
        for (std::uint32_t board = 1; board <= factory->GetBoardCount(system); ++board) {
            std::string text;
            std::uint32_t version = 0;
            std::uint32_t capability = 0;
            // A failed version read ends the whole check, not just the look at this board, and no
            // reminder appears.
            if (!factory->GetCpldVersion(system, board, text, version, capability)) {
                LogPrintf("ShowCPLDUpdateWarning error: GetBoardInfo failed.\n");
                return;
            }
            if (version >= kFirstGoodCpld)
                continue;
            CCPLDUpdateReminderDlg dlg(this);
            dlg.DoModal();
            // The box counts however the reminder was closed.
            config.PreventCPLDUpdatePopUp =
                dlg.Control<QCheckBox>(CCPLDUpdateReminderDlg::IDC_DONT_SHOW)->isChecked();
            // Leaves both loops, so a second outdated board does not open the dialog again.
            return;
        }
    }
}
