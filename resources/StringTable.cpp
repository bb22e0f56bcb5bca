#include "resources/StringTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Sorted by id; the lookup depends on it (checked below).
constexpr ResourceString kEnglish[] = {
    {1018, "Configure Ch %d"},
    {1019, "13"},
    {1028, "Decrease Math volts per vertical division"},
    {1029, "Decrease Ch %d volts per vertical division"},
    {1030, "Decrease time per horizontal divison"},
    {1032, "Decrease reference volts per division"},
    {1035, "GND"},
    {1044, "Increase Math volts per vertical division"},
    {1045, "Increase Ch %d volts per vertical division"},
    {1046, "Increase time per horizontal division"},
    {1048, "Increase reference volts per division"},
    {1067, "Select Math volts per vertical division"},
    {1068, "Select Ch %d display scale in volts per vertical division"},
    {1069, "Select horizontal scale in time per horizontal division"},
    {2010, "KVXApi.DLL not loaded"},
    {2013, "Ch %d"},
    {2017, "Copyright (c) KorvelTech. All rights reserved."},
    {2018, "AC"},
    {2019, "DC"},
    {2022, "Hide &Horizontal\tShift+H"},
    {2024, "Show &Horizontal\tShift+H"},
    {2028, "KorvelTech"},
    {2030, "Accumulate"},
    {2031, "Sample"},
    {2032, "Acquire stopped because of the following error(s):\n"},
    {2035, "Force trigger failed"},
    {2036, "KorvelTech drivers were not found."},
    {2038, "Open web browser failed."},
    {2043, "Error saving settings to %s -- %d"},
    {2045, "Failed to start acquisition"},
    {2046, "Failed to stop acquisition"},
    {2047, "External"},
    {2048, "Falling"},
    {2049, "Bartlett"},
    {2050, "Blackman"},
    {2051, "Blackman-Harris"},
    {2052, "Hamming"},
    {2053, "Hanning"},
    {2054, "None"},
    {2055, "Korvel Configuration Files (*.ini)|*.ini|All Files|*|"},
    {2057, "Cross hairs"},
    {2058, "Grid dotted"},
    {2059, "Full"},
    {2060, "Grid solid"},
    {2061, "Fall time"},
    {2062, "Falling edge to falling edge"},
    {2063, "Falling edge to rising edge"},
    {2064, "Rise time"},
    {2065, "Edge to edge"},
    {2066, "Rising edge to falling edge"},
    {2067, "Rising edge to rising edge"},
    {2080, "Internal"},
    {2081, "English"},
    {2085, "X + Y"},
    {2086, "Math %c"},
    {2088, "HIST X"},
    {2091, "X * Y"},
    {2092, "X - Y"},
    {2097, "No boards found.\nPress OK to exit program."},
    {2098, "No boards found in system Id %d.\nTry system Id 1?"},
    {2099, "No KorvelTech boards detected.\nStart simulator?"},
    {2100, "Unable to detect master board.\nPress OK to exit program."},
    {2101, "Failed to detect a master board in system Id %d.\nTry system Id 1?"},
    {2102, "Failed to detect a master board in system Id %d.\nStart simulator?"},
    {2106, "Saved settings to %s"},
    {2107, "Failed to open board system Id %d.\nPress OK to exit program."},
    {2108, "Failed to open system Id %d board Id %d.\nTry system Id 1?"},
    {2109, "Failed to open system Id %d board Id %d.\nStart simulator?"},
    {2110, "Out of memory! Press OK to exit."},
    {2113, "Reference %c"},
    {2116, "Rising"},
    {2117, "Load &Recent"},
    {2118, "Lines"},
    {2119, "Points"},
    {2123, "The settings file %s could not be read.\nIt was kept as %s; the program starts with default "
           "settings."},
    {2124, "The settings file %s could not be read, and no copy of it could be made.\nThe program starts "
           "with default settings and will not save them over that file at exit."},
    {2153, "Plugin"},
    {2168, "Disabled"},
    {2169, "External"},
    {2170, "J AND K"},
    {2171, "J AND NOT K"},
    {2172, "J Only"},
    {2173, "J OR K"},
    {2174, "J XOR K"},
    {2175, "K Only"},
    {2176, "Automatic"},
    {2177, "Normal"},
    {2178, "Single"},
    {2179, "NOT J AND K"},
    {2184, "Unknown %d:%d"},
    {2186, "Ch %d"},
    {2191, "The board simulator is enabled but  at least one \nKorvelTech digitizer board was "
           "detected.\n\nDo you want acquire data "
           "from your digitizer board?"},
    {2198, "Ref %c"},
    {2199, "Input Ch %d"},
    {2201, "Korvel Text Records (*.txt)"},
    {2202, "Korvel Binary Records (*.bin)"},
    {2203, "FlexPro Records in Volts (*.fpf)"},
    {2205, "Screen Capture (*.bmp)"},
    {2206, "FlexPro Records in Samples (*.fpf)"},
    {2222, " Cancel "},
    {2227, "sec"},
    {2228, "samples"},
    {2229, "Printer is not able to print bitmaps"},
    {2230, "Unable to print\n%s"},
    {2239, "Japanese"},
    {2240, "Simplified Chinese"},
    {2241, "Traditional Chinese"},
    {2242, "Deutsch"},
    {2243, "Minimum"},
    {2244, "Maximum"},
    {2245, "Average"},
    {2269, "Stream To Disk"},
    {2279, "Unable to open mail client"},
    {2280, "Unable to send mail"},
    {2282, "RMS"},
    {2286, "Text Records in Volts (*.txt)"},
    {2287, "Text Records in Samples (*.txt)"},
    {2288, "Binary Records in Samples (*.bin)"},
    {2298, "Sample"},
    {2299, "Average"},
    {2300, "The fonts required to display text in the selected langauge do not appear to be installed.\nAre "
           "you sure that you want to select this language?"},
    {2301, "Full"},
    {2302, "20 MHz"},
    {2304, "Korvel Binary Acquisition File (*.kvb)"},
    {2305, "Full scale (dBFS)"},
    {2306, "Maximum signal (dBc)"},
    {2307, "Oscilloscope"},
    {2308, "Spectrum Analyzer"},
    {2309, "Voltmeter"},
    {2310, "Fast"},
    {2311, "Medium"},
    {2312, "Slow"},
    {2313, "Fast AC"},
    {2314, "Fast DC"},
    {2315, "10 MHz PLL"},
    {2319, "Lines with markers"},
    {2321, "Decrease frequency per horizontal divison"},
    {2322, "Increase frequency per horizontal division"},
    {2323, "Select frequency per horizontal division"},
    {2324, "Decrease Ch %d dB per vertical division"},
    {2325, "Increase Ch %d dB per vertical division"},
    {2326, "Select Ch %d dB per vertical division"},
    {2327, "Decrease Math dB per vertical division"},
    {2328, "Increase Math dB per vertical division"},
    {2329, "Select Math dB per vertical division"},
    {2330, "Decrease reference dB per vertical division"},
    {2331, "Increase reference dB per vertical division"},
    {2336, "Up"},
    {2337, "Down"},
    {2338, "Up and down"},
    {2339, "Down and up"},
    {2341, "Sine"},
    {2342, "Square"},
    {2343, "Ramp"},
    {2345, "Triangle"},
    {2346, "Frequency"},
    {2347, "Amplitude"},
    {2348, "Period"},
    {2352, "Wide lines"},
    {2353, "Extra-wide lines"},
    {2383, "MATLAB Arrays in Volts (*.mat)"},
    {2384, "MATLAB Arrays in Samples (*.mat)"},
    {2393, "Binary Records in Volts (*.bin)"},
    {2396, "Invalid directory"},
    {2397, "The directory '%s' does not exist.\nDo you want to create it?"},
    {2398, "Error creating directory '%s'.\n%s"},
    {2399, "'%s' is not a directory"},
    {2400, "The directory '%s' is read-only"},
    {2410, "Buffer Overflow Occurred.\n\nThe rate at which you are acquiring may be greater than the rate\n"
           "that your computer's bus or storage system can handle."},
    {2424, "Markers"},
    {2447, "Initializing ..."},
    {2575, "Input"},
    {2576, "Output"},
    {2600, "Unable to open system Id %1!d!.\n\nInsufficient free space on drive %2!s! for temporary files. "
           "\nAt least %3!s!B is needed.\n\n"},
    {2601, "Open simulator?"},
    {2602, "Try system Id %d?"},
    {2603, "Select another volume for temporary files?"},
    {2604, "Select directory for temporary files."},
    {2644, "inch"},
    {2645, "cm"},
    {2646, "mm"},
    {2650, "Korean"},
    {2675, "LSB %d"},
    {2677, "Three channel AutoDMA is not supported.\nPlease enable 1, 2 or 4 channels."},
    {2708, "&Data verification ..."},
    {2802, "Out of memory!"},
    {2821, "10 MHz PXI"},
    {2823, "PXI Star"},
    {2958, "1 Byte per sample"},
    {2959, "1.5 Bytes per sample"},
    {2967, "Clear log files ?"},
    {2968, "Channel %c"},
    {3000, "The system is entering a low power state"},
    {3003, "Start logging calls made to KVXApi.DLL"},
    {3004, "Stop logging calls made to KVXApi.DLL"},
    {3008, "Binary FFT data (*.bin)"},
    {3600, "Ch %d Position"},
    {3601, "Math %c Position"},
    {3602, "Reference %c Position"},
    {3603, "Scroll Horizontal Position Left"},
    {3604, "Scroll Horizontal Position Right"},
    {3605, "Horizontal Cursor"},
    {3606, "Trigger Position"},
    {3607, "Trigger Delay"},
    {3608, "Expansion Point"},
    {3609, "Channel %d Cursor"},
    {3610, "Math %c Cursor"},
    {3611, "Reference %c Cursor"},
    {3612, "Sample Rate"},
    {3613, "Transfer method"},
    {3614, "Record Timestamp (sec)"},
    {3615, "Record Displayed / Records In Acquisition"},
    {3616, "Display next record"},
    {3617, "Display previous record"},
    {3618, "Acquire State"},
    {3619, "Time in current acquire state"},
    {3620, "Horizontal Cursors Positions"},
    {3621, "Math Horizontal cursors position"},
    {3622, "Ch %d Cursors Vertical Positions"},
    {3623, "Math %c Cursors Vertical Positions"},
    {3624, "Reference %c Cursors Vertical Positions"},
    {3625, "Ch %d Vertical Scale (Volts / Div)"},
    {3626, "Math %c Vertical Scale (Volts / Div)"},
    {3627, "Reference %c Vertical Scale (Volts / Div)"},
    {3628, "Math %c Horizontal Scale (Units / Div)"},
    {3629, "Previous page of vertical scales"},
    {3630, "Next page of vertical scales"},
    {3631, "Horizontal Scale (Time / Div)"},
    {3632, "Plugin State"},
    {3633, "Logging Api calls will slow down the system. Use for debugging only."},
    {3634, "Samples per record"},
    {3635, "Sample clock source"},
    {3636, "Ch %d minimum, maximum, average, and RMS volts"},
    {3640, "Start"},
    {3641, "Config"},
    {3642, "Ready"},
    {3643, "Trigger?"},
    {3644, "Busy"},
    {3645, "Read"},
    {3646, "Display?"},
    {3647, "Display"},
    {3648, "Error"},
    {3649, "Stopped"},
    {3650, "Write"},
    {3651, "Write?"},
    {3652, "Pause"},
    {3653, "Int"},
    {3654, "Ext"},
    {3655, "Ext-F"},
    {3656, "Ext-M"},
    {3657, "Ext-S"},
    {3658, "Ext-P"},
    {3659, "File"},
    {3660, "Ext-A"},
    {3661, "Ext-D"},
    {3662, "Ext-X"},
    {3663, "Int-P"},
    {3664, "Int-PD"},
    {3665, "Ext-PD"},
    {3666, "Ext-AD"},
    {3667, "Pixfold"},
    {3668, "AutoDMA"},
    {3669, "API Log"},
    {3670, "Board"},
    {3671, "Trig J"},
    {3672, "Trig K"},
    {3673, "Signal out of range"},
    {3674, "Uncalibrated signal"},
    {3675, "Filter Active"},
    {3900, "The desktop's mail tool xdg-email was not found. Install the package xdg-utils to send mail."},
    {3901, "An internal error occurred in KorvelDSO:\n%s\n\nThe program will close. Please send the log file "
           "KorvelDSO.log (in the KorvelTech folder of your documents) to KorvelTech support."},
    {57311, "Corrupted calibration data on board serial number %s.\nPlease contact KorvelTech support and "
            "quote this serial number."},
};

