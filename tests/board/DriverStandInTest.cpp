/*
 * Runs the global theDriverApi against shared libraries that imitate the driver, one complete and
 * others lacking a single entry, and compares return codes and log text with exact expectations.
 * ScriptHandle opens the same library file as the binding, so both share one script: a test writes
 * the codes or version the library will answer, and reads back the arguments that arrived. The
 * script's mutex is held for those exchanges and released before the binding is called. Because
 * theDriverApi is one object for the whole process, the fixture resets it before and after a test.
 */
#include "board/DriverApi.h"

#include "platform/Format.h"
#include "tests/libs/kvxapi/StandInScript.h"
#include "tests/support/LogCapture.h"

#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using korvel::test::LogCapture;
using korvel::test::StandInScript;

namespace {

// Opens a stand-in variant beside the binding (the same instance when it is loaded) and hands
// out its script; the library stays open while the object lives.
class ScriptHandle
{
public:
    // dlopen on a file that is already loaded returns the same instance with one more reference,
    // which is what lets this object and the binding see one script. RTLD_LOCAL keeps the symbols
    // out of the global scope, so variants that export the same names do not resolve into each
    // other.
    explicit ScriptHandle(const char* path) : m_module(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        // A throw here leaves nothing to close: the handle is null, and the destructor does not
        // run for an object whose constructor failed.
        if (!m_module)
            throw std::runtime_error(dlerror());
        auto entry = reinterpret_cast<KvxStandInScriptFn>(dlsym(m_module, "KvxStandInScript"));
        m_script = entry();
        // The script lives in the library's own memory, so while some reference keeps the library
        // mapped, settings from an earlier user would carry over without this reset.
        m_script->Reset();
    }
    // Gives back this object's own reference; the binding holds a separate one. m_script points
    // into the library and ends with the mapping.
    ~ScriptHandle() { dlclose(m_module); }
    StandInScript& operator*() const { return *m_script; }
    StandInScript* operator->() const { return m_script; }

private:
    void* m_module;
    StandInScript* m_script = nullptr;
};

// Walks the load table and lets each row fetch its own slot from the bound entries, stopping at
// the first null one. The final comparison with 75 keeps an empty or shortened table from passing:
// with count 0 the loop checks nothing, yet the answer is still false. The number has to change
// together with the table.
bool EveryEntryBound()
{
    std::size_t count = 0;
    const CDriverApi::EntryInfo* table = CDriverApi::LoadTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!table[i].fetch(theDriverApi.Entries()))
            return false;
    return count == 75;
}

// Gives the text of an address as the trace lines show it. Expected lines are put together at run
// time with this, since the addresses of locals and handles differ between runs.
std::string P(const void* address)
{
    return platform::Format("0x%p", address);
}

class DriverStandIn : public ::testing::Test
{
protected:
    // The remembered version is dropped separately from the library, so both calls are needed
    // before a test can count on a first load.
    void SetUp() override
    {
        theDriverApi.Unload();
        theDriverApi.ForgetApiVersion();
    }
    // Trace is switched off as well, because a wrapper that still traced would add lines to the
    // log that a later test compares exactly.
    void TearDown() override
    {
        theDriverApi.Unload();
        theDriverApi.ForgetApiVersion();
        theDriverApi.SetTrace(0);
    }
};

} // namespace

// The order matters: the failed lookup by name comes first, and the load by path afterwards shows
// that a failed Load does not block a later one.
TEST_F(DriverStandIn, LoadsByPathOnlyAndBindsEveryEntry)
{
    LogCapture log;
    // By name the stand-in is never found: it lies on no search path.
    EXPECT_FALSE(theDriverApi.Load());
    // Stops the test here if the count is wrong, since the next check reads element 0.
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with position 0 can match at the start alone, so this is a prefix test. The text after
    // the two dashes is left open.
    EXPECT_EQ(log.Lines()[0].rfind("[169] LoadLibrary KVXApi.dll failed -- ", 0), 0u);

    log.Clear();
    ASSERT_TRUE(theDriverApi.Load(KORVEL_KVXAPI_FULL));
    EXPECT_TRUE(theDriverApi.IsLoaded());
    EXPECT_TRUE(EveryEntryBound());
    // Comparing the whole list also proves that no entry was reported as missing during the load.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"KVXApi.DLL v7.11.0"});
}

