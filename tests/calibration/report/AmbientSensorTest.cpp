// The probe read through the stand-in probe library, and the environment table or the warnings
// it leads to; the warnings asked from the report's worker thread wait for the UI thread.
#include "calibration/report/AmbientSensor.h"

#include "platform/Thread.h"
#include "platform/ui/PromptHandler.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/libs/ambientprobe/AmbientProbeScript.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

class AmbientSensorTest : public ReportFixture
{
protected:
    // The stand-in at its path; its script reset.
    void UseProbe(const char* library = KORVEL_TLTSPB_FULL)
    {
        CAmbientSensor::LibraryPath() = library;
        // The test opens the same library as the sensor, so both share one loaded copy and its
        // script. Holding it open also keeps the call counters readable after the sensor has let
        // go of it.
        ASSERT_TRUE(m_probe.Open(library)) << m_probe.LastError();
        const auto get = m_probe.Symbol<AmbientProbeScriptOfFn>("AmbientProbeScriptOf");
        ASSERT_NE(get, nullptr);
        script = get();
        *script = AmbientProbeScript();
    }

    // A report written on a worker, as the calibration worker writes it, while this thread
    // serves the prompts; the environment table, or null.
    nlohmann::json EnvironmentOfReport()
    {
        // A warning asked on the worker waits until this thread answers it, so this thread must
        // keep serving prompts until done is set. Joining straight away would leave both threads
        // waiting for each other.
        std::atomic<bool> done{false};
        platform::Thread worker("calibration", [&] {
            WriteReport("environment");
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
        // The report is parsed after the join, when the worker can no longer be writing it.
        worker.Join();
        return Table(Parse(context.reportPath), "Table 2. Environment");
    }

    // Points into the library's memory: null until UseProbe has run, and valid while m_probe stays
    // open.
    AmbientProbeScript* script = nullptr;
    ScriptedPrompts prompts;

private:
    platform::DynamicLibrary m_probe;
};

TEST_F(AmbientSensorTest, WithoutTheLibraryThereIsOneLineAndNoTable)
{
    // No prompt is expected here, so the report can be written on the test's own thread.
    const nlohmann::json doc = Parse(WriteReport());
    EXPECT_TRUE(Table(doc, "Table 2. System information").is_object());
    EXPECT_TRUE(Table(doc, "Table 2. Environment").is_null());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[TLTSP] Error while loading library"});
    EXPECT_TRUE(prompts.Asked().empty());
}

TEST_F(AmbientSensorTest, ReadingsShowRoundedWithChannel12sTemperature)
{
    UseProbe();
    const nlohmann::json table = EnvironmentOfReport();
    ASSERT_TRUE(table.is_object());
    EXPECT_EQ(Value(table, "Relative Humidity"), "45.3 %");
    // The literal is split because a hex escape takes in every hex digit that follows, and C is
    // one. The two bytes are the degree sign in UTF-8.
    EXPECT_EQ(Value(table, "Ambient Temperature"), "23.0 \xC2\xB0"
                                                   "C");
    EXPECT_EQ(table["rows"][1][1]["style"], "text-align:center;");
    // The probe opened must be the one that the search named.
    EXPECT_STREQ(script->initName, script->name);
    EXPECT_EQ(script->offsetCalls, 4);
    EXPECT_EQ(script->closeCalls, 1);
    EXPECT_EQ(script->closedInstrument, 0x1234u);
    EXPECT_TRUE(log.Lines().empty());
    // The next table takes the number after it.
    EXPECT_TRUE(Table(Parse(context.reportPath), "Table 3. System information").is_object());
}

TEST_F(AmbientSensorTest, Channel13StandsInForAFailingChannel12)
{
    UseProbe();
    // Index 1 is the test name's channel 12 and the log's channel 2; index 2 is channel 13 and the
    // log's channel 3.
    script->temperatureStatus[1] = -5;
    // Rounding to one decimal turns 19.96 into 20.0, with the trailing zero kept.
    script->temperature[2] = 19.96;
    EXPECT_EQ(Value(EnvironmentOfReport(), "Ambient Temperature"), "20.0 \xC2\xB0"
                                                                   "C");
    // The failed channel is logged even though the other one supplied the value.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[TLTSP] Error while getting temperature channel 2"});
}

TEST_F(AmbientSensorTest, FailuresAskTheOperatorAndLeaveTheTableOut)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*script)(AmbientProbeScript&);
        const char* box;
        std::vector<std::string> lines;
    };
    // The failing statuses include negative and positive values, so a check for negative ones
    // alone would miss some. Log lines are compared in full, prefix included, and the search
    // failure's prefix differs from the others.
    const Case cases[] = {
        {"no probe",
         [](AmbientProbeScript& s) { s.count = 0; },
         "Warning: humidity sensor is not detected.",
         {"[TLTSP] Instrument not found"}},
        {"find fails",
         [](AmbientProbeScript& s) { s.findStatus = -1; },
         "Warning: humidity sensor is not detected.",
         {"[TLTSB] Instrument not found"}},
        {"open fails",
         [](AmbientProbeScript& s) { s.initStatus = -2; },
         "Warning: humidity sensor is not detected.",
         {"[TLTSP] Error while opening 'USB0::0x1313::0x80F8::M00000001::RAW'"}},
        {"humidity fails",
         [](AmbientProbeScript& s) { s.humidityStatus = 3; },
         "Warning: humidity sensor is not detected.",
         {"[TLTSP] Error while getting humidity"}},
        {"channels 12 and 13 fail",
         [](AmbientProbeScript& s) {
             // With both channels failing, both lines are logged in this order, and the warning
             // names the temperature sensor because the humidity was read.
             s.temperatureStatus[1] = 1;
             s.temperatureStatus[2] = 1;
         },
         "Warning: temperature sensor is not detected.",
         {"[TLTSP] Error while getting temperature channel 2",
          "[TLTSP] Error while getting temperature channel 3"}},
    };
    UseProbe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *script = AmbientProbeScript();
        // The script was just reset, so settings and counters from the case before don't carry
        // over. The close count checked after the loop therefore belongs to the last case alone.
        c.script(*script);
        log.Clear();
        // The answer is queued before the report is written, since the prompt comes up while
        // EnvironmentOfReport is running.
        prompts.Answer(platform::IDOK, c.box);
        EXPECT_TRUE(EnvironmentOfReport().is_null());
        EXPECT_TRUE(prompts.Done());
        EXPECT_EQ(prompts.Asked().back().type, platform::MB_ICONWARNING | platform::MB_OK);
        EXPECT_EQ(log.Lines(), c.lines);
    }
    // Only an opened probe is closed.
    EXPECT_EQ(script->closeCalls, 1);
}

TEST_F(AmbientSensorTest, ALibraryWithoutAnEntryStaysLoadedAndWarns)
{
    UseProbe(KORVEL_TLTSPB_NO_TEMPERATURE);
    {
        // Building the sensor is enough to load the library and try the readings. The block ends
        // its life before the report is written.
        const CAmbientSensor sensor;
        EXPECT_TRUE(sensor.IsLoaded());
        EXPECT_FALSE(sensor.m_humidity.valid);
        EXPECT_EQ(script->offsetCalls, 0); // nothing called after the failed binding
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[TLTSP] Error while loading library"});
    // The entry left out is for temperature, yet the warning is about humidity: the failed binding
    // stops all readings, so the humidity is not valid either.
    prompts.Answer(platform::IDOK, "Warning: humidity sensor is not detected.");
    EXPECT_TRUE(EnvironmentOfReport().is_null());
    EXPECT_TRUE(prompts.Done());
}

} // namespace
} // namespace korvel::test
