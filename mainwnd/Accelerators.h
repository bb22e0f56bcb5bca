#pragma once

#include "platform/ui/CommandSet.h"

#include <span>

// The main window's key table 159, rows as the original table was written.
std::span<const platform::Accelerator> MainAccelerators();