// One missing required entry is enough to undo the whole load: the caller gets false, IsLoaded
// agrees, and the library is let go.
TEST_F(DriverStandIn, AMissingRequiredEntryFailsTheLoadAndReleasesTheLibrary)
{
    LogCapture log;
    EXPECT_FALSE(theDriverApi.Load(KORVEL_KVXAPI_NOSETBWLIMIT));
    EXPECT_FALSE(theDriverApi.IsLoaded());
    const auto lines = log.Lines();
    // The failure is read from the second line, so the count is asserted before the index is used.
    ASSERT_EQ(lines.size(), 2u);
    const std::string& failure = lines[1];
    EXPECT_EQ(failure.rfind("[161] GetProcAddress KorvelSetBWLimit Module 0x", 0), 0u) << failure;
    // The loader's own text of the failure.
    EXPECT_NE(failure.find("undefined symbol: KorvelSetBWLimit"), std::string::npos) << failure;
    // RTLD_NOLOAD returns a handle for a library that is already mapped and null otherwise, so
    // null shows that the failed Load gave back its reference. A ScriptHandle on this path would
    // keep the library mapped and defeat the check.
    EXPECT_EQ(dlopen(KORVEL_KVXAPI_NOSETBWLIMIT, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped";
}

// Here the load succeeds despite the gap. The abort and read entries depend on
// KorvelBeforeAsyncRead: without it both stay null, and the log names the head of the chain, not
// its followers.
TEST_F(DriverStandIn, AMissingAsyncChainHeadLogsOnceAndLeavesTheChainUnbound)
{
    LogCapture log;
    ASSERT_TRUE(theDriverApi.Load(KORVEL_KVXAPI_NOBEFOREASYNCREAD));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"KVXApi.DLL v7.11.0",
                                                     "[531] KorvelBeforeAsyncRead not found in KVXApi.dll"}));
    EXPECT_EQ(theDriverApi.Entries().KorvelAbortAsyncRead, nullptr);
    EXPECT_EQ(theDriverApi.Entries().KorvelAsyncRead, nullptr);
    int buffer = 0, overlapped = 0;
    // With its entry null the wrapper answers 533 itself, so the handle and buffers are just
    // placeholders.
    EXPECT_EQ(theDriverApi.AsyncRead(StandInScript::BoardHandle(1), &buffer, 4, &overlapped), 533u);
}

TEST_F(DriverStandIn, MissingReadExIsReportedOnlyBelowVersion572)
{
    // Held across both passes, so the library stays mapped through Unload and the version written
    // before Load is still there when Load reads it.
    ScriptHandle script(KORVEL_KVXAPI_NOREADEX);
    // The two pairs sit on either side of the limit: 5.7.1 must produce the load-time message and
    // 5.7.2 must not. The missing entry is the same in both passes, so the version alone makes the
    // difference.
    for (const auto& [patch, reported] : {std::pair{1, true}, std::pair{2, false}}) {
        SCOPED_TRACE(patch);
        LogCapture log;
        {
            // The lock ends with this inner block, before Load enters the library on the same
            // thread.
            std::lock_guard lock(script->mutex);
            // The bytes and the text are set to the same version, for example {5, 7, 1} and
            // "5.7.1", so the outcome does not hang on which of them is read.
            const std::uint8_t version[3] = {5, 7, static_cast<std::uint8_t>(patch)};
            std::copy(version, version + 3, script->apiVersion);
            script->apiVersionText = platform::Format("5.7.%d", patch);
        }
        // Makes this pass judge the version just scripted instead of one kept from the pass
        // before.
        theDriverApi.ForgetApiVersion();
        ASSERT_TRUE(theDriverApi.Load(KORVEL_KVXAPI_NOREADEX));
        EXPECT_EQ(log.Has("[375] KorvelReadEx not found in KVXApi.dll"), reported);
        log.Clear();
        int buffer = 0;
        // Two calls must give two lines: unlike the message at load time, this one does not depend
        // on the version and is repeated for each call.
        for (int call = 0; call < 2; ++call)
            EXPECT_EQ(theDriverApi.ReadEx(StandInScript::BoardHandle(1), 1, &buffer, 2, 0, 0, 4), 533u);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>(2, "[412] KorvelReadEx not found in KVXApi.dll")));
        // The next pass needs a real load, with its version check, and not a binding that is
        // already in place.
        theDriverApi.Unload();
    }
}

