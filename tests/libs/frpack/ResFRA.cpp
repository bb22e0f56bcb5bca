/*
 * Supplies French strings and dialog texts through two exported C functions; each returns a static
 * array and writes its length to count, which must not be null, and the arrays stay valid while
 * the library is loaded.
 */
#include "platform/ui/ResourcePack.h"

#include "resources/StringIds.h"

#include <iterator>

namespace {

const KorvelResString kStrings[] = {
    {0xF112, "Veuillez entrer un entier compris entre %1 et %2."},
    {sid::UnableToOpenMailClient, "Impossible d'ouvrir le client de messagerie"},
};

const KorvelResDialogText kDialogTexts[] = {
    {160, 0, "Configurer les préférences"},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const KorvelResString*
KorvelResourceStrings(std::size_t* count)
{
    *count = std::size(kStrings);
    return kStrings;
}

extern "C" __attribute__((visibility("default"))) const KorvelResDialogText*
KorvelResourceDialogTexts(std::size_t* count)
{
    *count = std::size(kDialogTexts);
    return kDialogTexts;
}
