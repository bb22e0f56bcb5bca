/*
 * Keeps one unowned host pointer; release and acquire ordering let readers see a fully built host.
 */
#include "dsp/IAnalysisHost.h"

#include <atomic>

namespace {
std::atomic<IAnalysisHost*> g_host{nullptr};
}

void SetAnalysisHost(IAnalysisHost* host)
{
    g_host.store(host, std::memory_order_release);
}

IAnalysisHost* GetAnalysisHost()
{
    return g_host.load(std::memory_order_acquire);
}
