#pragma once

#include <functional>
#include <memory>
#include <vector>

// The window coefficients and dB reference powers that spectrum objects of equal settings share:
// each made once (a spectrum object readies those of its full-length transform when it is set up),
// so that the first spectrum of a record costs what the next ones do. The last few of each are
// kept. Any thread.
class CSpectrumTables
{
public:
    using Window = std::shared_ptr<const std::vector<double>>;

    struct ReferenceKey
    {
        int WindowId;
        int Count; // samples of the reference sine
        int Length; // transform length
        int Bits;
        bool OldCalibration;
        bool operator==(const ReferenceKey&) const = default;
    };

    // The coefficients of window id (CFFT's window ids 1 .. 5) over n points, made on first use;
    // nullptr for another id or when out of memory.
    static Window GetWindow(int windowId, int n);
    // The largest bin power of the reference sine of key: compute() on first use, kept after.
    static double GetReference(const ReferenceKey& key, const std::function<double()>& compute);
};
