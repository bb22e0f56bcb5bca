/*
 * Passes a mail to xdg-email as a child process and waits a limited time for it. MailFiles runs
 * the sequence on a mailer of its own: Load stores the tool's path, Send builds the arguments and
 * starts the process, Unload clears the path. That path is the only state kept between calls, so
 * Send starts nothing unless Load has succeeded first.
 */
#include "core/MapiMailer.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/Messages.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>

namespace {

// Blanks inside the text stay; a text of nothing but blanks comes back empty.
std::string Trim(std::string s)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

} // namespace

CMapiMailer::CMapiMailer() = default;

CMapiMailer::~CMapiMailer() = default;

bool CMapiMailer::Load()
{
    const QString tool = QStandardPaths::findExecutable("xdg-email");
    if (tool.isEmpty()) {
        LogPrintf("[400] xdg-email not found -- %d", ENOENT);
        return false;
    }
    m_tool = tool.toStdString();
    return true;
}

void CMapiMailer::Unload()
{
    m_tool.clear();
}

void CMapiMailer::SplitRecipient(const std::string& recipient, std::string& name, std::string& address)
{
    const std::size_t lt = recipient.find('<');
    // With "<" at position 0 there is no name before it, so the whole text, brackets included,
    // becomes the name and the address stays empty.
    if (lt == std::string::npos || lt == 0) {
        name = Trim(recipient);
        address.clear();
        return;
    }
    name = Trim(recipient.substr(0, lt));
    std::string rest = recipient.substr(lt + 1);
    // The ">" becomes a blank, which Trim then takes off the end: "Ann <x>" gives "Ann" and "x".
    if (const std::size_t gt = rest.find('>'); gt != std::string::npos)
        rest[gt] = ' ';
    address = Trim(rest);
}

bool CMapiMailer::Send(const std::string& recipient, const std::string& subject,
                       const std::vector<std::filesystem::path>& attachments, QWidget*)
{
    std::string name;
    std::string address;
    SplitRecipient(recipient, name, address);
    if (name.empty()) {
        LogPrintf("[403] Recipient name is empty.");
        return false;
    }

    QStringList args{"--utf8", "--subject", QString::fromStdString(subject)};
    for (const auto& path : attachments) {
        // With an error code, exists does not throw: a path that cannot be examined counts as
        // missing and is skipped, and the mail still goes out with the rest.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            LogPrintf("[405] File attachment %s not found", path);
            continue;
        }
        // Absolute, so that no path can pass for an option.
        args << "--attach" << QString::fromStdString(std::filesystem::absolute(path, ec).string());
    }
    // Without an address the mail program resolves the name.
    args << QString::fromStdString(address.empty() ? name : address);

    if (m_tool.empty()) {
        LogPrintf("[406] xdg-email not loaded");
        return false;
    }

    CLogFile::Instance().Close();
    auto* process = new QProcess;
    process->setProgram(QString::fromStdString(m_tool.string()));
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    const bool started = process->waitForStarted();
    bool finished = false;
    if (started)
        finished = platform::PumpUntil([process] { return process->state() == QProcess::NotRunning; },
                                       kHandOverTimeoutMs);
    // Reopened before the outcome is examined, so a failed start gets the log back too and the
    // [407] line below lands in it.
    CLogFile::Instance().Open(CGlobal::Instance().m_userDataRoot);

    if (started && !finished) {
        // Still composing: the mail program has the mail; let it run on its own.
        process->setParent(QCoreApplication::instance());
        // The process object must outlive this call, because destroying a QProcess kills a child
        // that is still running. It deletes itself when the child ends; until then the application
        // object owns it.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    // The two highest codes stand for results without an exit code: 4294967295 in the log means
    // never started, 4294967294 crashed. Read before the delete below.
    const std::uint32_t code = !started ? 0xFFFFFFFFu
                               : process->exitStatus() == QProcess::CrashExit
                                   ? 0xFFFFFFFEu
                                   : static_cast<std::uint32_t>(process->exitCode());
    delete process;
    if (code != 0) {
        LogPrintf("[407] xdg-email failed -- %u", code);
        return false;
    }
    return true;
}

bool CMapiMailer::MailFiles(const std::string& recipient, const std::string& subject,
                            const std::vector<std::filesystem::path>& attachments, QWidget* parent)
{
    CMapiMailer mailer;
    bool sent = false;
    // If loading fails, Send is skipped and sent stays false, so a failure shows one prompt, not
    // both.
    if (!mailer.Load()) {
        platform::MessageBox(
            parent, LoadResString(sid::UnableToOpenMailClient) + "\n\n" + LoadResString(sid::MailToolMissing),
            {}, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    } else if (!(sent = mailer.Send(recipient, subject, attachments, parent))) {
        platform::MessageBox(parent, LoadResString(sid::UnableToSendMail), {},
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    mailer.Unload();
    return sent;
}
