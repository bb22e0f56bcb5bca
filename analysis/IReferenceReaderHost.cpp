/*
 * Keeps the one registered host pointer in an atomic, so setting and fetching it need no lock.
 */
#include "analysis/IReferenceReaderHost.h"

#include <atomic>

namespace {
std::atomic<IReferenceReaderHost*> g_host{nullptr};
}

void SetReferenceReaderHost(IReferenceReaderHost* host)
{
    g_host.store(host, std::memory_order_release);
}

IReferenceReaderHost* GetReferenceReaderHost()
{
    return g_host.load(std::memory_order_acquire);
}
