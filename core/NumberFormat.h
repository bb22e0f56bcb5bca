#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Texts of numbers for labels, log lines, reports and file names. All are locale-independent
// and may be called from any thread.

// "%s%.4lg %s%s": sign, the value scaled to a prefix G, M, K, none, m, µ (U+00B5), n or p,
// a blank, the prefix and the unit ("2 mV", "1.5 MS/s"). "+" only when asked and the value
// is positive; a magnitude of 1e-12 or less, and NaN, read "0". At most 31 characters.
std::string FormatSiValue(double value, std::string_view unit, bool plusSign = false);
// The same into the caller's buffer of length bytes (NUL included), cut at a character
// boundary. Returns the bytes written without the NUL. Allocates nothing.
std::size_t FormatSiValueBuf(char* buffer, std::size_t length, double value, std::string_view unit,
                             bool plusSign = false);

// "{:.{}f}{}": value scaled by thousands to one of y z a f p n u m (none) k M G T P E Z Y and
// printed with precision decimals, the prefix directly after ("1.23m"); outside 1e-24..1e27,
// and for zero, negative and NaN values, the raw value without prefix.
std::string FormatSiPrefixed(double value, int precision);

// Volts by decade: "150 V", "12.5 V", "1.25 V", "250 mV", ..., "1.25 μV" (U+03BC); values
// below 1 µV, negative ones and NaN as "{}" without unit.
std::string FormatVoltage(double volts);
// The waveform display's name for the same text.
std::string VoltageText(double volts);

// Bytes: up to 1024 as the number, then "%.4g K", "%.4g M", "%.4g G", "%.4g T" (1 MiB reads
// "1024 K"); negative counts as the number.
std::string FormatByteCount(std::int64_t count);

// Below 60 s FormatSiValue with "s"; else whole seconds as "%d:%02d:%02d" (hours unbounded).
std::string FormatDuration(double seconds);

// Local time as "%d.%02d.%02d_%02d.%02d.%02d" (year first), ".%03d" milliseconds when asked;
// part of the names of capture, export, report and benchmark files.
std::string FileTimestampText(bool withMilliseconds);
std::string FileTimestampText(bool withMilliseconds, std::chrono::system_clock::time_point when);