constexpr bool StrictlySorted()
{
    for (std::size_t i = 1; i < std::size(kEnglish); ++i)
        if (kEnglish[i - 1].id >= kEnglish[i].id)
            return false;
    return true;
}
static_assert(StrictlySorted(), "English string table must be sorted by id without duplicates");

struct Table
{
    std::vector<ResourceString> entries; // sorted by id, unique
};

// Installed tables are never freed: a lookup on another thread may still be reading one.
std::mutex g_installLock;
std::vector<std::unique_ptr<Table>> g_installed;
std::atomic<const Table*> g_current{nullptr};

const char* Find(std::span<const ResourceString> entries, std::uint32_t id)
{
    const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                     [](const ResourceString& e, std::uint32_t v) { return e.id < v; });
    return it != entries.end() && it->id == id ? it->text : nullptr;
}

} // namespace

std::span<const ResourceString> EnglishStringTable()
{
    return kEnglish;
}

const char* FindResourceString(std::uint32_t id)
{
    const Table* table = g_current.load(std::memory_order_acquire);
    return table ? Find(table->entries, id) : Find(kEnglish, id);
}

void SetResourceStringTable(const ResourceString* table, std::size_t count)
{
    if (!table) {
        g_current.store(nullptr, std::memory_order_release);
        return;
    }
    auto copy = std::make_unique<Table>();
    copy->entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].text)
            copy->entries.push_back(table[i]);
    std::stable_sort(copy->entries.begin(), copy->entries.end(),
                     [](const ResourceString& a, const ResourceString& b) { return a.id < b.id; });
    copy->entries.erase(
        std::unique(copy->entries.begin(), copy->entries.end(),
                    [](const ResourceString& a, const ResourceString& b) { return a.id == b.id; }),
        copy->entries.end());
    const std::lock_guard lock(g_installLock);
    g_current.store(copy.get(), std::memory_order_release);
    g_installed.push_back(std::move(copy));
}
