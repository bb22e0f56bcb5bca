/*
 * Keeps the English texts in a table compiled into the program and answers lookups by id from
 * whichever table is in force. FindResourceString reads one atomic pointer: null selects the
 * English array, anything else a table that SetResourceStringTable built from a language library's
 * entries. Both kinds go through the same binary search, so both must be sorted by id without
 * duplicates; the compiler proves this for the English array, and the installer establishes it for
 * a library's by filtering, sorting and dropping repeats before publishing. Lookups take no lock.
 * Texts come back as stored, placeholders such as %d unfilled.
 */
#include "resources/StringTable.h"

#include "resources/StringIds.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Sorted by id; the lookup depends on it (checked below).
constexpr ResourceString kEnglish[] = {
    {sid::ConfigureChannel, "Configure Ch %d"},
    {sid::CanvasFontHeight, "13"},
    {sid::DecreaseMathVolts, "Decrease Math volts per vertical division"},
    {sid::DecreaseChannelVolts, "Decrease Ch %d volts per vertical division"},
    {sid::DecreaseTimePerDivision, "Decrease time per horizontal divison"},
    {sid::DecreaseReferenceVolts, "Decrease reference volts per division"},
    {sid::CouplingGround, "GND"},
    {sid::IncreaseMathVolts, "Increase Math volts per vertical division"},
    {sid::IncreaseChannelVolts, "Increase Ch %d volts per vertical division"},
    {sid::IncreaseTimePerDivision, "Increase time per horizontal division"},
    {sid::IncreaseReferenceVolts, "Increase reference volts per division"},
    {sid::SelectMathVolts, "Select Math volts per vertical division"},
    {sid::SelectChannelVolts, "Select Ch %d display scale in volts per vertical division"},
    {sid::SelectTimePerDivision, "Select horizontal scale in time per horizontal division"},
    {sid::BrowseFirstRecord, "Display first record of current acquisition"},
    {sid::BrowsePreviousRecord, "Display previous record of current acquisition"},
    {sid::BrowseNextRecord, "Display next record of current acquisition"},
    {sid::BrowseLastRecord, "Display last record of current acquisition"},
    {sid::BrowseRecord, "Enter record from current acquisition to diplay"},
    {sid::BrowseRecordSpin, "Press to display previous or next record from current acquisition"},
    {sid::BrowseDelay, "Enter time to display each record in milliseconds"},
    {sid::BrowseDelaySpin, "Press to increase or decrease delay"},
    {sid::BrowseRepeat, "Press check to repeat scan until stop button pressed"},
    {sid::BrowseReverse, "Scan backward through records and acquisitions"},
    {sid::BrowseForward, "Scan forward through records and acquisitions"},
    {sid::BrowseStop, "Stop animation"},
    {sid::BrowseAcquisition, "Enter acquisition from file to display "},
    {sid::BrowseAcquisitionSpin, "Press to select next or previous acquisition in file"},
    {sid::BrowseAcquisitionCount, "Number of acquisitions in file"},
    {sid::BrowseFirstAcquisition, "Display first acquisition in file"},
    {sid::BrowsePreviousAcquisition, "Display previous acquisition in file"},
    {sid::BrowseNextAcquisition, "Display next acquisition in file"},
    {sid::BrowseLastAcquisition, "Display last acquisition in file"},
    {sid::DriverNotLoaded, "KVXApi.DLL not loaded"},
    {sid::BoardNameLabel, "Board %d : %s"},
    {sid::ChannelLabel, "Ch %d"},
    {sid::ConfigureMathChannel, "Configure Math %c"},
    {sid::ConfigureReferenceChannel, "Configure Reference %c"},
    {sid::Copyright, "Copyright (c) KorvelTech. All rights reserved."},
    {sid::CouplingAc, "AC"},
    {sid::CouplingDc, "DC"},
    {sid::HideHorizontalCursors, "Hide &Horizontal\tShift+H"},
    {sid::ShowHorizontalCursors, "Show &Horizontal\tShift+H"},
    {sid::CompanyName, "KorvelTech"},
    {sid::DisplayAccumulate, "Accumulate"},
    {sid::DisplaySample, "Sample"},
    {sid::AcquireStoppedErrors, "Acquire stopped because of the following error(s):\n"},
    {sid::ReadBoardDataFailed, "Read board data failed"},
    {sid::ForceTriggerFailed, "Force trigger failed"},
    {sid::DriversNotFound, "KorvelTech drivers were not found."},
    {sid::OpenFileFailed, "Open file %s failed"},
    {sid::OpenBrowserFailed, "Open web browser failed."},
    {sid::UnableToLoadReference, "Unable to load file as reference:\n%s"},
    {sid::SelectAFile, "Please select a file."},
    {sid::ReferenceFileNotFound, "File not found.\n%s"},
    {sid::SaveFileFailed, "Save file %s failed.\n%s"},
    {sid::SaveSettingsFailed, "Error saving settings to %s -- %d"},
    {sid::StartAcquisitionFailed, "Failed to start acquisition"},
    {sid::StopAcquisitionFailed, "Failed to stop acquisition"},
    {sid::ClockExternal, "External"},
    {sid::EdgeFalling, "Falling"},
    {sid::WindowBartlett, "Bartlett"},
    {sid::WindowBlackman, "Blackman"},
    {sid::WindowBlackmanHarris, "Blackman-Harris"},
    {sid::WindowHamming, "Hamming"},
    {sid::WindowHanning, "Hanning"},
    {sid::WindowNone, "None"},
    {sid::SettingsFileFilter, "Korvel Configuration Files (*.ini)|*.ini|All Files|*|"},
    {sid::GridCrossHairs, "Cross hairs"},
    {sid::GridDotted, "Grid dotted"},
    {sid::GridFull, "Full"},
    {sid::GridSolid, "Grid solid"},
    {sid::HistogramFallTime, "Fall time"},
    {sid::HistogramFallingToFalling, "Falling edge to falling edge"},
    {sid::HistogramFallingToRising, "Falling edge to rising edge"},
    {sid::HistogramRiseTime, "Rise time"},
    {sid::HistogramEdgeToEdge, "Edge to edge"},
    {sid::HistogramRisingToFalling, "Rising edge to falling edge"},
    {sid::HistogramRisingToRising, "Rising edge to rising edge"},
    {sid::ClockInternal, "Internal"},
    {sid::LanguageEnglish, "English"},
    {sid::MathSum, "X + Y"},
    {sid::MathLabel, "Math %c"},
    {sid::MathHistogram, "HIST X"},
    {sid::MathProduct, "X * Y"},
    {sid::MathDifference, "X - Y"},
    {sid::OpenLogFileFailed, "Open log file failed."},
    {sid::NoBoardsFound, "No boards found.\nPress OK to exit program."},
    {sid::NoBoardsInSystem, "No boards found in system Id %d.\nTry system Id 1?"},
    {sid::StartSimulator, "No KorvelTech boards detected.\nStart simulator?"},
    {sid::NoMasterBoard, "Unable to detect master board.\nPress OK to exit program."},
    {sid::NoMasterBoardTrySystemOne, "Failed to detect a master board in system Id %d.\nTry system Id 1?"},
    {sid::NoMasterBoardStartSimulator, "Failed to detect a master board in system Id %d.\nStart simulator?"},
    {sid::SavedFile, "Saved %s"},
    {sid::SavedSettings, "Saved settings to %s"},
    {sid::OpenSystemFailed, "Failed to open board system Id %d.\nPress OK to exit program."},
    {sid::OpenBoardTrySystemOne, "Failed to open system Id %d board Id %d.\nTry system Id 1?"},
    {sid::OpenBoardStartSimulator, "Failed to open system Id %d board Id %d.\nStart simulator?"},
    {sid::OutOfMemoryExit, "Out of memory! Press OK to exit."},
    {sid::InvalidRecordNumber, "Invalid record number.\nPlease enter a value between 1 and %d"},
    {sid::ReferenceLabel, "Reference %c"},
    {sid::EdgeRising, "Rising"},
    {sid::LoadRecent, "Load &Recent"},
    {sid::TraceLines, "Lines"},
    {sid::TracePoints, "Points"},
    {sid::SystemLabel, "System %d"},
    {sid::UnreadableSettingsKept, "The settings file %s could not be read.\nIt was kept as %s; the program "
                                  "starts with default settings."},
    {sid::UnreadableSettingsNotKept, "The settings file %s could not be read, and no copy of it could be "
                                     "made.\nThe program starts with default settings and will not save "
                                     "them over that file at exit."},
    {sid::TipInputScale, "Input Ch %d: Scale = %s / Div; Input range = %s"},
    {sid::PluginLabel, "Plugin"},
    {sid::TriggerSourceDisabled, "Disabled"},
    {sid::TriggerSourceExternal, "External"},
    {sid::TriggerJAndK, "J AND K"},
    {sid::TriggerJAndNotK, "J AND NOT K"},
    {sid::TriggerJOnly, "J Only"},
    {sid::TriggerJOrK, "J OR K"},
    {sid::TriggerJXorK, "J XOR K"},
    {sid::TriggerKOnly, "K Only"},
    {sid::TriggerModeAutomatic, "Automatic"},
    {sid::TriggerModeNormal, "Normal"},
    {sid::TriggerModeSingle, "Single"},
    {sid::TriggerNotJAndK, "NOT J AND K"},
    {sid::ConfigureBoardTrigger, "Configure Board %c Trigger"},
    {sid::ConfigureTrigger, "Configure Trigger"},
    {sid::UnknownSystem, "Unknown %d:%d"},
    {sid::ChannelName, "Ch %d"},
    {sid::UseBoardInsteadOfSimulator,
     "The board simulator is enabled but  at least one \nKorvelTech digitizer board was "
     "detected.\n\nDo you want acquire data "
     "from your digitizer board?"},
    {sid::SaveAsReferenceMenu, "Save as reference"},
    {sid::ReduceSamplesPerAcquisition,
     "Please reduce the samples per record value or record per acquisition value\nso that the total number "
     "of samples per acqusition is less than %u."},
    {sid::ReferenceShortLabel, "Ref %c"},
    {sid::InputChannelLabel, "Input Ch %d"},
    {sid::ChooseExportFolder, "Choose destination folder for exported files"},
    {sid::ExportKorvelText, "Korvel Text Records (*.txt)"},
    {sid::ExportKorvelBinary, "Korvel Binary Records (*.bin)"},
    {sid::ExportFlexProVolts, "FlexPro Records in Volts (*.fpf)"},
    {sid::ExportScreenCapture, "Screen Capture (*.bmp)"},
    {sid::ExportFlexProSamples, "FlexPro Records in Samples (*.fpf)"},
    {sid::EnterFileName, "Please enter a file name"},
    {sid::ReplaceExistingFile, "%s already exists.\nDo you want to replace it?"},
    {sid::AllFilesFilter, "All Files (*.*)"},
    {sid::FlexProRecords, "FlexPro Records (*.fpf)"},
    {sid::NoRecordsToSave, "No records to save"},
    {sid::SavingRecords, "Saving records..."},
    {sid::SavingFile, "Saving %s..."},
    {sid::CancelButton, " Cancel "},
    {sid::DialdeckTextRecords, "Dialdeck Text Records (*.txt; *.csv; *.bin)"},
    {sid::UnitSeconds, "sec"},
    {sid::UnitSamples, "samples"},
    {sid::PrinterNoBitmaps, "Printer is not able to print bitmaps"},
    {sid::UnableToPrint, "Unable to print\n%s"},
    {sid::ConfirmExternalClock, "The board will sample on the signal of its external clock input. Make sure "
                                "that a clock is connected.\n\nUse the external clock?"},
    {sid::LanguageJapanese, "Japanese"},
    {sid::LanguageSimplifiedChinese, "Simplified Chinese"},
    {sid::LanguageTraditionalChinese, "Traditional Chinese"},
    {sid::LanguageGerman, "Deutsch"},
    {sid::MeterMinimum, "Minimum"},
    {sid::MeterMaximum, "Maximum"},
    {sid::MeterAverage, "Average"},
    {sid::EnterIntegerDivisibleBy,
     "Please enter an integer between %1!d! and %2!d! that is evenly divisible by %3!d!."},
    {sid::EnterIntegerBetween, "Please enter an integer between %d and %d"},
    {sid::StreamToDisk, "Stream To Disk"},
    {sid::UnableToOpenMailClient, "Unable to open mail client"},
    {sid::UnableToSendMail, "Unable to send mail"},
    {sid::AttachFilesPrompt,
     "Do you want to attach KorvelDSO's configuration and log files to this email?\n\nThese files may help "
     "KorvelTech diagnose a problem with this software.\nNote that these files contain no personal "
     "information."},
    {sid::MeterRms, "RMS"},
    {sid::ApplyChannelChanges, "Apply changes to Ch %d configuration?"},
    {sid::ApplyMathChanges, "Apply changes to Math %c configuration?"},
    {sid::ApplyReferenceChanges, "Apply changes to Ref %c configuration?"},
    {sid::ExportTextVolts, "Text Records in Volts (*.txt)"},
    {sid::ExportTextSamples, "Text Records in Samples (*.txt)"},
    {sid::ExportBinarySamples, "Binary Records in Samples (*.bin)"},
    {sid::AcquireModeSample, "Sample"},
    {sid::AcquireModeAverage, "Average"},
    // clang-format off
    {sid::FontsMissing, "The fonts required to display text in the selected langauge do not appear to be installed.\nAre you sure that you want to select this language?"},
    // clang-format on
    {sid::BandwidthFull, "Full"},
    {sid::Bandwidth20MHz, "20 MHz"},
    {sid::ApplyBoardTriggerChanges, "Apply changes to Board %d trigger configuration?"},
    {sid::ExportAcquisitionFile, "Korvel Binary Acquisition File (*.kvb)"},
    {sid::FftReferenceFullScale, "Full scale (dBFS)"},
    {sid::FftReferenceMaximumSignal, "Maximum signal (dBc)"},
    {sid::ViewOscilloscope, "Oscilloscope"},
    {sid::ViewSpectrumAnalyzer, "Spectrum Analyzer"},
    {sid::ViewVoltmeter, "Voltmeter"},
    {sid::ExtClockFast, "Fast"},
    {sid::ExtClockMedium, "Medium"},
    {sid::ExtClockSlow, "Slow"},
    {sid::ExtClockFastAc, "Fast AC"},
    {sid::ExtClockFastDc, "Fast DC"},
    {sid::ExtClock10MHzPll, "10 MHz PLL"},
    {sid::EnterFrequencyBetween, "Please enter a frequency between %g and %g MHz."},
    {sid::TraceLinesWithMarkers, "Lines with markers"},
    {sid::ConfigureView, "Configure View"},
    {sid::DecreaseFrequencyPerDivision, "Decrease frequency per horizontal divison"},
    {sid::IncreaseFrequencyPerDivision, "Increase frequency per horizontal division"},
    {sid::SelectFrequencyPerDivision, "Select frequency per horizontal division"},
    {sid::DecreaseChannelDb, "Decrease Ch %d dB per vertical division"},
    {sid::IncreaseChannelDb, "Increase Ch %d dB per vertical division"},
    {sid::SelectChannelDb, "Select Ch %d dB per vertical division"},
    {sid::DecreaseMathDb, "Decrease Math dB per vertical division"},
    {sid::IncreaseMathDb, "Increase Math dB per vertical division"},
    {sid::SelectMathDb, "Select Math dB per vertical division"},
    {sid::DecreaseReferenceDb, "Decrease reference dB per vertical division"},
    {sid::IncreaseReferenceDb, "Increase reference dB per vertical division"},
    {sid::TipSpectrumHorizontalScale, "Horizontal Scale (Freq / Div)"},
    {sid::TipSpectrumReferenceScale, "Reference %c Vertical Scale (dB / Div)"},
    {sid::TipSpectrumMathScale, "Math %c Vertical Scale (dB / Div)"},
    {sid::SweepUp, "Up"},
    {sid::SweepDown, "Down"},
    {sid::SweepUpAndDown, "Up and down"},
    {sid::SweepDownAndUp, "Down and up"},
    {sid::WaveformSine, "Sine"},
    {sid::WaveformSquare, "Square"},
    {sid::WaveformRamp, "Ramp"},
    {sid::EnterValueBetween, "Please enter a value between %s and %s."},
    {sid::WaveformTriangle, "Triangle"},
    {sid::ModulationFrequency, "Frequency"},
    {sid::ModulationAmplitude, "Amplitude"},
    {sid::ModulationPeriod, "Period"},
    {sid::TraceWideLines, "Wide lines"},
    {sid::TraceExtraWideLines, "Extra-wide lines"},
    {sid::ExportMatlabVolts, "MATLAB Arrays in Volts (*.mat)"},
    {sid::ExportMatlabSamples, "MATLAB Arrays in Samples (*.mat)"},
    {sid::RecordColumnName, "Name"},
    {sid::RecordColumnSize, "Size"},
    {sid::RecordColumnType, "Type"},
    {sid::ExportedTransfers, "Exported %1!d! of %2!d! transfers"},
    {sid::ExportBinaryVolts, "Binary Records in Volts (*.bin)"},
    {sid::InvalidDirectory, "Invalid directory"},
    {sid::CreateDirectoryPrompt, "The directory '%s' does not exist.\nDo you want to create it?"},
    {sid::CreateDirectoryFailed, "Error creating directory '%s'.\n%s"},
    {sid::NotADirectory, "'%s' is not a directory"},
    {sid::DirectoryReadOnly, "The directory '%s' is read-only"},
    {sid::SamplesPlusHeaderDivisible, "The number of samples per record plus %1!d! \nmust be evenly "
                                      "divisible by %2!d!.\n\nTry %3!u! or %4!u!."},
    {sid::BufferOverflow,
     "Buffer Overflow Occurred.\n\nThe rate at which you are acquiring may be greater than the rate\n"
     "that your computer's bus or storage system can handle."},
    {sid::TraceMarkers, "Markers"},
    {sid::Initializing, "Initializing ..."},
    {sid::ApplyBoardAuxChanges, "Apply changes to Board %d Auxiliary I/O configuration?"},
    {sid::ConfigureBoardAux, "Configure Board %c Auxiliary I/O"},
    {sid::EnterUnsignedBetween, "Please enter an integer between %u and %u"},
    {sid::EnterIntegerDivisibleTry, "Please enter an integer between %1!u! and %2!u! \nthat is evenly "
                                    "divisible by %3!u!.\n\nTry %4!u! or %5!u!."},
    {sid::UnsupportedDecimation, "Unsupported decimation value %u."},
    {sid::RemoteSupportFailed, "Unable to launch remote support."},
    {sid::TriggerIoInput, "Input"},
    {sid::TriggerIoOutput, "Output"},
    {sid::FilterGainAxis, "Gain (dB)"},
    // clang-format off
    {sid::InsufficientTempSpace, "Unable to open system Id %1!d!.\n\nInsufficient free space on drive %2!s! for temporary files. \nAt least %3!s!B is needed.\n\n"},
    // clang-format on
    {sid::OpenSimulatorPrompt, "Open simulator?"},
    {sid::TrySystemPrompt, "Try system Id %d?"},
    {sid::SelectTempVolumePrompt, "Select another volume for temporary files?"},
    {sid::SelectTempFolder, "Select directory for temporary files."},
    {sid::UnitInch, "inch"},
    {sid::UnitCm, "cm"},
    {sid::UnitMm, "mm"},
    {sid::LanguageKorean, "Korean"},
    {sid::MathLsb, "LSB %d"},
    {sid::ThreeChannelAutoDmaUnsupported,
     "Three channel AutoDMA is not supported.\nPlease enable 1, 2 or 4 channels."},
    {sid::PllRateUnavailable,
     "Unable to generate a %1!u! MHz sample clock\nfrom a 10 MHz reference.\n\nTry %2!u! or %3!u! MHz."},
    {sid::DataVerification, "&Data verification ..."},
    {sid::OutOfMemory, "Out of memory!"},
    {sid::ExtClock10MHzPxi, "10 MHz PXI"},
    {sid::TriggerSourcePxiStar, "PXI Star"},
    {sid::FilterFrequencyAxis, "Frequency (%%Fs)"},
    {sid::ExportFilterCoefficients, "Export filter coefficients"},
    {sid::FilterOddLength, "Enter an odd filter length for selected filter type"},
    {sid::FilterFrequencyOrder, "Transition frequency 2 must be greater than transition frequency 1."},
    {sid::FilterKaiserNotInFpga, "Kaiser window not supported in FPGA mode"},
    {sid::BitmapFilesFilter, "Bitmap files (*.bmp)"},
    {sid::TextFilesFilter, "Text Files (*.txt)"},
    {sid::FilterFrequencyBelowNyquist,
     "Please enter a transition frequency from 0 to below 50 % of the sample rate (the Nyquist limit)."},
    {sid::ConfirmDualEdge, "Dual edge sampling uses one channel of each board; more channels are "
                           "enabled.\n\nEnable dual edge sampling?"},
    {sid::OneBytePerSample, "1 Byte per sample"},
    {sid::OneAndHalfBytesPerSample, "1.5 Bytes per sample"},
    {sid::ClearLogFilesPrompt, "Clear log files ?"},
    {sid::TriggerSourceChannel, "Channel %c"},
    {sid::LowPowerState, "The system is entering a low power state"},
    {sid::StartApiLogging, "Start logging calls made to KVXApi.DLL"},
    {sid::StopApiLogging, "Stop logging calls made to KVXApi.DLL"},
    {sid::ExportFftBinary, "Binary FFT data (*.bin)"},
    {sid::CpldOutOfDate,
     "The CPLD version on your KV129 board is out of date. This may cause higher than normal harmonic "
     "distortion and higher noise floor in the acquired data. Please contact KorvelTech to get a free CPLD "
     "update kit."},
    {sid::CpldDoNotShowAgain, "Do not show this dialog again."},
    {sid::TipChannelPosition, "Ch %d Position"},
    {sid::TipMathPosition, "Math %c Position"},
    {sid::TipReferencePosition, "Reference %c Position"},
    {sid::TipScrollLeft, "Scroll Horizontal Position Left"},
    {sid::TipScrollRight, "Scroll Horizontal Position Right"},
    {sid::TipHorizontalCursor, "Horizontal Cursor"},
    {sid::TriggerPosition, "Trigger Position"},
    {sid::TriggerDelay, "Trigger Delay"},
    {sid::TipExpansionPoint, "Expansion Point"},
    {sid::TipChannelCursor, "Channel %d Cursor"},
    {sid::TipMathCursor, "Math %c Cursor"},
    {sid::TipReferenceCursor, "Reference %c Cursor"},
    {sid::TipSampleRate, "Sample Rate"},
    {sid::TipTransfer, "Transfer method"},
    {sid::TipTimestamp, "Record Timestamp (sec)"},
    {sid::TipRecordCounter, "Record Displayed / Records In Acquisition"},
    {sid::TipNextRecord, "Display next record"},
    {sid::TipPreviousRecord, "Display previous record"},
    {sid::TipAcquireState, "Acquire State"},
    {sid::TipElapsed, "Time in current acquire state"},
    {sid::TipCursorReadout, "Horizontal Cursors Positions"},
    {sid::TipMathCursorReadout, "Math Horizontal cursors position"},
    {sid::TipChannelCursorReadout, "Ch %d Cursors Vertical Positions"},
    {sid::TipMathCursorReadouts, "Math %c Cursors Vertical Positions"},
    {sid::TipReferenceCursorReadouts, "Reference %c Cursors Vertical Positions"},
    {sid::TipChannelScale, "Ch %d Vertical Scale (Volts / Div)"},
    {sid::TipMathScale, "Math %c Vertical Scale (Volts / Div)"},
    {sid::TipReferenceScale, "Reference %c Vertical Scale (Volts / Div)"},
    {sid::TipMathHorizontalScale, "Math %c Horizontal Scale (Units / Div)"},
    {sid::TipScalePrevious, "Previous page of vertical scales"},
    {sid::TipScaleNext, "Next page of vertical scales"},
    {sid::TipHorizontalScale, "Horizontal Scale (Time / Div)"},
    {sid::TipPlugin, "Plugin State"},
    {sid::TipApiTrace, "Logging Api calls will slow down the system. Use for debugging only."},
    {sid::TipSamples, "Samples per record"},
    {sid::TipClockSource, "Sample clock source"},
    {sid::TipMeterReadout, "Ch %d minimum, maximum, average, and RMS volts"},
    {sid::StateStart, "Start"},
    {sid::StateConfig, "Config"},
    {sid::StateReady, "Ready"},
    {sid::StateTriggerWait, "Trigger?"},
    {sid::StateBusy, "Busy"},
    {sid::StateRead, "Read"},
    {sid::StateDisplayWait, "Display?"},
    {sid::StateDisplay, "Display"},
    {sid::StateError, "Error"},
    {sid::StateStopped, "Stopped"},
    {sid::StateWrite, "Write"},
    {sid::StateWriteWait, "Write?"},
    {sid::StatePause, "Pause"},
    {sid::ClockLabelInt, "Int"},
    {sid::ClockLabelExt, "Ext"},
    {sid::ClockLabelExtF, "Ext-F"},
    {sid::ClockLabelExtM, "Ext-M"},
    {sid::ClockLabelExtS, "Ext-S"},
    {sid::ClockLabelExtP, "Ext-P"},
    {sid::ClockLabelFile, "File"},
    {sid::ClockLabelExtA, "Ext-A"},
    {sid::ClockLabelExtD, "Ext-D"},
    {sid::ClockLabelExtX, "Ext-X"},
    {sid::ClockLabelIntP, "Int-P"},
    {sid::ClockLabelIntPd, "Int-PD"},
    {sid::ClockLabelExtPd, "Ext-PD"},
    {sid::ClockLabelExtAd, "Ext-AD"},
    {sid::PixfoldLabel, "Pixfold"},
    {sid::AutoDmaLabel, "AutoDMA"},
    {sid::ApiLogLabel, "API Log"},
    {sid::BoardLabel, "Board"},
    {sid::TrigJLabel, "Trig J"},
    {sid::TrigKLabel, "Trig K"},
    {sid::SignalOutOfRange, "Signal out of range"},
    {sid::UncalibratedSignal, "Uncalibrated signal"},
    {sid::FilterActive, "Filter Active"},
    {sid::MailToolMissing,
     "The desktop's mail tool xdg-email was not found. Install the package xdg-utils to send mail."},
    {sid::InternalError,
     "An internal error occurred in KorvelDSO:\n%s\n\nThe program will close. Please send the log file "
     "KorvelDSO.log (in the KorvelTech folder of your documents) to KorvelTech support."},
    {sid::SettingsLoadFailed,
     "The settings file %s could not be loaded. The settings in use are kept; see the log for the cause."},
    {sid::CorruptedCalibration,
     "Corrupted calibration data on board serial number %s.\nPlease contact KorvelTech support and "
     "quote this serial number."},
};

