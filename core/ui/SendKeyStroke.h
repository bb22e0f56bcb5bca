#pragma once

#include <cstdint>

// Presses and releases a key (a Windows virtual-key code: F1 is 0x70) on the widget that has
// the focus, as if typed: the wizard pages' Help buttons ask for help this way. False, logged,
// when no widget has the focus or the key has no meaning here.
bool SendKeyStroke(std::uint32_t virtualKey);
