/*
 * Setter and getter copy the whole struct under one mutex, so no reader sees mixed terms.
 */
#include "sim/SimErrorTerms.h"

#include <mutex>

namespace {

std::mutex g_lock;
CSimErrorTerms g_terms;

} // namespace

void SetSimErrorTerms(const CSimErrorTerms& terms)
{
    std::lock_guard lock(g_lock);
    g_terms = terms;
}

CSimErrorTerms GetSimErrorTerms()
{
    std::lock_guard lock(g_lock);
    return g_terms;
}