// Walks the array once, comparing each id with the one before it, and runs in the compiler through
// the static_assert below. It looks at numeric ids, not at names: a new row belongs where the
// value of its sid constant puts it, whatever the subject of the rows around it. Changing the
// value of a constant can therefore also require moving its row.
constexpr bool StrictlySorted()
{
    // Starts at 1 because row 0 has no predecessor; a table of one row passes without entering the
    // loop. The test is >= and not >, so equal neighbours fail too: ids 5, 7, 7 pass at i = 1 (5 <
    // 7) and fail at i = 2 (7 >= 7).
    for (std::size_t i = 1; i < std::size(kEnglish); ++i)
        if (kEnglish[i - 1].id >= kEnglish[i].id)
            return false;
    return true;
}
// A row added out of place or an id used twice stops the build here. Without this check the binary
// search could step past a misplaced row and report it as missing, and of two rows with one id it
// would return the first, so the second text would never show.
static_assert(StrictlySorted(), "English string table must be sorted by id without duplicates");

// An installed language table: the program's own array of rows, ordered for Find. A row holds an
// id and a pointer; the characters stay in the memory of whoever passed the table in. After
// SetResourceStringTable has published a Table, nothing here changes its rows, which is what lets
// lookups read it without a lock.
struct Table
{
    std::vector<ResourceString> entries; // sorted by id, unique
};

