/*
 * Fetches the library's version text, checking for a loaded library first and turning exceptions
 * into nullopt.
 */
#include "board/DriverLibraryVersion.h"

#include "board/DriverApi.h"

#include <exception>

std::optional<std::string> DriverLibraryVersion()
{
    if (!theDriverApi.IsLoaded())
        return std::nullopt;
    try {
        return theDriverApi.GetApiVersion().text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
