/*
 * Builds, publishes and tears down the one process-wide state object and fills it at start-up. The
 * start-up calls depend on each other: InitPaths finds the folders, InitLanguage uses the program
 * folder to look for a language library and may switch the string table, and Initialize then
 * builds the option tables from the texts in force. Instance reads an atomic pointer and takes the
 * lock only while nothing is published. The replaceable system services are reached through
 * m_hooks, which the constructor sets. Board objects arrive as makers and are destroyed in the
 * reverse of the order they were made.
 */
#include "core/Global.h"

#include "KorvelVersion.h"
#include "core/Config.h"
#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "core/LogMirror.h"
#include "core/ResString.h"
#include "core/TempWorkFile.h"
#include "kvx/BoardIdentity.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "platform/Paths.h"
#include "platform/SystemMemory.h"
#include "platform/ui/Printers.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/ResourcePack.h"
#include "platform/ui/TextCatalog.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QGuiApplication>
#include <QScreen>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Guards g_owned and g_builtOnFirstUse. It is not recursive, so code that runs while it is held
// must not come back for it.
std::mutex g_instanceLock;
// The lock-free view of g_owned for readers. It differs from g_owned only for short times: while
// an instance is being published, and during DestroyInstance, when it still points to the object
// being destroyed.
std::atomic<CGlobal*> g_instance{nullptr};
std::unique_ptr<CGlobal> g_owned;
// Kept only so that CreateInstance can say in its message which of the two mistakes was made.
bool g_builtOnFirstUse = false;

constexpr std::uint16_t kEnglish = 9;
// The classic one-pixel window border of the screen rectangle.
constexpr std::int32_t kBorder = 1;

// Brings a folder to exactly one trailing slash: "/a/b" and "/a/b//" both become "/a/b/". An empty
// path stays empty, because a slash added to it would turn a name relative to the working folder
// into one below the root.
fs::path WithSlash(const fs::path& folder)
{
    if (folder.empty())
        return folder;
    std::string text = folder.string();
    // Stops at one character, so "/" and "//" both end as "/" and get no second slash below.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text != "/")
        text.push_back('/');
    return text;
}

// True when the folder is there at the end, made here when it was missing.
bool EnsureFolder(const fs::path& folder)
{
    std::error_code ec;
    if (fs::is_directory(folder, ec))
        return true;
    // Something other than a folder has the name, so making the folder cannot succeed.
    if (fs::exists(folder, ec))
        return false;
    // Makes one level only; the parent must be there already. The result is judged by looking
    // again and not by ec, so a folder another process made in the meantime counts as success.
    fs::create_directory(folder, ec);
    return fs::is_directory(folder, ec);
}

// The folder, or the fallback when it is missing and cannot be made.
fs::path FolderOr(const fs::path& folder, const fs::path& fallback)
{
    return EnsureFolder(folder) ? folder : fallback;
}

// On failure access leaves the reason in errno, which InitPaths reads right after the call; a
// replacement hook that leaves errno alone is reported as EACCES.
bool DefaultIsWritableFolder(const fs::path& folder)
{
    return ::access(folder.c_str(), W_OK) == 0;
}

// One row of a text table before its text is looked up: the id the program stores and the string
// resource shown for it.
struct TextRow
{
    std::int32_t id;
    std::uint32_t stringId;
};

// Replaces whatever the table held, so building again after a language change leaves no old rows.
// The texts are copied into the table as they are now; a later switch of the string table does not
// reach them.
void FillTexts(CArrayIdValue<std::string>& table, std::initializer_list<TextRow> rows)
{
    table.clear();
    table.reserve(rows.size());
    for (const TextRow& row : rows)
        table.emplace_back(row.id, FormatResString(row.stringId));
}

// For values whose ids are given and do not follow from the row's position.
void FillValues(CArrayIdValue<double>& table, std::initializer_list<CIdValue<double>> rows)
{
    table.assign(rows.begin(), rows.end());
}

