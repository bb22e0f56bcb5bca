#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>
#include <string>

class CCalPropSheet;

// The folder that receives the calibration report and the report's format; More... opens the
// report layout options of the sheet's task kind (standard program only).
class CCalReportPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 263
    };
    static constexpr int IDC_FOLDER = 1839;
    static constexpr int IDC_HTML = 1844;
    static constexpr int IDC_TEXT = 1845;
    static constexpr int IDC_BROWSE = 1841;
    static constexpr int IDC_MORE = 1898;

    explicit CCalReportPage(CCalPropSheet& sheet);

    std::string m_folder;
    std::int32_t m_format = 0; // 0 HTML, 1 text

    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    void OnBrowse();
    void OnMore();

    CCalPropSheet& m_sheet;
};
