#pragma once

#include "calibration/engine/ICalReportWriter.h"
#include "calibration/wizard/CalPlugin.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCalDataSeries;
struct CCalDataPoint;
class CCalRunContext;
class CStdioFileUTF8;

// Turns the results of one calibration run into one HTML document: head and style sheet, the
// summary, environment, system, calibrator, power, details and figure sections, and the
// footnotes. Figures are PNG files in a "<report>_files" folder beside the report, or embedded
// as Base64 text (CreateHtmlDataFiles). Every outside text goes through HtmlEscape. Runs on the
// calibration worker, after the last task; one writer per report.
class CCalReportWriter : public ICalReportWriter
{
public:
    // The footnotes in the order of their block; a footnote applies when its run counter is
    // above zero (the impedance compensation when it is in use).
    enum Footnote : int
    {
        FootnoteInputNotConnected = 1,
        FootnoteMovedFromNyquist,
        FootnoteSettingChanged,
        FootnoteNotSupported,
        FootnoteOutOfBandwidth,
        FootnoteReadingOutOfRange,
        FootnoteNoPowerData,
        FootnoteGainCorrection,
        FootnoteOffsetCorrection,
        FootnoteNullOffsetCorrection,
        FootnotePositionCorrection,
        FootnoteImpedanceCorrection,
        kFootnoteCount = FootnoteImpedanceCorrection
    };

    CCalReportWriter();
    ~CCalReportWriter() override;
    CCalReportWriter(const CCalReportWriter&) = delete;
    CCalReportWriter& operator=(const CCalReportWriter&) = delete;

    // The engine's entry: Write with the context.
    void Write(CCalRunContext& context, const std::string& basePath) override;
    // The whole report at basePath + ".htm"; its path (empty after a failure) goes to the
    // context's reportPath. 0 only for a null context or an empty base path (nothing written).
    int Write(CCalRunContext* context, const std::string& basePath);
    bool WriteDocument(const std::filesystem::path& path);
    void WriteHead(CStdioFileUTF8& file);
    // Before each figure section: in file mode the figure folder made (or found) beside the
    // report; false, with "[1092]", when it cannot be.
    bool EnsureFigureFolder(const std::filesystem::path& reportPath);
    std::filesystem::path GetFigurePath(int figure, bool temporary) const;
    // The relative image address of a figure in file mode, percent-encoded.
    std::string GetFigureUrl(int figure) const;
    // One figure: the next number, draw(path) writes the image (false: nothing written, the
    // number stays used), then the table with caption(number) (markup, escaped by the caller)
    // and the image, by address or embedded.
    void WriteFigure(CStdioFileUTF8& file, const std::function<std::string(int)>& caption,
                     const std::function<bool(const std::filesystem::path&)>& draw);
    // The caption of a result table with the current table number, the kind's text and
    // " Board n" or " Channel X".
    std::string FormatTableCaption(std::int32_t kind, int index, bool perBoard, bool perChannel) const;
    void WriteCalibratorDateRows(CStdioFileUTF8& file, const std::vector<CCalPlugin::Device>& devices);
    // The span rounded to whole seconds, formatted with %D (days), %H, %M, %S (two digits of
    // the day's hours, minutes, seconds) and %%; empty for no span.
    static std::string FormatTimeSpan(const std::optional<std::chrono::duration<double>>& span,
                                      std::string_view format);
    void WriteFootnotes(CStdioFileUTF8& file);

