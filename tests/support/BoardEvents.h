#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// What the test boards of a test did, in order: "start 1", "configure 2", "post 1", "delete 3"...
// (the word and the board id). Shared by every board given it; any thread.
class BoardEvents
{
public:
    void Add(const std::string& what, std::uint32_t boardId);
    std::vector<std::string> All() const;
    // The events that begin with the word, in order.
    std::vector<std::string> Of(const std::string& word) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

} // namespace korvel::test
