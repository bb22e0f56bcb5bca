/*
 * Keeps two process-wide caches, window tables and reference powers, as short vectors ordered from
 * least to most recently used. A lookup scans its vector under that cache's own mutex, and both
 * hits and new entries go through Touch, which maintains the order and the size limit. Windows are
 * built while the lock is held, reference powers outside it.
 */
#include "dsp/SpectrumTables.h"

#include "dsp/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// A window of 1 M points is 8 MB: a few settings' worth is kept.
constexpr std::size_t kKeptWindows = 4;
constexpr std::size_t kKeptReferences = 16;

// The table is shared, so dropping an entry doesn't invalidate it for a caller that still holds
// the pointer.
struct WindowEntry
{
    int Id;
    int Length;
    CSpectrumTables::Window Table;
};

struct ReferenceEntry
{
    CSpectrumTables::ReferenceKey Key;
    double Power;
};

std::mutex g_windowMutex;
std::vector<WindowEntry> g_windows; // most recently used last
std::mutex g_referenceMutex;
std::vector<ReferenceEntry> g_references;

// Moves entry i to the back (most recently used) and drops the oldest beyond limit.
template <class T> void Touch(std::vector<T>& entries, std::size_t i, std::size_t limit)
{
    // Rotating [A, B, C] at i = 0 gives [B, C, A]. Each call follows at most one insertion, so
    // erasing a single entry restores the limit. The caller must hold the mutex of the vector.
    std::rotate(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(i) + 1, entries.end());
    if (entries.size() > limit) {
        entries.erase(entries.begin());
    }
}

std::vector<double> MakeWindow(int windowId, int n)
{
    std::vector<double> w(static_cast<std::size_t>(n));
    // Dividing by n - 1 makes the window symmetric, with both end points included; a single point
    // uses 1 to avoid 0 / 0.
    const double d = n > 1 ? double(n - 1) : 1.0;
    switch (windowId) {
    case CFFT::WindowHanning:
        for (int i = 0; i < n; ++i) {
            w[i] = 0.5 * (1 - std::cos(kTwoPi * i / d));
        }
        break;
    case CFFT::WindowHamming:
        for (int i = 0; i < n; ++i) {
            w[i] = 0.54 - 0.46 * std::cos(kTwoPi * i / d);
        }
        break;
    case CFFT::WindowBlackman:
        for (int i = 0; i < n; ++i) {
            w[i] = 0.42323 - 0.49755 * std::cos(kTwoPi * i / d) + 0.07922 * std::cos(2 * kTwoPi * i / d);
        }
        break;
    case CFFT::WindowBlackmanHarris:
        for (int i = 0; i < n; ++i) {
            w[i] = 0.35875 - 0.48829 * std::cos(kTwoPi * i / d) + 0.14128 * std::cos(2 * kTwoPi * i / d) -
                   0.01168 * std::cos(3 * kTwoPi * i / d);
        }
        break;
    case CFFT::WindowBartlett:
        for (int i = 0; i < n; ++i) {
            // For n = 5 this gives 0, 0.5, 1, 0.5, 0.
            w[i] = i < n / 2 ? 2 * i / d : 2 - 2 * i / d;
        }
        break;
    default:
        break;
    }
    return w;
}

} // namespace

CSpectrumTables::Window CSpectrumTables::GetWindow(int windowId, int n)
{
    if (windowId < CFFT::WindowHanning || windowId > CFFT::WindowBartlett || n < 1) {
        return nullptr;
    }
    // Held while the table is built too, so threads asking for the same new window wait and then
    // share one table.
    std::lock_guard lock(g_windowMutex);
    for (std::size_t i = 0; i < g_windows.size(); ++i) {
        if (g_windows[i].Id == windowId && g_windows[i].Length == n) {
            // Copied before Touch, which moves the entry away from index i.
            Window table = g_windows[i].Table;
            Touch(g_windows, i, kKeptWindows);
            return table;
        }
    }
    try {
        Window table = std::make_shared<const std::vector<double>>(MakeWindow(windowId, n));
        g_windows.push_back({windowId, n, table});
        Touch(g_windows, g_windows.size() - 1, kKeptWindows);
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// compute runs with no lock held here, so it may itself call GetWindow or GetReference without
// deadlock. If it throws, nothing is stored.
double CSpectrumTables::GetReference(const ReferenceKey& key, const std::function<double()>& compute)
{
    {
        std::lock_guard lock(g_referenceMutex);
        for (std::size_t i = 0; i < g_references.size(); ++i) {
            if (g_references[i].Key == key) {
                const double power = g_references[i].Power;
                Touch(g_references, i, kKeptReferences);
                return power;
            }
        }
    }
    // Computed outside the lock: two objects meeting a new key at once compute the same value.
    const double power = compute();
    std::lock_guard lock(g_referenceMutex);
    // The key isn't looked up again, so racing threads can leave two entries for it, and a lookup
    // takes the first it meets.
    g_references.push_back({key, power});
    Touch(g_references, g_references.size() - 1, kKeptReferences);
    return power;
}
