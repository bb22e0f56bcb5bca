#pragma once

// The document type and style sheet the program's HTML reports (calibration, benchmarks) open
// with, one rule a line.
inline constexpr const char* kReportDoctype = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 "
                                              "Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">";

// clang-format off
inline constexpr const char* kReportStyleRules[] = {
    "h5 { font-family:Tahoma, sans-serif; margin-top:0pt; margin-bottom:8pt; }",
    "h4 { font-size:8pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:0pt; }",
    "h3 { font-size:10pt; font-family:Verdana, sans-serif; color:#0000ff; }",
    "h1 { font-size:12pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:0pt; }",
    "p { font-size:8pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:12pt; }",
    "td { font-size:8pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:12pt; border:1px solid #C0C0C0; }",
    "th { font-size:8pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:12pt; border:1px solid #C0C0C0; background-color: #C0C0C0; }",
    "table { border-collapse: collapse; border-spacing: 0px; border:1px solid #C0C0C0; }",
    "caption { font-size:8pt; font-family:Verdana, sans-serif; margin-top:0pt; margin-bottom:4pt; font-weight:bold; }",
    "sup { font-size:6pt; }",
};
// clang-format on
