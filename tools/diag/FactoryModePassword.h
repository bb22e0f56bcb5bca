#pragma once

#include <string_view>

// The password that guards the change from the Standard mode to a factory mode. It lives in the
// user's registry store only, never in the settings file (which Send Feedback mails), and is
// never logged or shown; a store without it (or with an empty one) matches nothing.
inline constexpr const char* kFactoryModeKey = "SOFTWARE\\KorvelTech\\KorvelDSO";
inline constexpr const char* kFactoryModeValue = "FactoryModePassword";

// Whether typed is the provisioned password exactly.
bool FactoryModePasswordMatches(std::string_view typed);