// Ids 0, 1, 2 ... in row order.
void FillSeries(CArrayIdValue<double>& table, std::initializer_list<double> values)
{
    table.clear();
    table.reserve(values.size());
    // The position becomes the id, so a value inserted in the middle of a list shifts the id of
    // each row after it.
    std::int32_t id = 0;
    for (double value : values)
        table.emplace_back(id++, value);
}

} // namespace

CGlobal& CGlobal::Instance()
{
    // The acquire load pairs with the release stores below: a thread that sees the pointer also
    // sees the finished object behind it.
    if (CGlobal* global = g_instance.load(std::memory_order_acquire))
        return *global;
    const std::lock_guard lock(g_instanceLock);
    // Looked at again under the lock, since another thread may have built the instance between the
    // load above and this point.
    if (!g_owned) {
        // An instance built here has no board parts: both factories and the board system are null,
        // and DriverLoaded answers false.
        g_owned = std::make_unique<CGlobal>();
        g_builtOnFirstUse = true;
        g_instance.store(g_owned.get(), std::memory_order_release);
    }
    return *g_owned;
}

CGlobal& CGlobal::CreateInstance(BoardParts parts)
{
    {
        const std::lock_guard lock(g_instanceLock);
        // Going on would replace an object that other code may already hold by reference, so the
        // process ends instead.
        if (g_owned) {
            std::fprintf(stderr, "CGlobal built twice (%s)\n",
                         g_builtOnFirstUse ? "used before the start-up built it" : "second CreateInstance");
            std::abort();
        }
        g_owned = std::make_unique<CGlobal>();
        g_builtOnFirstUse = false;
        g_instance.store(g_owned.get(), std::memory_order_release);
    }
    // Published before the board objects are made: their constructors may reach the instance.
    g_owned->SetBoardParts(std::move(parts));
    return *g_owned;
}

void CGlobal::DestroyInstance()
{
    // Takes the ownership out under the lock but destroys outside it, so a shutdown step that
    // needs the lock does not block on its own thread.
    std::unique_ptr<CGlobal> owned;
    {
        const std::lock_guard lock(g_instanceLock);
        owned = std::move(g_owned);
    }
    // Still reachable while it goes: the board system's shutdown may log and ask for it.
    owned.reset();
    // Cleared last on purpose. With the pointer cleared earlier, a call of Instance during the
    // shutdown would find nothing published and build a second object. Without an instance the
    // whole method has no effect.
    g_instance.store(nullptr, std::memory_order_release);
}

// For the shared instance this runs with g_instanceLock held and before the pointer is published,
// so nothing called from here may ask for Instance; it would wait for a lock its own thread holds.
CGlobal::CGlobal()
{
    m_hooks.isWritableFolder = &DefaultIsWritableFolder;
    m_hooks.systemLanguageId = &platform::SystemDefaultLanguageId;
    // The hook captures this, so a copy of m_hooks must not outlive the object or be used with
    // another one.
    m_hooks.loadResourceLibrary = [this](const fs::path& library, std::string& error) {
        return LoadLanguageLibrary(library, error);
    };
    m_hooks.isLocaleInstalled = &platform::IsLocaleInstalled;
    m_hooks.registerMessage = &platform::RegisterWindowMessage;
    FillExtTriggerRanges();
    InstallLogMirror();
}

CGlobal::~CGlobal()
{
    // A free-standing object leaves the hook of the program's instance alone. The test works
    // because DestroyInstance clears the pointer only after this destructor has run.
    if (g_instance.load(std::memory_order_acquire) == this)
        CLogFile::SetMirrorHook(nullptr);
    // The board system goes before the factories, the hardware factory before the simulated one.
    m_boardSystem.reset();
    m_hardwareFactory.reset();
    m_simulatedFactory.reset();
    // The texts in force point into the library.
    if (m_resourceStringsInstalled)
        SetResourceStringTable(nullptr, 0);
}

