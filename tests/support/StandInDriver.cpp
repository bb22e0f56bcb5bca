/*
 * Loads a shared library that plays the driver and binds its entries into the global driver table,
 * so the program's board code calls into it. Construction opens the module, finds the script
 * inside it, resets that and then binds; destruction goes the other way and closes the module
 * last. The script is memory of the library itself, which is why the reference to it must not be
 * used after this object is gone.
 */
#include "tests/support/StandInDriver.h"

#include "board/DriverApi.h"
#include "platform/Event.h"

#include <algorithm>
#include <dlfcn.h>
#include <stdexcept>

namespace korvel::test {

namespace {

// The driver table is a single global, so a second object would rebind it under the first.
bool g_bound = false;

void* Open(const char* library)
{
    if (g_bound)
        throw std::logic_error("one StandInDriver at a time");
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load and not a
    // later call. RTLD_LOCAL keeps its names from serving libraries loaded afterwards.
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw std::runtime_error(std::string("cannot load the stand-in driver: ") + dlerror());
    return module;
}

StandInScript& ScriptOf(void* module)
{
    const auto script = reinterpret_cast<KvxStandInScriptFn>(dlsym(module, "KvxStandInScript"));
    if (!script)
        throw std::runtime_error("the stand-in driver has no script");
    return *script();
}

bool Lacks(const std::vector<std::string>& missing, const char* name)
{
    return std::find(missing.begin(), missing.end(), name) != missing.end();
}

} // namespace

// Delegates so that the module is already open when the reference member is bound, which only an
// initializer list can do.
StandInDriver::StandInDriver(const char* library) : StandInDriver(Open(library), library) {}

StandInDriver::StandInDriver(void* module, const char*) : script(ScriptOf(module)), m_module(module)
{
    g_bound = true;
    script.Reset();
    script.boardType = 1;
    // The library knows an event only as a void pointer, so the pointer it is given must really be
    // a platform::Event.
    script.signal = [](void* event) { static_cast<platform::Event*>(event)->Set(); };
    // Drops what an earlier binding left, the remembered API version included, before the new
    // entries go in.
    theDriverApi.Unload();
    theDriverApi.ForgetApiVersion();
    Rebind();
}

StandInDriver::~StandInDriver()
{
    // The completion thread runs code of the library, so it has to end before dlclose may unmap
    // that code.
    StopCompletions();
    theDriverApi.Unload();
    theDriverApi.ForgetApiVersion();
    theDriverApi.SetTrace(0);
    dlclose(m_module);
    g_bound = false;
}

void StandInDriver::Rebind(const std::vector<std::string>& missing)
{
    std::size_t count = 0;
    const CDriverApi::EntryInfo* table = CDriverApi::LoadTable(count);
    CDriverApi::EntryTable entries{};
    // A skipped name keeps the empty value from the initialisation above.
    for (std::size_t i = 0; i < count; ++i)
        if (!Lacks(missing, table[i].name))
            table[i].store(entries, dlsym(m_module, table[i].name));
    theDriverApi.Bind(m_module, entries);
}

bool StandInDriver::BindByName(const std::vector<std::string>& missing)
{
    // Even a symbol that the library does have can be made to look undefined here, with an error
    // text like the one for a real gap.
    return theDriverApi.BindByName(m_module, [&](const char* name, std::string& error) -> void* {
        if (Lacks(missing, name)) {
            error = std::string("undefined symbol: ") + name;
            return nullptr;
        }
        void* address = dlsym(m_module, name);
        if (!address)
            error = std::string("undefined symbol: ") + name;
        return address;
    });
}

StandInScript::Entry StandInDriver::Entry(const char* name)
{
    std::lock_guard lock(script.mutex);
    return script.entries[name];
}

void StandInDriver::Fail(const char* name, std::uint32_t code)
{
    std::lock_guard lock(script.mutex);
    script.entries[name].code = code;
}

void StandInDriver::StopCompletions()
{
    using StopFn = void (*)();
    if (const auto stop = reinterpret_cast<StopFn>(dlsym(m_module, "KvxStandInStopCompletions")))
        stop();
}

void StandInDriver::ClearFailures()
{
    std::lock_guard lock(script.mutex);
    for (auto& [name, entry] : script.entries) {
        // Entries listed in kNumberEntries go back to 0, KorvelAsyncRead to 585 and the rest to
        // 512.
        const bool number =
            std::any_of(std::begin(StandInScript::kNumberEntries), std::end(StandInScript::kNumberEntries),
                        [&](const char* n) { return name == n; });
        // An asynchronous read answers "pending".
        entry.code = number ? 0 : name == "KorvelAsyncRead" ? 585 : 512;
    }
}

} // namespace korvel::test
