#pragma once

#include "platform/ui/ResourcePack.h"

#include <cstdint>
#include <span>

// The framework's own texts (the data exchange messages) under fixed string ids of their own
// range (0xF1xx), so that a language library translates them like any other string.
namespace platform {

inline constexpr std::uint32_t AFX_IDP_PARSE_INT = 0xF110;
inline constexpr std::uint32_t AFX_IDP_PARSE_REAL = 0xF111;
inline constexpr std::uint32_t AFX_IDP_PARSE_INT_RANGE = 0xF112;
inline constexpr std::uint32_t AFX_IDP_PARSE_REAL_RANGE = 0xF113;
inline constexpr std::uint32_t AFX_IDP_PARSE_STRING_SIZE = 0xF114;
inline constexpr std::uint32_t AFX_IDP_PARSE_RADIO_BUTTON = 0xF115;
inline constexpr std::uint32_t AFX_IDP_PARSE_BYTE = 0xF116;
inline constexpr std::uint32_t AFX_IDP_PARSE_UINT = 0xF117;
// A handler met an argument outside what it accepts (a table position, a board index).
inline constexpr std::uint32_t AFX_IDS_INVALID_ARGUMENT = 0xF118;

// The buttons of property sheets and wizards.
inline constexpr std::uint32_t IDS_SHEET_OK = 0xF120;
inline constexpr std::uint32_t IDS_SHEET_CANCEL = 0xF121;
inline constexpr std::uint32_t IDS_SHEET_APPLY = 0xF122;
inline constexpr std::uint32_t IDS_SHEET_BACK = 0xF123;
inline constexpr std::uint32_t IDS_SHEET_NEXT = 0xF124;
inline constexpr std::uint32_t IDS_SHEET_FINISH = 0xF125;
inline constexpr std::uint32_t IDS_SHEET_HELP = 0xF126;

// The file dialogs' check of a typed name (%1: the name).
inline constexpr std::uint32_t IDS_FILE_NOT_FOUND = 0xF130;

std::span<const KorvelResString> FrameworkStrings();

} // namespace platform
