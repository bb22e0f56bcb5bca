#pragma once

#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/report/CalReportWriter.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/calibration/report/ReportFixture.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace korvel::test {

// The task bench with the program's report writer: a run of the selected kinds through the
// dispatcher, and its report as python3's html.parser reads it.
class CalReportTaskFixture : public CalTaskFixture
{
protected:
    explicit CalReportTaskFixture(int boardCount = 1, std::int32_t simBoardType = 9)
        : CalTaskFixture(boardCount, simBoardType)
    {
        std::filesystem::create_directories(context->reportDirectory);
        SetCalReportWriterMaker([] { return std::make_unique<CCalReportWriter>(); });
    }
    ~CalReportTaskFixture() override { SetCalReportWriterMaker({}); }

    // Runs the kinds of the mask; the run's result (1 when every task ended normally).
    int RunTasks(std::uint32_t taskMask)
    {
        context->taskMask = taskMask;
        context->reportPath.clear();
        int result = 0;
        RunOnWorker([&result](CCalRunContext& c) { result = RunCalibrationTasks(c); });
        return result;
    }
    // The last run's report; null when it wrote none.
    nlohmann::json Report()
    {
        EXPECT_FALSE(context->reportPath.empty());
        if (context->reportPath.empty())
            return nullptr;
        return ParseReportHtml(home.Root() / "parse", context->reportPath);
    }
    // The first table whose caption holds the text; null when there is none.
    static nlohmann::json TableWith(const nlohmann::json& doc, const std::string& caption)
    {
        if (doc.is_object() && doc.contains("tables"))
            for (const auto& table : doc["tables"])
                if (table["caption"].get<std::string>().find(caption) != std::string::npos)
                    return table;
        return nullptr;
    }
    // The column of the table's header row whose text begins with header; -1 when there is none.
    static int Column(const nlohmann::json& table, const std::string& header)
    {
        if (table.is_null() || table["rows"].empty())
            return -1;
        const auto& row = table["rows"][0];
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i]["text"].get<std::string>().starts_with(header))
                return static_cast<int>(i);
        return -1;
    }
};

} // namespace korvel::test
