#pragma once

#include "platform/ui/TextCatalog.h"

namespace calprompt {

// The plugin's own dialog texts (templates 8000 and 8002), English.
const platform::TextCatalog& PluginTexts();

} // namespace calprompt