// Switches both sources of texts or neither: when the second step cannot open the library, the
// catalog loaded in the first is unloaded again. A library without the string table entry still
// counts as loaded and leaves the string table as it was.
bool CGlobal::LoadLanguageLibrary(const fs::path& library, std::string& error)
{
    // Dialog texts and the framework's strings come from the catalog of the user interface...
    if (!platform::ProgramTexts().LoadLanguage(library, &error))
        return false;
    // ...the program's strings from the string table in force; both read the same library,
    // which this handle keeps loaded while its table is in force.
    platform::DynamicLibrary lib;
    if (!lib.Open(library)) {
        error = lib.LastError();
        platform::ProgramTexts().UnloadLanguage();
        return false;
    }
    if (auto strings = lib.Symbol<KorvelResourceStringsFn>(platform::kResourceStringsEntry)) {
        std::size_t count = 0;
        const KorvelResString* table = strings(&count);
        std::vector<ResourceString> entries;
        entries.reserve(table ? count : 0);
        // Turns the library's rows into the program's own row type. A null table gives no rows,
        // whatever count says.
        for (std::size_t i = 0; table && i < count; ++i)
            entries.push_back({table[i].id, table[i].text});
        SetResourceStringTable(entries.data(), entries.size());
        m_resourceStringsInstalled = true;
    }
    // Reached only on success. Without this move the local handle would end with the method while
    // the texts still point into the library.
    m_resourceLibrary = std::move(lib);
    return true;
}

// Can be called again to exchange the board objects. A part whose maker is empty ends up null,
// even if it was there before.
void CGlobal::SetBoardParts(BoardParts parts)
{
    m_boardSystem.reset();
    m_hardwareFactory.reset();
    m_simulatedFactory.reset();
    // Set before the makers run, so a board object that asks DriverLoaded while it is being built
    // gets the answer of the new parts.
    m_driverLoaded = std::move(parts.driverLoaded);
    if (parts.makeSimulatedFactory)
        m_simulatedFactory = parts.makeSimulatedFactory();
    if (parts.makeHardwareFactory)
        m_hardwareFactory = parts.makeHardwareFactory();
    if (parts.makeBoardSystem)
        m_boardSystem = parts.makeBoardSystem();
}

bool CGlobal::DriverLoaded() const
{
    // Tested first because calling an empty std::function throws; without a function the driver
    // counts as not loaded.
    return m_driverLoaded && m_driverLoaded();
}

CBoardFactory* CGlobal::GetBoardFactory(int useSimulator) const
{
    // A missing driver overrides the caller's wish for hardware: useSimulator 0 without a driver
    // still gives the simulated factory.
    if (useSimulator != 0 || !DriverLoaded())
        return m_simulatedFactory.get();
    return m_hardwareFactory.get();
}

int UseSimulatedBoards()
{
    // The driver is asked first, so the setting matters only when real boards could be used at
    // all.
    if (!CGlobal::Instance().DriverLoaded())
        return 1;
    return CConfig::Instance().UseSimulator ? 1 : 0;
}

std::string CGlobal::SettingsFileName()
{
    return platform::Format("%s-%d.%d.%d%s", "KorvelDSO", 2, 1, 5, ".ini");
}

// Also resets the current settings file to the default one, so a different file must be chosen
// after this call. With root "/d" the settings are "/d/KorvelDSO-2.1.5.ini" and the recent files
// "/d/.KorvelDSO-2.1.5.ini". An empty root leaves bare names, relative to the working folder.
void CGlobal::SetUserDataRoot(const fs::path& root)
{
    const fs::path folder = WithSlash(root);
    m_userDataRoot = folder;
    m_defaultSettingsFile = folder.string() + SettingsFileName();
    m_recentFilesFile = folder.string() + "." + SettingsFileName();
    m_currentSettingsFile = m_defaultSettingsFile;
}

std::string CGlobal::UserDataFolderNotice() const
{
    if (m_passedOverUserData.empty() || m_userDataRoot.empty())
        return {};
    // The root ends with a slash, so parent_path only strips that slash: "/d/K.1/" is shown as
    // "/d/K.1".
    return FormatResString(sid::UserDataFolderMoved, m_passedOverUserData.string(),
                           ErrorText(static_cast<std::uint32_t>(m_passedOverError)),
                           m_userDataRoot.parent_path().string());
}

