#pragma once

#include "platform/ui/ResourcePack.h"

#include <span>

// The English texts of the program's dialogs, keyed by (template id, control id); control 0 is
// the caption, unnamed controls are platform::ControlSite::StaticId(n) in template order.
std::span<const KorvelResDialogText> EnglishDialogTexts();

// Puts them into the program's text catalog (platform::ProgramTexts()); once is enough, more
// calls do nothing. Called by the program's start before any dialog exists.
void InstallEnglishDialogTexts();
