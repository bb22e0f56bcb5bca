/*
 * Turns a driver return code into its symbolic name by walking a constant table from the top until
 * the code matches or the nameless last row is reached. Nothing is written, so concurrent calls
 * need no lock. The names are string literals that last for the whole program, and a caller must
 * not free them. The code is searched for, not used as an index, because the numbering has gaps:
 * 586 is followed by 589.
 */
#include "board/DriverCodeNames.h"

namespace {

// One table row. A null name marks the end of the table, so a row without a text in the middle
// would hide every row after it.
struct CodeName
{
    std::uint32_t code;
    const char* name;
};

// Ascending; the sentinel row ends the walk and its text is never returned.
constexpr CodeName kCodeNames[] = {
    {512, "ApiSuccess"},
    {513, "ApiFailed"},
    {514, "ApiAccessDenied"},
    {515, "ApiDmaChannelUnavailable"},
    {516, "ApiDmaChannelInvalid"},
    {517, "ApiDmaChannelTypeError"},
    {518, "ApiDmaInProgress"},
    {519, "ApiDmaDone"},
    {520, "ApiDmaPaused"},
    {521, "ApiDmaNotPaused"},
    {522, "ApiDmaCommandInvalid"},
    {523, "ApiDmaManReady"},
    {524, "ApiDmaManNotReady"},
    {525, "ApiDmaInvalidChannelPriority"},
    {526, "ApiDmaManCorrupted"},
    {527, "ApiDmaInvalidElementIndex"},
    {528, "ApiDmaNoMoreElements"},
    {529, "ApiDmaSglInvalid"},
    {530, "ApiDmaSglQueueFull"},
    {531, "ApiNullParam"},
    {532, "ApiInvalidBusIndex"},
    {533, "ApiUnsupportedFunction"},
    {534, "ApiInvalidPciSpace"},
    {535, "ApiInvalidIopSpace"},
    {536, "ApiInvalidSize"},
    {537, "ApiInvalidAddress"},
    {538, "ApiInvalidAccessType"},
    {539, "ApiInvalidIndex"},
    {540, "ApiMuNotReady"},
    {541, "ApiMuFifoEmpty"},
    {542, "ApiMuFifoFull"},
    {543, "ApiInvalidRegister"},
    {544, "ApiDoorbellClearFailed"},
    {545, "ApiInvalidUserPin"},
    {546, "ApiInvalidUserState"},
    {547, "ApiEepromNotPresent"},
    {548, "ApiEepromTypeNotSupported"},
    {549, "ApiEepromBlank"},
    {550, "ApiConfigAccessFailed"},
    {551, "ApiInvalidDeviceInfo"},
    {552, "ApiNoActiveDriver"},
    {553, "ApiInsufficientResources"},
    {554, "ApiObjectAlreadyAllocated"},
    {555, "ApiAlreadyInitialized"},
    {556, "ApiNotInitialized"},
    {557, "ApiBadConfigRegEndianMode"},
    {558, "ApiInvalidPowerState"},
    {559, "ApiPowerDown"},
    {560, "ApiFlybyNotSupported"},
    {561, "ApiNotSupportThisChannel"},
    {562, "ApiNoAction"},
    {563, "ApiHSNotSupported"},
    {564, "ApiVPDNotSupported"},
    {565, "ApiVpdNotEnabled"},
    {566, "ApiNoMoreCap"},
    {567, "ApiInvalidOffset"},
    {568, "ApiBadPinDirection"},
    {569, "ApiPciTimeout"},
    {570, "ApiDmaChannelClosed"},
    {571, "ApiDmaChannelError"},
    {572, "ApiInvalidHandle"},
    {573, "ApiBufferNotReady"},
    {574, "ApiInvalidData"},
    {575, "ApiDoNothing"},
    {576, "ApiDmaSglBuildFailed"},
    {577, "ApiPMNotSupported"},
    {578, "ApiInvalidDriverVersion"},
    {579, "ApiWaitTimeout"},
    {580, "ApiWaitCanceled"},
    {581, "ApiBufferTooSmall"},
    {582, "ApiBufferOverflow"},
    {583, "ApiInvalidBuffer"},
    {584, "ApiInvalidRecordsPerBuffer"},
    {585, "ApiDmaPending"},
    {586, "ApiLockAndProbePagesFailed"},
    {589, "ApiTransferComplete"},
    {590, "ApiPllNotLocked"},
    {591, "ApiNotSupportedInDualChannelMode"},
    {592, "ApiNotSupportedInQuadChannelMode"},
    {593, "ApiFileIoError"},
    {594, "ApiInvalidClockFrequency"},
    {595, "ApiInvalidSkipTable"},
    {596, "ApiInvalidDspModule"},
    {597, "ApiDESOnlySupportedInSingleChannelMode"},
    {598, "ApiInconsistentChannel"},
    {599, "ApiDspFiniteRecordsPerAcquisition"},
    {600, "ApiNotEnoughNptFooters"},
    {601, "ApiInvalidNptFooter"},
    {602, "ApiOCTIgnoreBadClockNotSupported"},
    {605, "ApiOCTNoTriggerDetected"},
    {606, "ApiOCTTriggerTooFast"},
    {607, "ApiNetworkError"},
    {608, "ApiFftSizeTooLarge"},
    {616, "ApiInvalidInputRange"},
    {629, nullptr},
};

} // namespace

// Linear search: 513 stops on the second row and gives "ApiFailed", while 587 has no row, runs on
// to the sentinel and gives null. Callers must test for null before using the result as text.
const char* DriverCodeName(std::uint32_t code)
{
    const CodeName* row = kCodeNames;
    // The name is tested before the code, so the walk stops at the sentinel whatever is asked for
    // and never leaves the array. Only equality is checked; of two rows with the same code the
    // first would win.
    while (row->name && row->code != code)
        ++row;
    // Serves both outcomes: the matching row's text, or the sentinel's null.
    return row->name;
}