// Installed tables are never freed: a lookup on another thread may still be reading one.
std::mutex g_installLock;
// Owns the installed Tables and is guarded by g_installLock. It grows by one for every non-null
// install, even of the same library again, and returning to English removes nothing. Holding
// unique_ptr and not Table by value matters: when the vector grows it moves the pointers, while
// the Tables stay at the addresses that g_current and running lookups use.
std::vector<std::unique_ptr<Table>> g_installed;
// The table in force; null stands for kEnglish. The initial value is a constant, so lookups work
// before any installation, even those made while other static objects are still being constructed.
// It does not own what it points to: g_installed does.
std::atomic<const Table*> g_current{nullptr};

// Binary search shared by the built-in and the installed tables; both convert to a span, so no
// rows are copied. Precondition: entries are in ascending order of id. This is not checked here,
// and in an unsorted span an id that is present may be missed. Returns null when the id is absent
// and for an empty span. The result is the stored pointer itself, so it lives as long as the
// table's texts do.
const char* Find(std::span<const ResourceString> entries, std::uint32_t id)
{
    // Finds the first row whose id is not less than the one sought, halving the range at each
    // step. The comparison takes a row on the left and a bare number on the right, the argument
    // order lower_bound uses, so no dummy ResourceString has to be built. With ids 10, 20, 30, a
    // search for 20 stops at row 20, for 25 at row 30 and for 40 at end().
    const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                     [](const ResourceString& e, std::uint32_t v) { return e.id < v; });
    // lower_bound gives the place where the id would belong, not proof that it is there, hence
    // both tests. The end test has to come first, since end() must not be dereferenced: in the
    // example above 40 stops at it, 25 fails the id comparison (30 != 25), and only 20 yields a
    // text.
    return it != entries.end() && it->id == id ? it->text : nullptr;
}

} // namespace

