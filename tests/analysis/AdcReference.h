#pragma once

// The numpy reference of the spectrum information figures: tests/data/adc_reference.py writes a
// 12-bit record of 8192 samples (a coherent sine at bin 1001, harmonics at -60 and -70 dBc,
// Gaussian noise of a fixed seed) and its figures; the checks compare the dialog's rows with them
// and with the injected truth.
#include "analysis/ui/AdcDlg.h"
#include "core/NumberFormat.h"
#include "tests/support/Python.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel::test {

constexpr std::uint32_t kAdcReferenceSamples = 8192;
constexpr double kAdcReferenceRate = 100e6;

struct AdcReference
{
    std::filesystem::path codesFile; // 8192 little-endian 16-bit codes of 12 bits
    // Row name -> (frequency, level) as numpy computed them ("-" for none).
    std::map<std::string, std::pair<std::string, std::string>> expected;
    double amplitude = 0; // codes
    double sigma = 0;     // codes
};

// Runs the script for the dialog's default options (DC 10, fundamental 20, harmonic 8, order 5).
inline AdcReference RunAdcReference(const std::filesystem::path& folder)
{
    AdcReference r;
    r.codesFile = folder / "codes.bin";
    const auto figures = folder / "figures.txt";
    const std::string command = std::string(kPython) + " " + KORVEL_TEST_DATA_DIR + "/adc_reference.py " +
                                r.codesFile.string() + " " + figures.string() + " 100e6 10 20 8 5";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(figures);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string w; words >> w;)
            parts.push_back(w);
        if (parts.size() < 3)
            continue;
        if (parts[0] == "#") {
            r.amplitude = std::stod(parts[2]);
            r.sigma = std::stod(parts[3]);
            continue;
        }
        std::string name = parts[0];
        for (std::size_t i = 1; i + 2 < parts.size(); ++i)
            name += " " + parts[i];
        r.expected[name] = {parts[parts.size() - 2], parts.back()};
    }
    return r;
}

inline std::vector<std::uint16_t> ReadAdcCodes(const std::filesystem::path& file)
{
    std::vector<std::uint16_t> codes(kAdcReferenceSamples);
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(codes.size() * 2));
    if (in.gcount() != static_cast<std::streamsize>(codes.size() * 2))
        codes.clear();
    return codes;
}

// The rows of list 1543 by name.
inline std::map<std::string, std::string> ResultRows(platform::Dialog& d)
{
    std::map<std::string, std::string> rows;
    auto* list = d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows[list->topLevelItem(i)->text(0).toStdString()] = list->topLevelItem(i)->text(1).toStdString();
    return rows;
}

// Half a unit in the fourth significant digit of a "%.4g" text.
inline double PrintTolerance(double value)
{
    return value == 0 ? 1e-9 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 3) * 1.0001;
}

inline void CheckAdcRows(std::map<std::string, std::string> rows, const AdcReference& r)
{
    ASSERT_GT(r.amplitude, 0);
    for (const auto& [name, values] : r.expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name));
        const std::string& text = rows[name];
        const std::size_t at = text.find(" @ ");
        // The frequency text is the SI form of numpy's bin frequency.
        if (values.first != "-") {
            EXPECT_EQ(text.substr(0, at), FormatSiValue(std::stod(values.first), "Hz"));
        }
        if (values.second == "-")
            continue;
        const double shown = std::stod(at == std::string::npos ? text : text.substr(at + 3));
        const double numpy = std::stod(values.second);
        EXPECT_NEAR(shown, numpy, name == "ENOB" ? 0.005 : PrintTolerance(numpy)) << text;
    }
    const auto level = [&](const std::string& name) { return std::stod(rows[name]); };
    // The truth: the injected harmonics at -60 and -70 dBc and the record's noise with quantisation.
    EXPECT_NEAR(level("THD"), 10 * std::log10(1e-6 + 1e-7), 0.1);
    EXPECT_NEAR(level("SFDR"), 60.0, 0.1);
    EXPECT_NEAR(level("SNR"),
                10 * std::log10(r.amplitude * r.amplitude / (2 * (r.sigma * r.sigma + 1.0 / 12))), 0.5);
}

} // namespace korvel::test