TEST_F(DriverStandIn, EveryTracedWrapperWritesItsLineAndPassesArgumentsAndResultsUnchanged)
{
    ScriptHandle script(KORVEL_KVXAPI_FULL);
    ASSERT_TRUE(theDriverApi.Load(KORVEL_KVXAPI_FULL));
    theDriverApi.SetTrace(1);
    void* const b = StandInScript::BoardHandle(1);
    const std::string B = P(b);
    // The pointed-to values differ from one another, so a number in brackets such as [12] tells
    // which pointer the wrapper read; the negative one shows that signed values are printed with
    // their sign.
    int buffer = 0, other = 0;
    std::uint32_t u1 = 11, u2 = 12, u3 = 13;
    std::int32_t s1 = -21, s2 = 22, s3 = 23;
    const auto W = [](const void* p) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    };
    // Sign-extends negative arguments: -1 becomes 0xFFFFFFFFFFFFFFFF. A wrapper that passed it on
    // as an unsigned 32-bit value would record 0xFFFFFFFF and fail.
    const auto N = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    const CDriverApi& api = theDriverApi;

    // entry is the key into the script and may be spelled differently from the name in line, which
    // is the exact trace text. The calls capture locals by reference, so the rows must not outlive
    // this test. Empty args mean that the recorded arguments are not compared, as for the download
    // row with its path string.
    struct Row
    {
        const char* entry;
        std::function<std::uint32_t()> call;
        std::string line; // "%s": the result's text
        std::vector<std::uint64_t> args;
    };
    // Channel 0x1FF arrives as its low 8 bits where the entry takes an 8-bit channel.
    const std::uint8_t ch = static_cast<std::uint8_t>(0x1FF);
    // Some values are picked for width: 0x123456789, printed as 4886718345, does not fit 32 bits,
    // so ReadEx must carry its offset whole. The last row passes null pointers, which must print
    // as [0] without being read.
    const std::vector<Row> rows = {
        {"KorvelSetLED",
         [&] { return api.SetLED(b, -1); },
         "KorvelSetLED (" + B + ", -1) = %s",
         {W(b), N(-1)}},
        {"KorvelSetRecordCount",
         [&] { return api.SetRecordCount(b, 7); },
         "KorvelSetRecordCount (" + B + ", 7) = %s",
         {W(b), 7}},
        {"KorvelSetRecordSize",
         [&] { return api.SetRecordSize(b, 1, 2); },
         "KorvelSetRecordSize (" + B + ", 1, 2) = %s",
         {W(b), 1, 2}},
        {"KorvelSetCaptureClock",
         [&] { return api.SetCaptureClock(b, 1, 2, 3, 4); },
         "KorvelSetCaptureClock (" + B + ", 1, 2, 3, 4) = %s",
         {W(b), 1, 2, 3, 4}},
        {"KorvelInputControl",
         [&] { return api.InputControl(b, ch, 2, 3, 4); },
         "KorvelInputControl (" + B + ", 255, 2, 3, 4) = %s",
         {W(b), 255, 2, 3, 4}},
        {"KorvelInputControlEx",
         [&] { return api.InputControlEx(b, 4, 2, 3, 4); },
         "KorvelInputControlEx (" + B + ", 4, 2, 3, 4) = %s",
         {W(b), 4, 2, 3, 4}},
        {"KorvelSetTriggerOperation",
         [&] { return api.SetTriggerOperation(b, 1, 2, 3, 4, 5, 6, 7, 8, 9); },
         "KorvelSetTriggerOperation (" + B + ", 1, 2, 3, 4, 5, 6, 7, 8, 9) = %s",
         {W(b), 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"KorvelSetTriggerTimeOut",
         [&] { return api.SetTriggerTimeOut(b, 5); },
         "KorvelSetTriggerTimeOut (" + B + ", 5) = %s",
         {W(b), 5}},
        {"KorvelSetTriggerDelay",
         [&] { return api.SetTriggerDelay(b, 6); },
         "KorvelSetTriggerDelay (" + B + ", 6) = %s",
         {W(b), 6}},
        {"KorvelStartCapture",
         [&] { return api.StartCapture(b); },
         "KorvelStartCapture (" + B + ") = %s",
         {W(b)}},
        {"KorvelForceTrigger",
         [&] { return api.ForceTrigger(b); },
         "KorvelForceTrigger (" + B + ") = %s",
         {W(b)}},
        {"KorvelAbortCapture",
         [&] { return api.AbortCapture(b); },
         "KorvelAbortCapture (" + B + ") = %s",
         {W(b)}},
        {"KorvelGetTriggerAddress",
         [&] { return api.GetTriggerAddress(b, 3, &u1, &u2, &u3); },
         "KorvelGetTriggerAddress (" + B + ", 3, " + P(&u1) + " [11], " + P(&u2) + " [12], " + P(&u3) +
             " [13]) = %s",
         {W(b), 3, W(&u1), W(&u2), W(&u3)}},
        {"KorvelPixfold",
         [&] { return api.Pixfold(b, &buffer, 1, &other, 2, 3, 4, 5, 6, -7, &u1); },
         "KorvelPixfold (" + B + ", " + P(&buffer) + ", 1, " + P(&other) + ", 2, 3, 4, 5, 6, -7, " + P(&u1) +
             " [11]) = %s",
         {W(b), W(&buffer), 1, W(&other), 2, 3, 4, 5, 6, N(-7), W(&u1)}},
        {"KorvelRead",
         [&] { return api.Read(b, 2, &buffer, 2, 1, -1, 8); },
         "KorvelRead (" + B + ", 2, " + P(&buffer) + ", 2, 1, -1, 8) = %s",
         {W(b), 2, W(&buffer), 2, 1, N(-1), 8}},
        {"KorvelReadEx",
         [&] { return api.ReadEx(b, 2, &buffer, 2, 1, 0x123456789LL, 8); },
         "KorvelReadEx (" + B + ", 2, " + P(&buffer) + ", 2, 1, 4886718345, 8) = %s",
         {W(b), 2, W(&buffer), 2, 1, 0x123456789ull, 8}},
        {"KorvelStartAutoDMA",
         [&] { return api.StartAutoDMA(b, &buffer, 1, 2, -3, 4, 5, 6, &u1, 7, 8, &u2, &u3); },
         "KorvelStartAutoDMA (" + B + ", " + P(&buffer) + ", 1, 2, -3, 4, 5, 6, " + P(&u1) + " [11], 7, 8, " +
             P(&u2) + " [12], " + P(&u3) + " [13]) = %s",
         {W(b), W(&buffer), 1, 2, N(-3), 4, 5, 6, W(&u1), 7, 8, W(&u2), W(&u3)}},
        {"KorvelGetNextAutoDMABuffer",
         [&] { return api.GetNextAutoDMABuffer(b, &buffer, &other, &s1, &u1, &s2, 3, 4, &s3, &u2); },
         "KorvelGetNextAutoDmaBuffer (" + B + ", " + P(&buffer) + ", " + P(&other) + ", " + P(&s1) +
             " [-21], " + P(&u1) + " [11], " + P(&s2) + " [22], 3, 4, " + P(&s3) + " [23], " + P(&u2) +
             " [12]) = %s",
         {W(b), W(&buffer), W(&other), W(&s1), W(&u1), W(&s2), 3, 4, W(&s3), W(&u2)}},
        {"KorvelCloseAUTODma",
         [&] { return api.CloseAUTODma(b); },
         "KorvelCloseAutoDMA (" + B + ") = %s",
         {W(b)}},
        {"KorvelAbortAutoDMA",
         [&] { return api.AbortAutoDMA(b, &buffer, &s1, 1, 2, &u1, &u2); },
         "KorvelAbortAutoDma (" + B + ", " + P(&buffer) + ", " + P(&s1) + " [-21], 1, 2, " + P(&u1) +
             " [11], " + P(&u2) + " [12]) = %s",
         {W(b), W(&buffer), W(&s1), 1, 2, W(&u1), W(&u2)}},
        {"KorvelEvents", [&] { return api.Events(b, 1); }, "KorvelEvents (" + B + ", 1) = %s", {W(b), 1}},
        {"KorvelWaitForBufferReady",
         [&] { return api.WaitForBufferReady(b, 100); },
         "KorvelWaitForBufferReady (" + B + ", 100) = %s",
         {W(b), 100}},
        {"KorvelSetBWLimit",
         [&] { return api.SetBWLimit(b, 2, 1); },
         "KorvelSetBWLimit (" + B + ", 2, 1) = %s",
         {W(b), 2, 1}},
        {"KorvelSetExternalTrigger",
         [&] { return api.SetExternalTrigger(b, 1, 2); },
         "KorvelSetExternalTrigger (" + B + ", 1, 2) = %s",
         {W(b), 1, 2}},
        {"KorvelBeforeAsyncRead",
         [&] { return api.BeforeAsyncRead(b, 3, -16, 1024, 4, 8, 0x200); },
         "KorvelBeforeAsyncRead (" + B + ", 3, -16, 1024, 4, 8, 512) = %s",
         {W(b), 3, N(-16), 1024, 4, 8, 0x200}},
        {"KorvelAbortAsyncRead",
         [&] { return api.AbortAsyncRead(b); },
         "KorvelAbortAysncRead (" + B + ") = %s",
         {W(b)}},
        {"KorvelAsyncRead",
         [&] { return api.AsyncRead(b, &buffer, 64, &other); },
         "KorvelAsyncRead (" + B + ", " + P(&buffer) + ", 64, " + P(&other) + ") = %s",
         {W(b), W(&buffer), 64, W(&other)}},
        {"PlxDmaStatus",
         [&] { return api.PlxDmaStatus(b, 1); },
         "PlxDmaStatus (" + B + ", 1) = %s",
         {W(b), 1}},
        {"PlxDmaControl",
         [&] { return api.PlxDmaControl(b, 1, 2); },
         "PlxDmaControl (" + B + ", 1, 2) = %s",
         {W(b), 1, 2}},
        {"KorvelSetParameter",
         [&] { return api.SetParameter(b, ch, 0x10000090, -5); },
         "KorvelSetParameter (" + B + ", 0x255, 268435600, -5) = %s",
         {W(b), 255, 0x10000090, N(-5)}},
        {"KorvelSetParameterUL",
         [&] { return api.SetParameterUL(b, 3, 0x10000091, 7); },
         "KorvelSetParameterUL (" + B + ", 0x3, 268435601, 7) = %s",
         {W(b), 3, 0x10000091, 7}},
        {"KorvelGetParameter",
         [&] { return api.GetParameter(b, ch, 0x10000092, &s1); },
         "KorvelGetParameter (" + B + ", 0x255, 268435602, " + P(&s1) + " [-21]) = %s",
         {W(b), 255, 0x10000092, W(&s1)}},
        {"KorvelCoprocessorDownloadW",
         [&] { return api.CoprocessorDownload(b, u"/fw/a.rbf", 3); },
         "KorvelCoprocessorDownload (" + B + ", /fw/a.rbf, 3) = %s",
         {}},
        {"KorvelCoprocessorRegisterRead",
         [&] { return api.CoprocessorRegisterRead(b, 4, &u1); },
         "KorvelCoprocessorRegisterRead (" + B + ", 4, " + P(&u1) + " [0x0000000B]) = %s",
         {W(b), 4, W(&u1)}},
        {"KorvelCoprocessorRegisterWrite",
         [&] { return api.CoprocessorRegisterWrite(b, 4, 0xAB); },
         "KorvelCoprocessorRegisterWrite (" + B + ", 4, 0x000000AB) = %s",
         {W(b), 4, 0xAB}},
        {"KorvelConfigureAuxIO",
         [&] { return api.ConfigureAuxIO(b, 1, 2); },
         "KorvelConfigureAuxIO (" + B + ", 1, 2) = %s",
         {W(b), 1, 2}},
        {"PlxSerialEepromWrite",
         [&] { return api.PlxSerialEepromWrite(b, 2, &buffer, 0); },
         "PlxSerialEepromWrite (" + B + ", 2, " + P(&buffer) + ", 0) = %s",
         {W(b), 2, W(&buffer), 0}},
        {"KorvelGetCPLDVersion",
         [&] { return api.GetCPLDVersion(b, nullptr, nullptr); },
         "KorvelGetCPLDVersion (" + B + ", " + P(nullptr) + " [0], " + P(nullptr) + " [0]) = %s",
         {W(b), 0, 0}},
    };
    // Three codes have a name in the trace; 777 has none and must fall back to its number.
    const std::pair<std::uint32_t, const char*> codes[] = {
        {512, "ApiSuccess"}, {513, "ApiFailed"}, {582, "ApiBufferOverflow"}, {777, "Error 777"}};
    LogCapture log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        for (const auto& [code, text] : codes) {
            {
                std::lock_guard lock(script->mutex);
                script->entries[row.entry].code = code;
            }
            // Cleared for each call, so the comparison below also catches a second line or a
            // missing one.
            log.Clear();
            EXPECT_EQ(row.call(), code);
            std::string line = row.line;
            // Puts the result text in place of the two-character marker: with code 513 a line
            // ending in "= %s" ends in "= ApiFailed".
            line.replace(line.find("%s"), 2, text);
            EXPECT_EQ(log.Lines(), std::vector<std::string>{line});
            std::lock_guard lock(script->mutex);
            if (!row.args.empty())
                EXPECT_EQ(script->entries[row.entry].args, row.args);
        }
    }

    // The entries that answer numbers show them as they are.
    {
        // These answers are states and numbers, not result codes, so a Busy of 1 has to appear as
        // 1 and not as "Error 1".
        std::lock_guard lock(script->mutex);
        script->entries["KorvelBusy"].code = 1;
        script->entries["KorvelTriggered"].code = 0;
        script->entries["KorvelGetWhoTriggeredBySystemID"].code = 4;
    }
    log.Clear();
    EXPECT_EQ(api.Busy(b), 1);
    EXPECT_EQ(api.Triggered(b), 0);
    EXPECT_EQ(api.GetWhoTriggeredBySystemID(1, 1, 9), 4u);
    EXPECT_EQ(api.GetSystemHandle(1), b);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"KorvelBusy (" + B + ") = 1", "KorvelTriggered (" + B + ") = 0",
                                        "KorvelGetWhoTriggeredBySystemID (1, 1, 9) = 4",
                                        "KorvelGetSystemHandle (1) = " + B}));

    // Untraced: no line, but the "not found" messages stay. Unloaded: answers without a call.
    theDriverApi.SetTrace(0);
    log.Clear();
    // The results are ignored here; the calls must simply leave the log empty.
    for (const Row& row : rows)
        row.call();
    EXPECT_TRUE(log.Lines().empty());
    theDriverApi.Unload();
    // The script handle still keeps the library mapped, and its last scripted code for this entry
    // is 777. A wrapper that used a stale pointer would therefore return 777, while 572 shows that
    // no call was made.
    EXPECT_EQ(api.StartCapture(b), 572u);
    EXPECT_EQ(api.ReadRegister(b, 1, &u1), 572u);
    EXPECT_EQ(api.Busy(b), 0);
    EXPECT_EQ(api.GetSystemHandle(1), nullptr);
    // This wrapper answers 533 and logs the entry as not found, where the calls above answer 572,
    // zero or null.
    EXPECT_EQ(api.CoprocessorRegisterRead(b, 1, &u1), 533u);
    EXPECT_TRUE(log.Has("[1186] KorvelCoprocessorRegisterRead not found in KVXApi.dll"));
    for (const Row& row : rows)
        row.call(); // nothing is called through a null entry
}