    // Pieces the result tables share.
    // The footnote's number in this document; 0 when it does not apply.
    int FootnoteNumber(Footnote footnote) const { return m_footnoteNumbers[footnote]; }
    // "<sup>[<a name=... href=...>n</a>]</sup>" for a footnote that applies, else nothing.
    std::string FootnoteMark(Footnote footnote) const;
    // The marks of a point's status bits, in the result cell's order.
    std::string StatusMarks(std::uint32_t status) const;
    // The coloured result cell of a point's status: FAIL, PASS with a warning, else PASS, and
    // its marks; the second form with the marks (markup) the caller gives.
    std::string ResultCell(std::uint32_t status) const;
    std::string ResultCell(std::uint32_t status, std::string_view marks) const;
    // "<td style=\"background-color:#RRGGBB\">text</td>".
    static std::string ColouredCell(std::uint32_t colour, std::string_view text);
    // A new result table: the next table number, the full-width table and its caption. The
    // caller writes its header row.
    void BeginResultTable(CStdioFileUTF8& file, std::int32_t kind, int index, bool perBoard, bool perChannel);
    // A two-column table's opening: the next table number, the table, the caption text of the
    // string (formatted with the number) and the "Name"/"Value" header.
    void BeginTwoColumnTable(CStdioFileUTF8& file, std::uint32_t captionId);
    void EndTable(CStdioFileUTF8& file);
    // "<tr><td>label</td><td>value</td></tr>\n"; both are markup (escape outside texts first).
    static void WriteRow(CStdioFileUTF8& file, std::string_view label, std::string_view value);

    // The display names of the driver's values (the channel of a system channel index).
    static std::string ChannelName(int channelIndex);
    static std::string CouplingName(std::int32_t coupling);
    static std::string ImpedanceName(std::int32_t impedance);
    static std::string InputRangeName(std::int32_t inputRange);
    // The name and extension of the power data file setting.
    static std::string PowerDataFileName();
    // The index of the board that holds a system channel, by the master board's channels per
    // board; 0 without an open system.
    static int BoardIndexOfChannel(int systemChannel);

    // The sections, each writing to the open report.
    void WriteSummaryTable(CStdioFileUTF8& file);
    void WriteEnvironmentTable(CStdioFileUTF8& file);
    void WriteSystemInfoTable(CStdioFileUTF8& file);
    void WriteCalibratorInfoTable(CStdioFileUTF8& file);
    void WritePowerSupplyTable(CStdioFileUTF8& file);
    void WritePowerSensorTable(CStdioFileUTF8& file);
    void WriteDetailsTables(CStdioFileUTF8& file);
    void WriteAuxIoTable(CStdioFileUTF8& file);
    void WriteExtTriggerTable(CStdioFileUTF8& file);
    void WritePowerSensorFigures(CStdioFileUTF8& file);
    void WriteFrequencyResponseFigures(CStdioFileUTF8& file, std::int32_t kind);
    void WriteDynamicResponseFigures(CStdioFileUTF8& file, std::int32_t kind);
    void WriteReflectionsFigures(CStdioFileUTF8& file);
    void WriteExtTriggerFigures(CStdioFileUTF8& file);
    void WriteCrossTalkFigures(CStdioFileUTF8& file);

    CCalRunContext* m_context = nullptr;
    std::uint32_t m_passColour = 0x98FB98;
    std::uint32_t m_failColour = 0xF08080;
    std::uint32_t m_warningColour = 0xFFFF00;
    std::uint32_t m_readingColour = 0xAFEEEE;
    std::array<int, kFootnoteCount + 1> m_footnoteNumbers{}; // by Footnote; [0]: the next free number
    std::string m_figureFolderName;
    std::filesystem::path m_figureFolderPath;
    int m_tableNumber = 0;
    int m_figureNumber = 0;
    int m_reflectionImageNumber = 0;
    std::string m_passText;
    std::string m_failText;
    std::string m_skipText;
    double m_twoColumnWidth = 35.0;

private:
    // A details table's opening with its header row, and one point's row.
    void WriteDetailsHeader(CStdioFileUTF8& file, std::int32_t kind, std::int32_t channel, bool perChannel);
    void WriteDetailsRow(CStdioFileUTF8& file, std::int32_t kind, const CCalDataSeries& series,
                         const CCalDataPoint& point, int item);
    // The footnotes that apply numbered in their block's order.
    void NumberFootnotes();
    bool InlineFigures() const;

    std::filesystem::path m_reportPath;
};
