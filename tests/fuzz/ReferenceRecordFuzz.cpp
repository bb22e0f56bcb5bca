// Feeds arbitrary bytes to the reference channel as a record file, binary (".bin") or text
// (".txt") by the first byte, in memory or file-backed through small chunks. What loads is then
// drawn as bars, samples and a spectrum and read out, so that an accepted header cannot leave
// the channel reading past its samples.
#include "analysis/ReferenceChannel.h"
#include "board/TraceTarget.h"
#include "core/Config.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Fixture
{
    Fixture()
    {
        folder = std::filesystem::temp_directory_path() / ("korvel_ref_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        CConfig& c = CConfig::Instance();
        c.TempFolder = folder.string();
        c.DisableMemoryMappedFiles = true;
        c.MaxAllocBytesPerChannel = 64;
        channel.Init(0);
        CDisplayChannelSettings& r = settings.Channels[CDisplaySettings::kFirstReference];
        r.Disabled = false;
        r.VoltsPerDivision = 1.0;
        settings.SecondsPerDivision = 1e-6;
        settings.MinSamplesForPixfoldEmulation = 16;
        settings.EnableSincInterpolation = true;
        offsets.fill(50);
        target.Settings = &settings;
        target.PlotWidth = 64;
        target.DivisionSize = 8;
        target.ScopeOffsets = offsets.data();
        target.SpectrumOffsets = offsets.data();
        target.Points = &points;
    }

    std::filesystem::path folder;
    CReferenceChannel channel;
    CDisplaySettings settings;
    std::array<std::int32_t, CDisplaySettings::kChannelCount> offsets{};
    std::vector<QPoint> points;
    TraceTarget target;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    static Fixture f;
    if (size == 0)
        return 0;
    const bool binary = data[0] & 1;
    CConfig::Instance().LimitAllocPerChannel = (data[0] & 2) != 0;
    const auto path = f.folder / (binary ? "input.bin" : "input.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (f.channel.Load(path.string(), false)) {
        QImage image(64, 100, QImage::Format_RGB32);
        for (int view : {0, 1}) {
            f.settings.ViewMode = view;
            QPainter p(&image);
            f.target.Painter = &p;
            if (view == 1)
                f.channel.DrawSpectrum(f.target, 0.0, 1e9, 0.0, 1e-6);
            else
                f.channel.Draw(f.target, 0, 0.0);
            std::string text;
            for (int x = 0; x < 64; x += 7)
                f.channel.GetPointText(f.settings, 0, 8, 50, x * 1e-7, x, 50, text);
        }
    }
    f.channel.Free();
    return 0;
}
