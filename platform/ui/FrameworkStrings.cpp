/*
 * Holds the framework's built-in English texts as a constant table of ids and strings and hands it
 * out as a span.
 */
#include "platform/ui/FrameworkStrings.h"

namespace platform {

namespace {

// %1 and %2 are filled in later: with 1 and 10 the range text ends "between 1 and 10." An
// ampersand marks the access key.
const KorvelResString kFrameworkStrings[] = {
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_REAL_RANGE, "Please enter a number between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_RADIO_BUTTON, "Please select a button."},
    {AFX_IDP_PARSE_BYTE, "Please enter an integer between 0 and 255."},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
    {AFX_IDS_INVALID_ARGUMENT, "An invalid argument was encountered."},
    {IDS_SHEET_OK, "OK"},
    {IDS_SHEET_CANCEL, "Cancel"},
    {IDS_SHEET_APPLY, "&Apply"},
    {IDS_SHEET_BACK, "< &Back"},
    {IDS_SHEET_NEXT, "&Next >"},
    {IDS_SHEET_FINISH, "Finish"},
    {IDS_SHEET_HELP, "&Help"},
    {IDS_FILE_NOT_FOUND, "%1\nFile not found.\nCheck the file name and try again."},
};

} // namespace

std::span<const KorvelResString> FrameworkStrings()
{
    // The span points into the static table, so it stays valid and nobody frees it.
    return kFrameworkStrings;
}

} // namespace platform
