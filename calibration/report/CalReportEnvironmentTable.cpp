#include "calibration/report/CalReportWriter.h"

#include "calibration/report/AmbientSensor.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <fmt/format.h>

// The environment table: the probe's humidity and temperature, or a warning when the library
// is there but the probe does not answer. The warning waits for the operator.
void CCalReportWriter::WriteEnvironmentTable(CStdioFileUTF8& file)
{
    const CAmbientSensor sensor;
    if (!sensor.IsLoaded())
        return;
    if (!sensor.m_humidity.valid) {
        platform::AfxMessageBox(LoadResString(sid::CalHumidityNotDetected),
                                platform::MB_ICONWARNING | platform::MB_OK);
        return;
    }
    // Channel 12, else 13; channel 11 is not the room's.
    const CAmbientSensor::Reading& temperature =
        sensor.m_temperature12.valid ? sensor.m_temperature12 : sensor.m_temperature13;
    if (!temperature.valid) {
        platform::AfxMessageBox(LoadResString(sid::CalTemperatureNotDetected),
                                platform::MB_ICONWARNING | platform::MB_OK);
        return;
    }
    BeginTwoColumnTable(file, sid::CalEnvironmentCaption);
    file.WriteString(fmt::format("<tr><td>{}</td><td style=\"text-align:center;\">{:.1f} %</td></tr>\n",
                                 "Relative Humidity", sensor.m_humidity.value));
    file.WriteString(fmt::format("<tr><td>{}</td><td style=\"text-align:center;\">{:.1f} \xC2\xB0"
                                 "C</td></tr>\n",
                                 "Ambient Temperature", temperature.value));
    EndTable(file);
}
