#pragma once

// The command ids live with the menu and key tables that use them.
#include "resources/CommandIds.h"
