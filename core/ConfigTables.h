#pragma once

#include "core/BoardConfig.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "core/ReferenceChannelConfig.h"
#include "core/SettingsField.h"
#include "core/TriggerEngineConfig.h"

#include <cstdint>
#include <span>
#include <string>

// The keys of every section of the settings file, each declared once in file order. The
// writer and the reader of CConfig walk these tables; what a section needs beyond its keys
// (lookups in the option tables, derived values) stays with the reader.
class CConfigTables
{
public:
    // The [KorvelDSO] section: the file's version, and the program version that wrote it.
    struct FileHeader
    {
        std::int32_t FileVersion = 1;
        std::string CreatorVersion;
    };

    static std::span<const CSettingsField<FileHeader>> Header();
    static std::span<const CSettingsField<CConfig>> Display();
    static std::span<const CSettingsField<CConfig>> StreamToMemory();
    static std::span<const CSettingsField<CConfig>> BoardSystem();
    static std::span<const CSettingsField<CBoardConfig>> Board();
    static std::span<const CSettingsField<CTriggerEngineConfig>> TriggerEngine();
    static std::span<const CSettingsField<CBoardConfig>> Horizontal();
    static std::span<const CSettingsField<CChannelConfig>> Channel();
    static std::span<const CSettingsField<CMathChannelConfig>> Math();
    static std::span<const CSettingsField<CReferenceChannelConfig>> Reference();
    static std::span<const CSettingsField<CConfig>> Plugins();
    static std::span<const CSettingsField<CConfig>> Benchmark();
    static std::span<const CSettingsField<CConfig>> FindDlg();
    static std::span<const CSettingsField<CConfig>> DataVerification();
};