void CGlobal::InitPaths()
{
    const fs::path program = platform::ProgramPath();
    // Without the program's path nothing below is set, and the folders keep the values they had.
    if (program.empty())
        return;
    m_programPath = program;
    m_programFolder = WithSlash(program.parent_path());
    m_samplesFolder = m_programFolder / "Samples";

    const fs::path documents = platform::DocumentsFolder();
    const char* company = FindResourceString(sid::CompanyName);
    const std::string companyName = company ? company : "KorvelTech";

    // A file or a read-only folder in the way moves us to "KorvelTech.1", ".2" ...; a folder
    // that cannot be made is tried again.
    fs::path root;
    const fs::path usual = documents / companyName;
    fs::path candidate = usual;
    m_passedOverUserData.clear();
    m_passedOverError = 0;
    // Nine names are tried at most: the usual one in the first round, then ".1" in the second, up
    // to ".8" in the ninth. The suffix set at the end of a round belongs to the next one.
    for (int n = 1; n <= 9 && root.empty(); ++n) {
        std::error_code ec;
        const fs::file_status status = fs::status(candidate, ec);
        int passedOver = 0;
        if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
            // The documents folder itself may be missing on a fresh account.
            fs::create_directories(candidate, ec);
            if (fs::is_directory(candidate, ec))
                root = candidate;
        } else if (!fs::is_directory(status)) {
            passedOver = ENOTDIR;
        } else {
            // Cleared so that an old error is not taken for the reason of this check; a hook that
            // sets none gives EACCES.
            errno = 0;
            if (m_hooks.isWritableFolder(candidate))
                root = candidate;
            else
                passedOver = errno ? errno : EACCES;
        }
        if (root.empty()) {
            // Only the usual folder is remembered, since the notice explains why that one is not
            // in use. A folder that could not be made leaves passedOver at 0 and so gives no
            // notice.
            if (candidate == usual && passedOver) {
                m_passedOverUserData = usual;
                m_passedOverError = passedOver;
            }
            candidate = documents / platform::Format("%s.%d", companyName, n);
        }
    }
    SetUserDataRoot(root);
    // No root at all: everything is named relative to the working folder.
    const fs::path& base = m_userDataRoot;

    // A subfolder that cannot be had falls back to its parent, so its files land one level higher.
    // With an empty root and no "Temp" the path stays empty, which Initialize reads as the working
    // folder.
    m_tempFolder = WithSlash(FolderOr(base / "Temp", base));
    // Must come before the two folders below it, which are named after the result and fall back to
    // it.
    m_calibrationFolder = FolderOr(base / "Calibrator", base);
    m_calibrationReportsFolder = FolderOr(m_calibrationFolder / "Reports", m_calibrationFolder);
    m_calibrationDataFolder = FolderOr(m_calibrationFolder / "Data", m_calibrationFolder);
    m_calibrationSettingsFile = m_calibrationFolder / "Calibrator.ini";
    m_calibratorIdentityFile = m_calibrationFolder / "FactoryCalibrator.ini";

    std::error_code ec;
    const fs::path remote = m_programFolder / "KorvelRemoteConnect";
    m_remoteConnectProgram = fs::is_regular_file(remote, ec) ? remote : fs::path();

    m_benchmarkFolder = FolderOr(base / "Benchmark", base);
}

// The low ten bits of a language id are the primary language, the bits above them the sublanguage.
// German 0x407 gives 7; 0x804 has primary 4 and sublanguage 2 and stays 2052; 0xC04 has
// sublanguage 3 and becomes English.
std::uint16_t CGlobal::LanguageFromSystem(std::uint16_t systemLangId)
{
    const std::uint16_t primary = platform::PrimaryLanguage(systemLangId);
    switch (primary) {
    case 7:  // German
    case 9:  // English
    case 10: // Spanish
    case 12: // French
    case 16: // Italian
    case 17: // Japanese
    case 18: // Korean
        return primary;
    case 4: { // Chinese: traditional and simplified only
        const std::uint16_t sub = platform::SubLanguage(systemLangId);
        if (sub == 1 || sub == 2)
            return systemLangId;
        LogPrintf("[294] Unsupported language 0x%x using default", systemLangId);
        return kEnglish;
    }
    default:
        LogPrintf("[293] Unsupported language 0x%x using default", systemLangId);
        return kEnglish;
    }
}

