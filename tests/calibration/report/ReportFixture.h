#pragma once

// The calibration report's tests: a temporary home with the program's temporary folder in it,
// the settings put back afterwards, a run context to fill, and an independent reader of the
// written HTML (python3's html.parser) that gives the document back as JSON.
#include "calibration/engine/CalRunContext.h"
#include "calibration/report/AmbientSensor.h"
#include "calibration/report/CalReportWriter.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvel::test {

// Reads an HTML file and prints: doctype, title, style, h1, paragraphs, tables (caption, rows
// of cells with their text, tag, style and the footnote links inside), images, footnotes.
inline constexpr const char* kReportParser = R"PY(
import json, sys
from html.parser import HTMLParser

class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.doc = {"doctype": "", "title": "", "style": "", "h1": [], "p": [], "tables": [],
                    "images": [], "footnotes": [], "generator": ""}
        self.stack, self.text, self.table, self.cell, self.in_foot = [], None, None, None, False
    def handle_decl(self, decl):
        self.doc["doctype"] = decl
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta" and a.get("name") == "generator":
            self.doc["generator"] = a.get("content", "")
        if tag in ("title", "style", "h1", "p", "caption"):
            self.text = ""
        if tag == "div" and a.get("class") == "footnote":
            self.in_foot = True
        if tag == "table":
            self.table = {"caption": "", "width": a.get("width", ""), "rows": []}
        if tag == "tr" and self.table is not None:
            self.table["rows"].append([])
        if tag in ("td", "th") and self.table is not None:
            self.cell = {"tag": tag, "text": "", "style": a.get("style", ""), "refs": []}
        if tag == "a" and self.cell is not None and "href" in a:
            self.cell["refs"].append(a["href"])
        if tag == "img":
            self.doc["images"].append({"src": a.get("src", ""), "alt": a.get("alt", "")})
        if tag == "br" and self.cell is not None:
            self.cell["text"] += "\n"
    def handle_endtag(self, tag):
        if tag in ("title", "style") and self.text is not None:
            self.doc[tag] = self.text
            self.text = None
        elif tag == "h1" and self.text is not None:
            self.doc["h1"].append(self.text)
            self.text = None
        elif tag == "p" and self.text is not None:
            (self.doc["footnotes"] if self.in_foot else self.doc["p"]).append(self.text)
            self.text = None
        elif tag == "caption" and self.table is not None:
            self.table["caption"] = self.text
            self.text = None
        elif tag in ("td", "th") and self.cell is not None:
            self.table["rows"][-1].append(self.cell)
            self.cell = None
        elif tag == "table" and self.table is not None:
            self.doc["tables"].append(self.table)
            self.table = None
        elif tag == "div":
            self.in_foot = False
    def handle_data(self, data):
        if self.text is not None:
            self.text += data
        if self.cell is not None:
            self.cell["text"] += data

r = Reader()
r.feed(open(sys.argv[1], encoding="utf-8", newline="").read())
r.close()
print(json.dumps(r.doc))
)PY";

// The HTML file as python3's html.parser reads it (kReportParser run in folder); null without
// python3.
inline nlohmann::json ParseReportHtml(const std::filesystem::path& folder, const std::filesystem::path& html)
{
    if (!HavePython("html.parser,json")) {
        ADD_FAILURE() << "/usr/bin/python3 is needed to read the report";
        return {};
    }
    std::filesystem::create_directories(folder);
    std::string out;
    const std::string script =
        std::string("import sys\nsys.argv = ['', r'''") + html.string() + "''']\n" + kReportParser;
    EXPECT_EQ(RunPythonScript(folder, script, &out), 0);
    return nlohmann::json::parse(out, nullptr, false);
}

// The home folder and log of a plain test; other fixtures (the stand-in driver's) bring their own.
class ReportTestBase : public ::testing::Test
{
protected:
    TempHome home;
    LogCapture log;
};

// The settings a report test changes, put back after the run context is gone (its destructor
// cleans the temporary folder in force).
struct SavedReportSettings
{
    SavedReportSettings()
        : cal(CCalConfig::Instance()), temp(CGlobal::Instance().m_tempFolder),
          dataFiles(CConfig::Instance().CreateHtmlDataFiles), probe(CAmbientSensor::LibraryPath())
    {
    }
    ~SavedReportSettings()
    {
        CCalConfig::Instance() = cal;
        CGlobal::Instance().m_tempFolder = temp;
        CConfig::Instance().CreateHtmlDataFiles = dataFiles;
        CAmbientSensor::LibraryPath() = probe;
    }
    CCalConfig cal;
    std::filesystem::path temp;
    bool dataFiles;
    std::filesystem::path probe;
};

template <class Base> class ReportFixtureOn : public Base
{
protected:
    ReportFixtureOn()
    {
        CCalConfig::Instance() = CCalConfig();
        CGlobal& global = CGlobal::Instance();
        global.m_tempFolder = this->home.Temp() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        CConfig::Instance().CreateHtmlDataFiles = false;
        reports = this->home.Root() / "My Reports";
        std::filesystem::create_directories(reports);
        // No probe unless a test puts one in: no environment table, no box.
        CAmbientSensor::LibraryPath() = this->home.Root() / "no-probe" / "libTLTSPB_64.so";
    }

    std::filesystem::path TempFolder() const { return CGlobal::Instance().m_tempFolder; }

    // A whole report of the context at reports/name.htm; its path (empty after a failure).
    std::string WriteReport(const std::string& name = "report")
    {
        CCalReportWriter writer;
        EXPECT_EQ(writer.Write(&context, (reports / name).string()), 1);
        return context.reportPath;
    }

    // The document as python3's html.parser reads it; null without python3.
    nlohmann::json Parse(const std::filesystem::path& html)
    {
        return ParseReportHtml(this->home.Root() / "parse", html);
    }

    // The table whose caption begins with the text; null when there is none.
    static nlohmann::json Table(const nlohmann::json& doc, const std::string& captionStart)
    {
        if (!doc.is_object() || !doc.contains("tables"))
            return nullptr;
        for (const auto& table : doc["tables"])
            if (table["caption"].get<std::string>().starts_with(captionStart))
                return table;
        return nullptr;
    }

    // The value cell of the two-column table's row with the label; "<none>" when absent.
    static std::string Value(const nlohmann::json& table, const std::string& label)
    {
        if (table.is_null())
            return "<no table>";
        for (const auto& row : table["rows"])
            if (row.size() == 2 && row[0]["text"] == label)
                return row[1]["text"];
        return "<none>";
    }

    // The cells' texts of a row of the table (row 0: the header).
    static std::vector<std::string> Row(const nlohmann::json& table, std::size_t row)
    {
        std::vector<std::string> cells;
        for (const auto& cell : table["rows"][row])
            cells.push_back(cell["text"]);
        return cells;
    }
    // The text of the row's cell under the first header of that text.
    static std::string Cell(const nlohmann::json& table, std::size_t row, const std::string& header)
    {
        const std::vector<std::string> head = Row(table, 0);
        for (std::size_t i = 0; i < head.size(); ++i)
            if (head[i] == header)
                return table["rows"][row][i]["text"];
        return "<no column>";
    }

    static std::vector<std::string> Captions(const nlohmann::json& doc)
    {
        std::vector<std::string> captions;
        for (const auto& table : doc["tables"])
            captions.push_back(table["caption"]);
        return captions;
    }

    SavedReportSettings saved; // first: restored last
    CCalRunContext context;
    std::filesystem::path reports;
};

using ReportFixture = ReportFixtureOn<ReportTestBase>;

} // namespace korvel::test
