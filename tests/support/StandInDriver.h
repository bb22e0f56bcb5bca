#pragma once

#include "tests/libs/kvxapi/StandInScript.h"

#include <string>
#include <vector>

namespace korvel::test {

// The stand-in driver library loaded by its path and bound into theDriverApi for the object's
// lifetime (one at a time per process), its script reset and at hand. The board is of type 1
// unless the test says otherwise.
class StandInDriver
{
public:
#ifdef KORVEL_KVXAPI_FULL
    StandInDriver() : StandInDriver(KORVEL_KVXAPI_FULL) {}
#endif
    explicit StandInDriver(const char* library);
    ~StandInDriver();
    StandInDriver(const StandInDriver&) = delete;
    StandInDriver& operator=(const StandInDriver&) = delete;

    static void* BoardHandle(std::uint32_t board = 1)
    {
        return StandInScript::BoardHandle(board);
    }

    // Tests change it between calls into the binding, or hold its mutex while a worker may call.
    StandInScript& script;

    // Binds the library's entries again, as a library that lacks the ones in `missing`.
    void Rebind(const std::vector<std::string>& missing = {});
    // The loader's way in: asks for every entry by name, the ones in `missing` being undefined.
    // Returns what BindByName does.
    bool BindByName(const std::vector<std::string>& missing = {});

    // A copy of an entry's script, taken under the lock.
    StandInScript::Entry Entry(const char* name);
    int Calls(const char* name)
    {
        return static_cast<int>(Entry(name).calls);
    }
    // Entry `name` answers `code` on every call from now on; ClearFailures puts every entry back
    // to its own answer, keeping the counts.
    void Fail(const char* name, std::uint32_t code);
    void ClearFailures();
    // Ends the library's completion thread (asynchronous reads still queued are dropped); the
    // destructor does it too.
    void StopCompletions();

private:
    StandInDriver(void* module, const char* library);
    void* m_module;
};

} // namespace korvel::test
