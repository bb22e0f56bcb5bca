#pragma once

// The plugin side of the calibrator prompt: a plugin that needs the operator (a cable to move,
// an instrument to set by hand) asks through this one helper. Header-only: the plugin libraries
// and the built-in simulated calibrator link only the platform and kvx.

#include "kvx/CalibratorPlugin.h"
#include "platform/Messages.h"
#include "platform/Utf.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"

#include <cstdint>
#include <string>

// Sends promptMessage to the owner window with the board whose LED blinks (-1 for none) and
// the wide text, and waits for the UI thread's answer; a destroyed owner answers 0. Without an
// owner an OK/Cancel box with the icon asks. CALIBRATOR_OK for the answer 1 (OK), else
// CALIBRATOR_ABORTED: the plugin returns that from the command it is running.
inline std::int32_t CalibratorPrompt(void* ownerWindow, std::uint32_t promptMessage, int board,
                                     const char16_t* text, std::uint32_t icon = platform::MB_ICONINFORMATION)
{
    std::intptr_t answer = 0;
    if (ownerWindow) {
        answer = platform::SendMessage(static_cast<platform::HWND>(ownerWindow), promptMessage,
                                       static_cast<std::uintptr_t>(static_cast<std::intptr_t>(board)),
                                       reinterpret_cast<std::intptr_t>(text));
    } else {
        const std::string utf8 = text ? platform::Utf16ToUtf8(text) : std::string();
        answer = platform::MessageBox(nullptr, utf8, {}, platform::MB_OKCANCEL | icon);
    }
    return answer == platform::IDOK ? CALIBRATOR_OK : CALIBRATOR_ABORTED;
}
