#pragma once

#include <cstdint>

// What a library of ours tells about itself in place of a version resource. A plugin (or any
// library whose version the program shows) exports
//     extern "C" const KorvelVersionInfo* KorvelGetVersionInfo(void);
// returning a record that lives as long as the library. Texts are UTF-8; null or empty means
// the library gives none.
extern "C" struct KorvelVersionInfo
{
    std::uint32_t size; // sizeof(KorvelVersionInfo) of the library, so that fields can be added
    const char* fileVersion;
    const char* fileDescription;
    const char* comments;
};

inline constexpr const char* kKorvelVersionInfoEntry = "KorvelGetVersionInfo";
using KorvelGetVersionInfoFn = const KorvelVersionInfo* (*)();