void CGlobal::InitLanguage()
{
    // A language from the recent-files list is taken as it is.
    if (m_language == 0)
        m_language = LanguageFromSystem(m_hooks.systemLanguageId());

    std::string abbreviation;
    if (!platform::LocaleAbbreviation(m_language, abbreviation)) {
        LogPrintf("[292] GetLocaleInfo failed -- %d", EINVAL);
        abbreviation = "ENU";
    }

    const fs::path resources = m_programFolder / "Resources";
    if (m_language != kEnglish) {
        const fs::path library = resources / platform::Format("Res%s.so", abbreviation);
        std::error_code ec;
        // Without the library the built-in English texts stay, silently.
        if (fs::exists(library, ec)) {
            std::string error;
            if (!m_hooks.loadResourceLibrary(library, error))
                LogPrintf("[186] LoadLibrary %s failed -- %s", library, error);
        }
    }

    std::error_code ec;
    const fs::path help = resources / platform::Format("Res%s.help", abbreviation);
    // Appending an empty name adds the trailing slash. A language without a help folder gets the
    // English help, even when its texts were loaded.
    m_helpFile = fs::is_directory(help, ec) ? help / "" : resources / "ResENU.help" / "";
}

// Needs InitPaths and InitLanguage before it: the clean-up uses the temp folder, the version is
// read only when the program path is known, and the tables copy the texts in force.
void CGlobal::Initialize()
{
    RegisterMessages();
    // Files of an earlier run; those a running instance holds stay.
    RemoveLeftoverTempFiles(m_tempFolder.empty() ? fs::path(".") : m_tempFolder);
    ReadProductVersion();
    UpdateMemoryStatus();
    try {
        BuildValueTables();
    } catch (const std::exception& e) {
        LogPrintf("[099] Init ID-value arrays failed");
        platform::AfxMessageBox(e.what(), platform::MB_OK);
        std::exit(1);
    }

    m_printerPresent = 0;
    if (platform::LocalPrinterExists())
        m_printerPresent = 1;

    m_screenRect = {};
    // The cast gives null when there is no application object or one without a user interface; the
    // rectangle then stays all zero. A screen 1920 wide gives right = 1922.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize size = screen->size();
            m_screenRect.right = size.width() + kBorder + 1;
            m_screenRect.bottom = size.height() + kBorder + 1;
        }

    m_calibrationRunning = 0;
}

void CGlobal::RegisterMessages()
{
    // Must keep the order of kMessageNames, since the same index picks the name and the member
    // that receives its id.
    std::uint32_t* const ids[] = {&WM_DSO_ACQUIRE_STOPPED, &WM_DSO_CANVAS_UPDATE, &WM_DSO_DIALOG_DESTROYED,
                                  &WM_DSO_PROGRESS, &WM_DSO_CALIBRATOR};
    for (std::uint32_t i = 0; i < std::size(ids); ++i) {
        // The index in the fallback keeps the ids apart when several registrations fail.
        const std::uint32_t id = m_hooks.registerMessage(kMessageNames[i]);
        *ids[i] = id != 0 ? id : platform::WM_USER + 0x100 + i;
    }
}

platform::File CGlobal::CreateTempFile(std::uint64_t size) const
{
    const std::string& folder = CConfig::Instance().TempFolder;
    // A failed attempt in the settings' folder is not reported; the caller gets a file from the
    // other folder instead.
    if (!folder.empty())
        if (platform::File file = CreateTempWorkFile(folder, size); file.IsOpen())
            return file;
    return CreateTempWorkFile(m_tempFolder, size);
}

void CGlobal::ReadProductVersion()
{
    if (m_programPath.empty())
        return;
    m_productVersionText = KORVEL_VERSION_TEXT;
    // Two 16-bit halves in one number: version 2.1 gives 0x00020001. In the other number the low
    // half, the build, stays 0.
    m_productVersionMS = (std::uint32_t{KORVEL_VERSION_MAJOR} << 16) | KORVEL_VERSION_MINOR;
    m_productVersionLS = std::uint32_t{KORVEL_VERSION_PATCH} << 16;
    if (!m_productVersionText.empty())
        LogPrintf("KorvelDSO v%s", m_productVersionText);
}

