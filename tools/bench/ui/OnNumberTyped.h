#pragma once

#include <cstdint>
#include <functional>

namespace platform {
class PropertyPage;
}

// Binds an options page's edit to a whole-number field: while the page is shown, a number typed
// into the edit goes into the field (other text leaves it) and recount runs.
void OnNumberTyped(platform::PropertyPage& page, int editId, std::int32_t& field,
                   std::function<void()> recount);