// Hands out the built-in rows whatever table is in force; SetResourceStringTable does not affect
// it. The rows have static storage, so the span stays valid for the whole run.
std::span<const ResourceString> EnglishStringTable()
{
    return kEnglish;
}

// Chooses the table on each call, so two calls around an installation can answer from different
// languages. Null is possible even for ids the English table has, so callers have to handle it
// before using the text as a format. The pointer goes straight into the table's texts: a caller
// that keeps one from a language library still holds the old language's text after a switch, and
// depends on that library staying loaded.
const char* FindResourceString(std::uint32_t id)
{
    // One load into a local, used for both the test and the search. Reading g_current twice could
    // see a table the first time and null the second, if another thread returned to English in
    // between. The acquire pairs with the installer's release store: the rows were written before
    // that store, so they are complete when read here.
    const Table* table = g_current.load(std::memory_order_acquire);
    // There is no second search in kEnglish when an installed table lacks the id: Find's null goes
    // straight to the caller. If a language table holds ids 10 and 30 only, 20 gives null even if
    // the English table has it.
    return table ? Find(table->entries, id) : Find(kEnglish, id);
}

// Builds a private, sorted copy of the rows first and publishes it with a single pointer store, so
// lookups go on with the previous table during the work. count is the number of rows at table and
// must not exceed what is there; for a null table it is ignored. A non-null table with count 0 is
// not a return to English: it installs an empty table, and each lookup then gives null.
void SetResourceStringTable(const ResourceString* table, std::size_t count)
{
    // Null is the request for English, tested before table is read. This path only resets the
    // pointer: it builds nothing, takes no lock and leaves g_installed alone, so a lookup that has
    // already loaded the old table goes on reading it.
    if (!table) {
        g_current.store(nullptr, std::memory_order_release);
        return;
    }
    // Built on the heap because the Table must outlive this call and keep its address once
    // g_current points to it. Until the store below, copy is the only way to it, so the rows can
    // be filled and reordered without a lock.
    auto copy = std::make_unique<Table>();
    // count is an upper limit, since rows without text are left out; reserving it keeps push_back
    // from reallocating in the loop.
    copy->entries.reserve(count);
    // Rows with a null text are dropped here, before duplicates are resolved, so that such a row
    // does not hide a later one with the same id: {5, null}, {5, "A"} leaves 5 with A. It also
    // keeps a lookup's null unambiguous: the id is not in the table.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].text)
            copy->entries.push_back(table[i]);
    // Stable sorting keeps rows of equal id in the order the library listed them, which decides
    // the winner in the next step; std::sort could leave either in front. Rows {7, "x"}, {3, "y"},
    // {7, "z"} become {3, "y"}, {7, "x"}, {7, "z"}.
    std::stable_sort(copy->entries.begin(), copy->entries.end(),
                     [](const ResourceString& a, const ResourceString& b) { return a.id < b.id; });
    // unique compares only neighbours, so it needs the sorted order, and it keeps the first row of
    // each run. It moves the kept rows forward and returns the new logical end; the erase then
    // removes the leftovers behind it, which could otherwise break the order Find relies on. From
    // the example above {3, "y"} and {7, "x"} remain.
    copy->entries.erase(
        std::unique(copy->entries.begin(), copy->entries.end(),
                    [](const ResourceString& a, const ResourceString& b) { return a.id == b.id; }),
        copy->entries.end());
    // Taken after the sorting, so the longer work runs outside the lock. With two installations at
    // once it keeps the store and the append together and stops both threads from changing the
    // vector at the same time. Lookups do not take this lock, and neither does the return to
    // English above.
    const std::lock_guard lock(g_installLock);
    // From here on other threads can read the rows, so nothing may write to them after this line.
    g_current.store(copy.get(), std::memory_order_release);
    g_installed.push_back(std::move(copy));
}
