/*
 * Gives the stream wizard tests a known configuration, a scripted volume, a temporary home and a
 * simulated board, and puts the global state back afterwards. The constructor copies the global
 * config before changing it, then installs a volume source and a help folder; the destructor
 * undoes all three. Host builds callbacks that read the fixture's fields when called, so a test
 * can change facts or fitTransfers in the middle of a run. The static helpers snapshot and compare
 * settings and act on page controls.
 */
#pragma once

#include "acquisition/VolumeFacts.h"
#include "acquisition/ui/StreamWizardHost.h"
#include "core/Config.h"
#include "core/ConfigTables.h"
#include "core/Global.h"
#include "core/SettingsTable.h"
#include "core/SettingsText.h"
#include "platform/ui/PropertySheet.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace korvel::test {

// The settings of one master board with two enabled channels of 2-byte samples, a board that
// takes every mode, flag and packing, a destination folder with plenty of room on 512-byte
// sectors (the volume facts are the fixture's), and help pages for every context.
class StreamWizardTest : public ::testing::Test
{
protected:
    // The copy is taken in the initializer list, before the body overwrites the shared instance.
    StreamWizardTest() : saved(CConfig::Instance())
    {
        CConfig& c = config();
        // Comes before the assignments below, so that they override the defaults and not the
        // reverse.
        c.SetDefaults(1, 1, 2, 0);
        c.MaxBytesPerTransfer = 0x4000000;
        c.SampleRateHz = 1e6;
        folder = home.Root() / "data";
        std::filesystem::create_directories(folder);
        c.AutoDmaFolder = folder.string();
        c.FileFolder = folder.string();
        c.StreamToDiskHideWelcomePage = false;
        c.HideWelcomePage = false;
        c.StreamSaveToFile = true;
        c.SaveToFile = true;
        c.StreamEnableExport = false;
        c.ExportFile = false;
        c.WaveformType = 0;
        // With two channels of 2-byte samples, one transfer of 4096 samples takes 4096 x 2 x 2 =
        // 16384 bytes, or 16 K.
        c.AutoDmaSamplesPerTransfer = 4096;
        c.AutoDmaSamplesPerTransferUnits = 0;
        c.AutoDmaTransfersPerAcquisition = 1;
        c.SingleSamplesPerTransfer = 4096;
        c.SingleSamplesPerTransferUnits = 0;
        c.SingleTransfersPerAcquisition = 1;
        c.StreamSamplesPerRecord = 1024;
        c.StreamRecordsPerTransfer = 1;
        c.StreamTransfersPerAcquisition = 1;
        c.MultiSamplesPerRecord = 1024;
        c.MultiRecordsPerTransfer = 1;
        c.MultiTransfersPerAcquisition = 1;
        c.MemoryAllocPercent = 50;
        facts.ok = true;
        facts.freeBytes = 1ull << 40;
        facts.bytesPerSector = 512;
        facts.maxFileSize = -1;
        facts.fileSystem = "ext4";
        // Returns a copy of facts as it stands at each call. The lambda holds this, so it must be
        // removed before the fixture is gone.
        VolumeFacts::SetSource([this](const std::filesystem::path&) { return facts; });
        savedHelp = CGlobal::Instance().m_helpFile;
        CGlobal::Instance().m_helpFile = home.Root() / "help/";
        std::filesystem::create_directories(home.Root() / "help");
        // Files are named by the decimal context number, from 131292.html for 0x200DC to
        // 131384.html for 0x20138, both ends included.
        for (std::uint32_t context = 0x200DC; context <= 0x20138; ++context)
            std::ofstream(home.Root() / "help" / (std::to_string(context) + ".html")) << "<html></html>";
        // The tables live in a process-wide object, so they are built once and reused by later
        // tests.
        if (CGlobal::Instance().ExportFormatTable.empty())
            CGlobal::Instance().BuildValueTables();
    }
    ~StreamWizardTest() override
    {
        // Drops the lambda that points at this fixture while its members are still alive.
        VolumeFacts::SetSource({});
        CGlobal::Instance().m_helpFile = savedHelp;
        CConfig::Instance() = saved;
    }

    static CConfig& config() { return CConfig::Instance(); }

    // A test may replace single callbacks in the returned copy. The planner captures this, so the
    // host must not outlive the fixture.
    StreamWizardHost Host() const
    {
        StreamWizardHost host;
        host.boardPresent = true;
        host.modeSupported = [](std::uint32_t) { return true; };
        host.admaFlagsSupported = [](std::uint32_t) { return true; };
        host.packingSupported = [](std::int32_t) { return true; };
        host.recordSizeAlignment = [](bool) { return 0u; };
        host.triggeredStreaming = true;
        host.sampleInterleave = true;
        host.recordHeaders = true;
        host.streaming = true;
        host.pcieLink = true;
        host.bytesPerSample = 2;
        host.channelCount = 2;
        host.maxRecordsPerTransfer = 1000;
        host.planStreamBuffers = [this](int, std::uint32_t, double) { return fitTransfers; };
        host.freeMemory = [] { return std::uint64_t(8) << 30; };
        return host;
    }

    // Every key of the sections the wizards write, by "section/key".
    static std::map<std::string, std::string> Settings()
    {
        std::map<std::string, std::string> keys;
        // Writes one table as text and reads it back line by line. A line "Mode, 3" under "Stm/"
        // becomes the key "Stm/Mode" with value "3". The split is at the first ", ", so a value
        // may contain that sequence itself, and lines without it are skipped.
        const auto add = [&](const char* section, auto fields) {
            CSettingsText text;
            CSettingsTable::Write(text, fields, config());
            std::istringstream lines(text.text);
            std::string line;
            while (std::getline(lines, line))
                if (const auto comma = line.find(", "); comma != std::string::npos)
                    keys[section + line.substr(0, comma)] = line.substr(comma + 2);
        };
        add("", CConfigTables::Display());
        add("Stm/", CConfigTables::StreamToMemory());
        add("System/", CConfigTables::BoardSystem());
        return keys;
    }
    // The keys whose values differ.
    static std::set<std::string> Changed(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after)
    {
        std::set<std::string> keys;
        // A key found only in after counts as changed; one found only in before is not reported.
        for (const auto& [key, value] : after)
            if (!before.count(key) || before.at(key) != value)
                keys.insert(key);
        return keys;
    }

    static void Type(platform::ControlSite& page, int id, const char* text)
    {
        // Replaces the whole text. Qt emits textChanged for setText but not textEdited, so only
        // handlers of the former react. The id must belong to a line edit, as the pointer is used
        // unchecked.
        page.Control<QLineEdit>(id)->setText(text);
    }
    static std::string Text(platform::ControlSite& page, int id)
    {
        return page.Control<QLineEdit>(id)->text().toStdString();
    }
    static int ActiveId(platform::PropertySheet& sheet) { return sheet.GetActivePage()->TemplateId(); }
    static void PressF1(QWidget& widget)
    {
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers the event before returning and takes no ownership, so an event on the
        // stack is enough.
        QApplication::sendEvent(&widget, &f1);
    }

    // Declared first, so the config is copied before the other members are constructed.
    const CConfig saved;
    TempHome home;
    ScriptedPrompts prompts;
    std::filesystem::path folder;
    std::filesystem::path savedHelp;
    VolumeFacts facts;
    // Far above the transfer counts the fixture sets, so the planned memory is no limit unless a
    // test lowers this.
    std::uint32_t fitTransfers = 1000000;
};

} // namespace korvel::test
