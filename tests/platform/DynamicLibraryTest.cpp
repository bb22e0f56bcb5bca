/*
 * Loads real shared objects through DynamicLibrary and checks symbol lookup, error texts, moving
 * and unloading. Whether a library is really gone is judged from outside the class: StillLoaded
 * asks the loader itself, so it has to run after the scope that holds the DynamicLibrary has
 * ended. The library paths come from KORVEL_ macros.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using platform::DynamicLibrary;

namespace {

// True while the loader still holds the library, without taking a reference of our own.
bool StillLoaded(const char* path)
{
    // RTLD_NOLOAD does not map anything, but a hit still raises the loader's count, so the handle
    // is closed at once to keep the probe neutral.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST(DynamicLibrary, LoadsCallsAndUnloads)
{
    {
        DynamicLibrary lib(KORVEL_DYNTEST_LIB);
        ASSERT_TRUE(lib.IsOpen()) << lib.LastError();
        auto add = lib.Symbol<int (*)(int, int)>("KorvelDynTestAdd");
        ASSERT_NE(add, nullptr) << lib.LastError();
        EXPECT_EQ(add(40, 2), 42);
        EXPECT_TRUE(lib.LastError().empty());

        EXPECT_EQ(lib.Symbol("NoSuchEntry"), nullptr);
        EXPECT_NE(lib.LastError().find("NoSuchEntry"), std::string::npos) << lib.LastError();

        // The moved-from object must behave as closed and give null for lookups, while the new
        // owner finds the same address as before.
        DynamicLibrary moved(std::move(lib));
        EXPECT_FALSE(lib.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
        EXPECT_EQ(moved.Symbol("KorvelDynTestAdd"), reinterpret_cast<void*>(add));
        EXPECT_EQ(lib.Symbol("KorvelDynTestAdd"), nullptr);
    }
    EXPECT_FALSE(StillLoaded(KORVEL_DYNTEST_LIB));
}

TEST(DynamicLibrary, MissingLibraryReportsTheLoaderText)
{
    DynamicLibrary lib;
    EXPECT_FALSE(lib.Open("/nonexistent/libKorvelMissing.so"));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_NE(lib.LastError().find("libKorvelMissing.so"), std::string::npos) << lib.LastError();
    // Found by the loader's search, not by path.
    EXPECT_FALSE(lib.Open("libKorvelMissing.so"));
    EXPECT_NE(lib.LastError().find("libKorvelMissing.so"), std::string::npos) << lib.LastError();
    EXPECT_TRUE(lib.Close());
}

TEST(DynamicLibrary, PluginStaysMappedAfterClose)
{
    int* counter = nullptr;
    {
        // NoDelete keeps counter pointing at mapped memory once plugin is destroyed; without it
        // the last read could touch unmapped pages.
        DynamicLibrary plugin(KORVEL_DYNTEST_PLUGIN, DynamicLibrary::NoDelete);
        ASSERT_TRUE(plugin.IsOpen()) << plugin.LastError();
        counter = plugin.Symbol<int* (*)()>("KorvelDynTestCounter")();
        *counter = 7;
    }
    // Objects handed out by a plugin may still be used after its unload.
    EXPECT_TRUE(StillLoaded(KORVEL_DYNTEST_PLUGIN));
    EXPECT_EQ(*counter, 7);
}
