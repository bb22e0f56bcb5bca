#pragma once

#include "platform/Export.h"

#include <filesystem>
#include <string>

namespace platform {

// A loaded shared library. Names without a slash go through the loader's search path
// ("libKVXApi.so"); paths are loaded as given.
class KORVEL_API DynamicLibrary
{
public:
    enum Flags : unsigned
    {
        None = 0,
        // Plugins: their Qt objects (metaobjects, static strings) may outlive the unload.
        NoDelete = 1,
    };

    DynamicLibrary() = default;
    explicit DynamicLibrary(const std::filesystem::path& path, unsigned flags = None) { Open(path, flags); }
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes what was open first. False with LastError() set when loading fails.
    bool Open(const std::filesystem::path& path, unsigned flags = None);
    // False with LastError() set when the loader refuses the unload.
    bool Close();
    bool IsOpen() const { return m_handle != nullptr; }

    // The address of an exported symbol, or null with LastError() set.
    void* Symbol(const char* name) const;
    template <typename T> T Symbol(const char* name) const { return reinterpret_cast<T>(Symbol(name)); }

    // The loader's text of the last failure of this object (dlerror()), empty after success.
    const std::string& LastError() const { return m_error; }
    const std::filesystem::path& Path() const { return m_path; }
    // The address of a symbol of a module loaded elsewhere (by its handle), or null.
    static void* SymbolOf(void* handle, const char* name);
    void* Handle() const { return m_handle; }

private:
    void* m_handle = nullptr;
    std::filesystem::path m_path;
    mutable std::string m_error;
};

} // namespace platform