std::uint32_t CGlobal::UpdateMemoryStatus()
{
    const std::size_t pageSize = platform::PageSize();
    platform::MemoryStatus status;
    if (platform::GetMemoryStatus(status)) {
        m_totalPhysical = status.totalPhysical;
        m_availablePhysical = status.availablePhysical;
        m_availableVirtual = status.availableVirtual;
        m_availablePageFile = status.availablePageFile;
    } else {
        // Without /proc: what the C library knows.
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long available = ::sysconf(_SC_AVPHYS_PAGES);
        // sysconf answers -1 when it does not know, which becomes 0 here. Widening before the
        // multiplication keeps the product from overflowing where long has 32 bits.
        m_totalPhysical = pages > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 0;
        m_availablePhysical = available > 0 ? static_cast<std::uint64_t>(available) * pageSize : 0;
        m_availableVirtual = platform::AvailableVirtual();
        m_availablePageFile = 0;
    }
    m_pageSize = static_cast<std::uint32_t>(pageSize);
    return m_pageSize;
}

void CGlobal::FillExtTriggerRanges()
{
    // Ids are not positions: the first row has id 2, so a range must be found by its id and not by
    // index.
    m_extTriggerRanges = {
        {2, "TTL"}, {1, "± 1 V, 50 Ω"}, {3, "± 2.5 V, 50 Ω"}, {0, "± 5 V, 50 Ω"}, {4, "± 5 V, 300 Ω"},
    };
}

