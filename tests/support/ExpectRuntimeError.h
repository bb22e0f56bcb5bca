#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace korvel::test {

// Fails unless call throws a std::runtime_error (or a type derived from it) whose text is text.
inline void expect_runtime_error(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no throw: " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
}

} // namespace korvel::test
