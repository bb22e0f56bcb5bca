/*
 * Keeps one running engine that a fuzz target reuses from input to input. A target calls Instance,
 * passes its bytes to Store, gives the returned path to the public engine, and calls Exercise once
 * a load is accepted, because Exercise walks whatever DisplayBuffers then holds. The constructor
 * does all the set-up, so the first Instance call pays for it. Neither Store nor Exercise resets
 * the engine or the configuration, so state can carry over from one input to the next.
 */
#pragma once

// The engine over two test boards of two channels, made once per fuzzing process, and a file
// each input is written to.
#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "tests/support/TestBoardSystem.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

class EngineFuzzFixture
{
public:
    static EngineFuzzFixture& Instance()
    {
        static EngineFuzzFixture fixture;
        return fixture;
    }

    // The input as the file to load.
    std::string Store(const std::uint8_t* data, std::size_t size)
    {
        // Truncation keeps the tail of a longer earlier input out of this one. The stream closes
        // as Store returns, so the bytes are flushed before the caller opens the path.
        std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return m_file.string();
    }

    // Reads every sample of the displayed buffers and saves them as a text file.
    void Exercise()
    {
        for (CCaptureBuffer* buffer : engine.DisplayBuffers) {
            if (!buffer)
                continue;
            for (int r = 0; r < static_cast<int>(buffer->RecordsPerCapture); ++r) {
                for (int c = 0; c < buffer->ChannelCount; ++c) {
                    double minimum, maximum, mean, rms;
                    // The four results are dropped; the call is made for the reads behind them.
                    buffer->GetStatistics(c, r, minimum, maximum, mean, rms);
                }
            }
        }
        engine.SaveTextFile((m_folder / "saved.kvx").string());
    }

    CStateMachine engine;

private:
    EngineFuzzFixture()
    {
        char pattern[] = "/tmp/korvel-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so from here on pattern holds the real folder name,
        // used for both m_folder and HOME.
        if (!::mkdtemp(pattern))
            std::abort();
        m_folder = pattern;
        m_file = m_folder / "input";
        setenv("HOME", pattern, 1);
        CGlobal::Instance().BuildValueTables();
        CConfig& config = CConfig::Instance();
        config.ResetForBoardSystem(1, 2, 2, true);
        config.MaxBytesPerTransfer = 4096 * 2 * 16 * 2;
        for (int b = 0; b < 2; ++b) {
            config.Boards[b].SamplesPerRecord = 4096;
            config.Boards[b].RecordsPerCapture = 2;
        }
        m_system = std::make_unique<korvel::test::TestBoardSystem>(2, 2, 2);
        for (int b = 0; b < 2; ++b)
            m_system->Board(b).samplesPerChannel = 1u << 20;
        m_system->SetEngine(&engine);
        if (!engine.Open(m_system.get(), nullptr))
            std::abort();
        // Open may return before the worker reports status 1; waiting here keeps the first input
        // from being loaded earlier than that.
        while (engine.WorkerStatus != 1)
            std::this_thread::yield();
        std::atexit([] {
            CLogFile::Instance().Close();
            std::error_code ignored;
            std::filesystem::remove_all(Instance().m_folder, ignored);
        });
    }

    std::unique_ptr<korvel::test::TestBoardSystem> m_system;
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};
