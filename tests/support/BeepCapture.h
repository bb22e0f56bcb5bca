#pragma once

#include "platform/ui/Beep.h"

#include <cstdint>
#include <vector>

namespace korvel::test {

// Takes the beeps sounded on the UI thread while it lives, in order, by type. Beeps of other
// threads arrive once the UI thread has pumped its messages.
class BeepCapture
{
public:
    BeepCapture()
    {
        platform::SetBeepSink([this](std::uint32_t type) { m_types.push_back(type); });
    }
    ~BeepCapture() { platform::SetBeepSink({}); }
    BeepCapture(const BeepCapture&) = delete;
    BeepCapture& operator=(const BeepCapture&) = delete;

    const std::vector<std::uint32_t>& Types() const { return m_types; }
    std::size_t Count() const { return m_types.size(); }

private:
    std::vector<std::uint32_t> m_types;
};

} // namespace korvel::test
