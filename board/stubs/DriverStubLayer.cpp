#include "board/stubs/DriverStubLayer.h"

#include "kvx/DriverEntries.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/time.h>
#include <unistd.h>

namespace driver_stubs {

namespace {

constexpr const char* kLibraryName = "libKVXApi.so";

constexpr const char* kLookupNames[] = {
#define KVX_STUB_NAME(field, name) #name,
    KVX_STUB_LOOKUPS(KVX_STUB_NAME)
#undef KVX_STUB_NAME
};

// The module handle is published last, with release order, after every entry address: a
// caller that sees the handle sees the whole table.
std::atomic<void*> g_module{nullptr};
std::atomic<void*> g_entries[kvx::driver::stub_row_count];
std::mutex g_bindLock;
int g_bindResult = -1;

void* Entry(int row)
{
    if (!g_module.load(std::memory_order_acquire))
        RTKVXApi();
    return g_entries[row].load(std::memory_order_relaxed);
}

// What an export answers without its entry.
constexpr bool Answers533(std::string_view name)
{
    constexpr std::string_view k533[] = {"KorvelFirmwareUpgradeExecAndGetStatus",
                                         "KorvelFirmwareUpgradeStart",
                                         "KorvelGetKVXApiVersion",
                                         "KorvelGetDriverVersionEx",
                                         "KorvelGetFPGAVersion",
                                         "KorvelGetFilterCoefficients",
                                         "KorvelGetLastError",
                                         "KorvelMemoryBlockRead",
                                         "KorvelMemoryBlockWrite",
                                         "KorvelPCIBARRead",
                                         "KorvelPCIBARWrite",
                                         "KorvelPCIConfigSpaceRead",
                                         "KorvelRunBusBenchmark",
                                         "KorvelSetFilterCoefficients"};
    if (name.starts_with("KorvelGalvo"))
        return true;
    for (std::string_view n : k533)
        if (n == name)
            return true;
    return false;
}

constexpr bool AnswersZero(std::string_view name)
{
    return name == "KorvelClose" || name == "KorvelGetBoardKind";
}

template <class R> R Unbound(std::string_view name)
{
    if constexpr (std::is_pointer_v<R> && std::is_same_v<R, const char*>) {
        (void)name;
        return "";
    } else if constexpr (std::is_pointer_v<R>) {
        (void)name;
        return nullptr;
    } else {
        return AnswersZero(name) ? 0 : Answers533(name) ? 533 : 513;
    }
}

} // namespace

std::string ApiLogPath()
{
    // The whole folder name: cutting it anywhere would name another file.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/KVXApi.log";
}

int RTKVXApi()
{
    std::lock_guard lock(g_bindLock);
    if (g_module.load(std::memory_order_acquire))
        return g_bindResult; // bound once for good
    // The instance already in the process (found by its soname), else our own load. Either
    // way the layer holds its own reference and never releases it, so its entries stay mapped
    // after the program's binding unloads.
    void* module = dlopen(kLibraryName, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (!module)
        module = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return -1;
    bool countedMissing = false;
    for (int row = 0; row < kvx::driver::stub_row_count; ++row) {
        void* address = dlsym(module, kLookupNames[row]);
        if (!address) {
            RTKVXApiTrace("RTKVXApi: could not load %s function from library\n", kLookupNames[row]);
            if (row < kvx::driver::kStubCountedRows)
                countedMissing = true;
        }
        g_entries[row].store(address, std::memory_order_relaxed);
    }
    g_bindResult = countedMissing ? -1 : 0;
    g_module.store(module, std::memory_order_release);
    return g_bindResult;
}

void RTKVXApiTrace(const char* format, ...)
{
    static const std::string path = ApiLogPath();
    // A shared folder: follow no link, create for the user only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    FILE* file = ::fdopen(fd, "a");
    if (!file) {
        ::close(fd);
        return;
    }
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    if (std::fprintf(file, "%d/%02d/%02d %02d:%02d:%02d.%03ld ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     static_cast<long>(now.tv_usec / 1000)) > 0) {
        va_list args;
        va_start(args, format);
        std::vfprintf(file, format, args);
        va_end(args);
    }
    std::fclose(file);
}

} // namespace driver_stubs

// The exports. Each forwards to its entry; without one it answers its default.
using namespace kvx::driver;

#define KVX_STUB_EXPORT_AS(exported, field, result, params, args)                                            \
    extern "C" __attribute__((visibility("hidden"))) result exported params                                  \
    {                                                                                                        \
        const auto entry = reinterpret_cast<field##_fn>(driver_stubs::Entry(row_##field));                   \
        if (!entry)                                                                                          \
            return driver_stubs::Unbound<result>(#exported);                                                 \
        return entry args;                                                                                   \
    }
#define KVX_STUB_export(name, result, params, args) KVX_STUB_EXPORT_AS(name, name, result, params, args)
// The one renamed export: the entry KorvelDownLoadFPGA is exported as KorvelDownLoadFPGAlib.
#define KVX_STUB_exportlib(name, result, params, args)                                                       \
    KVX_STUB_EXPORT_AS(name##lib, name, result, params, args)
#define KVX_STUB_lookup(name, result, params, args)

#define KVX_STUB_BINDING(name, required, result, params, args, stub)                                         \
    KVX_STUB_##stub(name, result, params, args)
#define KVX_STUB_ONLY(name, result, params, args, stub) KVX_STUB_##stub(name, result, params, args)
KVX_BINDING_ENTRIES(KVX_STUB_BINDING)
KVX_STUB_ONLY_ENTRIES(KVX_STUB_ONLY)
