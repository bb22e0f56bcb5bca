#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <filesystem>

// The modal "Filter Properties" dialog: the frequency response chart of a filter design, read
// from its image file, beside the list of its taps. "&Save..." writes the taps as text, or a
// copy of the chart for a ".bmp" name, and opens what it wrote.
class CFilterChartDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 315
    };
    static constexpr int IDC_TAPS = 2204;
    static constexpr int IDC_CHART = 2205;
    static constexpr int IDC_SAVE = 2207;

    // The taps (not owned) must outlive the dialog.
    CFilterChartDlg(std::filesystem::path chartFile, const double* taps, int count,
                    QWidget* parent = nullptr);

    // Writes the taps ("%d \t% lf" per line) or, for a ".bmp" name, copies the chart image there;
    // false (after a message) when that fails.
    bool SaveTo(const std::string& path);

protected:
    bool OnInitDialog() override;

private:
    void OnSave();

    std::filesystem::path m_chartFile;
    const double* m_taps;
    int m_count;
};