void CGlobal::BuildValueTables()
{
    // Ids count from 0 here, so id 0 is 1 ns and id 9 is 1 µs per division.
    FillSeries(TimeDivTable, {1e-9, 2e-9, 5e-9, 1e-8, 2e-8, 5e-8, 1e-7, 2e-7, 5e-7, 1e-6, 2e-6,
                              5e-6, 1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2,
                              2e-2, 5e-2, 0.1,  0.2,  0.5,  1.0,  2.0,  5.0,  10.0, 20.0, 50.0});
    FillSeries(VoltsDivTable, {0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0});
    // Ids are the driver's impedance values.
    FillValues(ImpedanceTable, {{2, 50.0}, {16, 100.0}, {1, 1000000.0}});
    FillTexts(CouplingTable, {{2, sid::CouplingDc}, {1, sid::CouplingAc}, {4, sid::CouplingGround}});
    FillTexts(TriggerModeTable,
              {{0, sid::TriggerModeAutomatic}, {1, sid::TriggerModeNormal}, {2, sid::TriggerModeSingle}});
    FillTexts(TriggerEngineTable, {{0, sid::TriggerJOnly},
                                   {1, sid::TriggerKOnly},
                                   {2, sid::TriggerJOrK},
                                   {3, sid::TriggerJAndK},
                                   {4, sid::TriggerJXorK},
                                   {5, sid::TriggerJAndNotK},
                                   {6, sid::TriggerNotJAndK}});

    // Channels A and B are sources 0 and 1; 2 and 3 are taken by the external trigger and "none",
    // so channel C is 4.
    TriggerSourceTable.clear();
    // Sixteen channels and three further sources. A and B keep 0 and 1, C becomes 4 and the last
    // channel, P, becomes 17.
    TriggerSourceTable.reserve(19);
    for (int k = 0; k < 16; ++k)
        TriggerSourceTable.emplace_back(
            k < 2 ? k : k + 2, FormatResString(sid::TriggerSourceChannel, static_cast<char>('A' + k)));
    TriggerSourceTable.emplace_back(2, FormatResString(sid::TriggerSourceExternal));
    TriggerSourceTable.emplace_back(256, FormatResString(sid::TriggerSourcePxiStar));
    TriggerSourceTable.emplace_back(3, FormatResString(sid::TriggerSourceDisabled));

    FillTexts(TriggerSlopeTable, {{1, sid::EdgeRising}, {2, sid::EdgeFalling}});
    FillTexts(ExtTriggerCouplingTable, {{2, sid::CouplingDc}, {1, sid::CouplingAc}});
    FillTexts(ClockSourceTable, {{1, sid::ClockInternal}, {2, sid::ClockExternal}});
    FillTexts(ClockEdgeTable, {{0, sid::EdgeRising}, {1, sid::EdgeFalling}});

    FillTexts(MathFunctionTable,
              {{0, sid::MathSum}, {1, sid::MathDifference}, {2, sid::MathProduct}, {4, sid::MathHistogram}});
    // Added one by one because these texts take an argument, which FillTexts cannot pass.
    MathFunctionTable.emplace_back(5, FormatResString(sid::MathLsb, 0));
    MathFunctionTable.emplace_back(6, FormatResString(sid::MathLsb, 1));

    ChannelNameTable.clear();
    ChannelNameTable.reserve(64);
    // Ids count from 0 while the names shown count from 1: id 0 is named with 1, id 63 with 64.
    for (int id = 0; id < 64; ++id)
        ChannelNameTable.emplace_back(id, FormatResString(sid::ChannelName, id + 1));

    FillTexts(FftWindowTable, {{0, sid::WindowNone},
                               {5, sid::WindowBartlett},
                               {1, sid::WindowHanning},
                               {2, sid::WindowHamming},
                               {3, sid::WindowBlackman},
                               {4, sid::WindowBlackmanHarris}});
    FillTexts(HistogramEventTable, {{0, sid::HistogramRisingToRising},
                                    {1, sid::HistogramFallingToFalling},
                                    {2, sid::HistogramRisingToFalling},
                                    {3, sid::HistogramFallingToRising},
                                    {4, sid::HistogramEdgeToEdge},
                                    {5, sid::HistogramRiseTime},
                                    {6, sid::HistogramFallTime}});
    FillTexts(TraceStyleTable, {{0, sid::TracePoints},
                                {1, sid::TraceLines},
                                {2, sid::TraceLinesWithMarkers},
                                {3, sid::TraceWideLines},
                                {4, sid::TraceExtraWideLines},
                                {5, sid::TraceMarkers}});
    FillTexts(GridStyleTable,
              {{0, sid::GridFull}, {1, sid::GridSolid}, {2, sid::GridDotted}, {3, sid::GridCrossHairs}});
    FillTexts(DisplayModeTable, {{0, sid::DisplaySample}, {1, sid::DisplayAccumulate}});
    FillValues(ProbeTable, {{0, 1.0}, {1, 10.0}, {2, 100.0}});

    BuildLanguageTable();

    BoardTypeTable.clear();
    BoardTypeTable.reserve(58);
    // The names come from the formatter of the board type and not from the string table, so they
    // do not change with the language.
    for (int type = 1; type <= 58; ++type)
        BoardTypeTable.emplace_back(type, fmt::format("{}", static_cast<kvx::board_type_t>(type)));

    FillTexts(ExportFormatTable, {{6, sid::ExportTextVolts},
                                  {7, sid::ExportTextSamples},
                                  {8, sid::ExportBinaryVolts},
                                  {9, sid::ExportBinarySamples},
                                  {0, sid::ExportKorvelText},
                                  {1, sid::ExportKorvelBinary},
                                  {2, sid::ExportFlexProVolts},
                                  {3, sid::ExportFlexProSamples},
                                  {4, sid::ExportMatlabVolts},
                                  {5, sid::ExportMatlabSamples},
                                  {11, sid::ExportAcquisitionFile},
                                  {16, sid::ExportFftBinary},
                                  {12, sid::ExportScreenCapture}});
    FillTexts(HorizontalUnitTable, {{0, sid::UnitSeconds}, {1, sid::UnitSamples}});
    FillTexts(MeterStatisticTable,
              {{0, sid::MeterMinimum}, {1, sid::MeterMaximum}, {2, sid::MeterAverage}, {3, sid::MeterRms}});
    FillTexts(AcquireModeTable, {{0, sid::AcquireModeSample}, {1, sid::AcquireModeAverage}});
    FillTexts(BandwidthTable, {{0, sid::BandwidthFull}, {1, sid::Bandwidth20MHz}});
    FillTexts(FftReferenceTable, {{0, sid::FftReferenceFullScale}, {1, sid::FftReferenceMaximumSignal}});
    FillSeries(DbDivTable, {10.0, 20.0, 50.0, 100.0, 200.0});
    FillSeries(HzDivTable, {50.0, 100.0, 200.0, 500.0, 1e3, 2e3, 5e3, 1e4, 2e4, 5e4, 1e5,
                            2e5,  5e5,   1e6,   2e6,   5e6, 1e7, 2e7, 5e7, 1e8, 2e8});
    // "External" and "Fast" are the same driver clock source.
    FillTexts(ExtClockTypeTable, {{2, sid::ClockExternal},
                                  {5, sid::ExtClockFastAc},
                                  {6, sid::ExtClockFastDc},
                                  {2, sid::ExtClockFast},
                                  {3, sid::ExtClockMedium},
                                  {4, sid::ExtClockSlow},
                                  {7, sid::ExtClock10MHzPll},
                                  {10, sid::ExtClock10MHzPxi}});
    FillTexts(SweepDirectionTable,
              {{0, sid::SweepUp}, {1, sid::SweepDown}, {2, sid::SweepUpAndDown}, {3, sid::SweepDownAndUp}});
    FillTexts(SimWaveformTable, {{0, sid::WaveformSine},
                                 {1, sid::WaveformSquare},
                                 {2, sid::WaveformRamp},
                                 {3, sid::WaveformTriangle}});
    FillSeries(SiPrefixTable, {1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9, 1e12});
    FillTexts(SimModulationTable,
              {{0, sid::ModulationAmplitude}, {1, sid::ModulationFrequency}, {2, sid::ModulationPeriod}});
    // Takes the first ten rows, ids 6 to 9 and 0 to 5, and so leaves out 11, 16 and 12. It depends
    // on the row order of ExportFormatTable and on that table being filled first.
    RecordExportFormatTable.assign(ExportFormatTable.begin(), ExportFormatTable.begin() + 10);
    FillTexts(TriggerIoTable, {{0, sid::TriggerIoInput}, {1, sid::TriggerIoOutput}});
    FillTexts(PrintUnitTable, {{0, sid::UnitInch}, {1, sid::UnitMm}, {2, sid::UnitCm}});
    FillTexts(SamplePackingTable, {{1, sid::OneBytePerSample}, {2, sid::OneAndHalfBytesPerSample}});
}

