/*
 * Checks typed text against the stored password, refusing at once when none is stored or the
 * lengths differ.
 */
#include "tools/diag/FactoryModePassword.h"

#include "platform/RegistryStore.h"

#include <string>

bool FactoryModePasswordMatches(std::string_view typed)
{
    const std::optional<std::string> stored = platform::RegistryStore().GetString(kFactoryModeKey, kFactoryModeValue);
    if (!stored || stored->empty() || stored->size() != typed.size())
        return false;
    // Every character compared, whatever the first difference.
    unsigned char difference = 0;
    // XOR leaves bits where characters differ and OR keeps them, so zero means equal.
    for (std::size_t i = 0; i < typed.size(); ++i)
        difference |= static_cast<unsigned char>((*stored)[i] ^ typed[i]);
    return difference == 0;
}
