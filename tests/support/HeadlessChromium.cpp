/*
 * Runs the browser twice for a page: first on a temporary sibling copy with a counting script
 * added, to dump the DOM, then on the untouched page for the screenshot. Both runs go through one
 * helper that gives each a profile folder of its own and turns a failed run into an error text.
 * The counts are parsed out of the first run's dump, and a failure there ends the call before a
 * screenshot is tried. A result can therefore hold a DOM and an error at once.
 */
#include "HeadlessChromium.h"

#include "WaitUntil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace korvel::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCountId = "korvel-chromium-images";

// Counts the images once the page (and so every image) has loaded, into an element of its own.
const std::string kCountScript =
    std::string("<script>window.addEventListener('load',function(){") + "var t=document.images.length,n=0;" +
    "for(var i=0;i<t;i++){var m=document.images[i];" + "if(m.complete&&m.naturalWidth>0)n++;}" +
    "var d=document.createElement('div');d.id='" + kCountId + "';" +
    "d.setAttribute('data-images',t);d.setAttribute('data-loaded',n);" +
    "document.body.appendChild(d);});</script>";

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh profile folder, removed with the object.
class TempProfile
{
public:
    TempProfile()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string. On
        // failure m_path stays empty, which RunChromium checks before it starts anything.
        std::string pattern = (fs::temp_directory_path() / "korvel-chromium-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempProfile()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Runs chromium on the page with the extra arguments; its standard output, or the error.
bool RunChromium(const fs::path& page, const QStringList& extra, std::string& output, std::string& error)
{
    // Declared before the process, so destroyed after it: the folder goes only once QProcess has
    // let go of the browser.
    const TempProfile profile;
    if (profile.Path().empty()) {
        error = "no temporary profile folder";
        return false;
    }
    QStringList arguments{"--headless",
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          QString::fromStdString("--user-data-dir=" + profile.Path().string())};
    // Chromium's sandbox refuses to start as root (CI runs the tests as root).
    if (::geteuid() == 0)
        arguments << "--no-sandbox";
    // As a URL: a "#" or "?" in the path would cut it short.
    arguments << extra
              << QUrl::fromLocalFile(QString::fromStdString(fs::absolute(page).string()))
                     .toString(QUrl::FullyEncoded);

    QProcess process;
    // Messages on standard error must stay out of the output, which the caller parses as the DOM.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QString::fromStdString(ChromiumPath()), arguments);
    if (!process.waitForStarted(kProcessCeilingMs)) {
        error = "chromium did not start";
        return false;
    }
    if (!process.waitForFinished(kProcessCeilingMs)) {
        process.kill();
        // Waits for the killed process to end, so that it is no longer running when the profile
        // folder is removed.
        process.waitForFinished();
        error = "chromium did not end";
        return false;
    }
    output = process.readAllStandardOutput().toStdString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Keeps only the last 2000 bytes of standard error, the part nearest the failure.
        error = "chromium failed: " + process.readAllStandardError().right(2000).toStdString();
        return false;
    }
    return true;
}

} // namespace

std::string ChromiumPath()
{
    const QString found = QStandardPaths::findExecutable("chromium");
    if (!found.isEmpty())
        return found.toStdString();
    return ::access("/usr/bin/chromium", X_OK) == 0 ? "/usr/bin/chromium" : std::string();
}

ChromiumPage OpenInHeadlessChromium(const fs::path& page, const std::string& screenshotName)
{
    ChromiumPage result;
    if (!HaveChromium()) {
        result.error = "chromium is not installed";
        return result;
    }

    // The counting copy sits beside the page, so that its relative addresses resolve the same.
    std::string html = ReadAll(page);
    // Lowering byte by byte keeps the length, so an offset found here is valid in html too, and
    // "</BODY>" is found as well. The cast matters because tolower is undefined for negative char
    // values.
    std::string lower = html;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t bodyEnd = lower.rfind("</body");
    if (bodyEnd == std::string::npos)
        html += kCountScript;
    else
        html.insert(bodyEnd, kCountScript);
    // For report.html in process 4711 the copy is .chromium-4711-report.html; the process id keeps
    // tests running in parallel from overwriting each other's copy.
    const fs::path copy =
        page.parent_path() / (".chromium-" + std::to_string(::getpid()) + "-" + page.filename().string());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // copy before chromium reads it.
    std::ofstream(copy, std::ios::binary) << html;

    std::string output;
    // The virtual time budget lets the load event and its script run before the dump.
    const bool dumped =
        RunChromium(copy, {"--virtual-time-budget=10000", "--dump-dom"}, output, result.error);
    std::error_code ec;
    // Removed before the outcome is looked at, so a failed run leaves no copy beside the page.
    fs::remove(copy, ec);
    if (!dumped)
        return result;
    result.dom = output;

    // Depends on the attributes being serialised in the order the script sets them: id,
    // data-images, data-loaded. A tail of 3" data-loaded="2" gives images 3 and imagesLoaded 2.
    const std::string mark = std::string("<div id=\"") + kCountId + "\" data-images=\"";
    const std::size_t at = output.rfind(mark);
    if (at == std::string::npos || std::sscanf(output.c_str() + at + mark.size(), "%d\" data-loaded=\"%d",
                                               &result.images, &result.imagesLoaded) != 2) {
        // sscanf may have stored the first number before failing on the second, so the "did not
        // run" value is put back.
        result.images = -1;
        result.error = "the image count did not run";
        return result;
    }

    const fs::path folder = fs::path(KORVEL_TEST_BIN_DIR) / "report-screenshots";
    fs::create_directories(folder, ec);
    result.screenshot = folder / (screenshotName + ".png");
    // A picture left by an earlier run would satisfy the exists check below.
    fs::remove(result.screenshot, ec);
    std::string ignored;
    if (!RunChromium(page,
                     {"--window-size=1280,2400", "--hide-scrollbars",
                      QString::fromStdString("--screenshot=" + result.screenshot.string())},
                     ignored, result.error))
        return result;
    if (!fs::exists(result.screenshot))
        result.error = "chromium wrote no screenshot";
    return result;
}

} // namespace korvel::test
