/*
 * Keeps a shared log of test board events as text lines, with one mutex held for each access, and
 * returns copies so that a caller reads without the lock.
 */
#include "BoardEvents.h"

namespace korvel::test {

void BoardEvents::Add(const std::string& what, std::uint32_t boardId)
{
    std::lock_guard lock(m_lock);
    m_events.push_back(what + " " + std::to_string(boardId));
}

std::vector<std::string> BoardEvents::All() const
{
    std::lock_guard lock(m_lock);
    return m_events;
}

std::vector<std::string> BoardEvents::Of(const std::string& word) const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> out;
    // The added space ends the word, so "start" matches "start 1" but not "started 1".
    for (const auto& e : m_events)
        if (e.rfind(word + " ", 0) == 0)
            out.push_back(e);
    return out;
}

void BoardEvents::Clear()
{
    std::lock_guard lock(m_lock);
    m_events.clear();
}

} // namespace korvel::test
