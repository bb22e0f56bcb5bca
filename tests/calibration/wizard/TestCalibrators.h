#pragma once

// Copies of the scripted test calibrators (tests/libs/testcalibrators) for the host and list
// tests: each copy is its own library instance with its own script.
#include "platform/DynamicLibrary.h"
#include "tests/libs/testcalibrators/TestCalibratorScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvel::test {

struct TestCalibratorCopy
{
    std::filesystem::path path;
    platform::DynamicLibrary library; // keeps the instance (and its script) for the test
    TestCalibratorScript* script = nullptr;
};

inline TestCalibratorCopy CopyTestCalibrator(const std::filesystem::path& source, const std::filesystem::path& target)
{
    TestCalibratorCopy copy;
    copy.path = target;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(copy.library.Open(target, platform::DynamicLibrary::NoDelete)) << copy.library.LastError();
    if (const auto get = copy.library.Symbol<TestCalibratorScriptFn>(kTestCalibratorScriptEntry))
        copy.script = get();
    EXPECT_NE(copy.script, nullptr);
    return copy;
}

} // namespace korvel::test