void CGlobal::BuildLanguageTable()
{
    LanguageTable.clear();
    LanguageTable.reserve(9);
    LanguageTable.emplace_back(9, FormatResString(sid::LanguageEnglish));
    LanguageTable.emplace_back(12, "Français");
    LanguageTable.emplace_back(7, FormatResString(sid::LanguageGerman));
    LanguageTable.emplace_back(16, "Italiano");
    LanguageTable.emplace_back(10, "Español");

    // The language's own name goes first where the system can show it.
    struct Native
    {
        // The id is in the form LanguageFromSystem returns, while the locale is a full language id
        // for the system: Korean is 18 in the one and 0x412 in the other, whose low ten bits are
        // 18. For Chinese both are the same number.
        std::int32_t id;
        std::uint16_t locale;
        const char* name;
        std::uint32_t stringId;
    };
    static constexpr Native kNative[] = {
        {18, 0x412, "\uD55C\uAD6D\uC5B4", sid::LanguageKorean},
        {17, 0x411, "\u65E5\u672C\u8A9E", sid::LanguageJapanese},
        {2052, 0x804, "\u7B80\u4F53\u4E2D\u6587", sid::LanguageSimplifiedChinese},
        {1028, 0x404, "\u7E41\u4F53\u4E2D\u6587", sid::LanguageTraditionalChinese},
    };
    for (const Native& row : kNative) {
        std::string translated = FormatResString(row.stringId);
        // When the locale is not installed, only the name from the string table is listed, so the
        // row is still there to choose.
        if (m_hooks.isLocaleInstalled(row.locale))
            LanguageTable.emplace_back(row.id, std::string(row.name) + " (" + translated + ")");
        else
            LanguageTable.emplace_back(row.id, std::move(translated));
    }
}
