/*
 * Wraps dlopen, dlsym and dlclose in an owner of one handle, which is closed on destruction, on
 * move assignment and before another Open. The loader keeps its error text in a slot that
 * dlerror() reads and clears, so Open, Close and Symbol empty it before their loader call and copy
 * the text of a failure into m_error afterwards.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace platform {

namespace {

std::string LoaderError(const char* fallback)
{
    const char* text = dlerror();
    return text ? text : fallback;
}

} // namespace

DynamicLibrary::~DynamicLibrary()
{
    Close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        Close();
        // The moved-from object is left with a null handle, so dlclose is not called twice for one
        // load.
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool DynamicLibrary::Open(const std::filesystem::path& path, unsigned flags)
{
    Close();
    int mode = RTLD_NOW | RTLD_LOCAL;
    if (flags & NoDelete)
        mode |= RTLD_NODELETE;
    dlerror();
    m_handle = dlopen(path.c_str(), mode);
    m_path = path;
    m_error = m_handle ? std::string() : LoaderError("dlopen failed");
    return m_handle != nullptr;
}

void* DynamicLibrary::SymbolOf(void* handle, const char* name)
{
    return handle ? dlsym(handle, name) : nullptr;
}

bool DynamicLibrary::Close()
{
    if (!m_handle)
        return true;
    dlerror();
    // The handle is given up before the result is known, so the destructor does not repeat a
    // refused unload.
    const bool ok = dlclose(std::exchange(m_handle, nullptr)) == 0;
    m_error = ok ? std::string() : LoaderError("dlclose failed");
    return ok;
}

void* DynamicLibrary::Symbol(const char* name) const
{
    if (!m_handle) {
        m_error = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_handle, name);
    // A symbol may legitimately be null; only dlerror() tells a failure apart.
    const char* text = dlerror();
    m_error = text ? text : "";
    return address;
}

} // namespace platform
