/*
 * Reads an HTML report back through Python so that tests can check its tables as plain lines of
 * text. Parse runs the script over one file and splits what it prints; Rows then picks the rows of
 * one table from those lines. The lines stay in document order, and Rows needs that, since a row
 * belongs to the last caption before it.
 */
#pragma once

#include "tests/support/Python.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace korvel::test {

// The HTML read back by Python's own parser: the doctype, the title, each table's caption and
// cells in order (one line a row, cells split by a tab) and each image's attributes.
inline const char* const kParse = R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []; self.cell = None; self.row = None; self.tag = None
    def handle_decl(self, d): self.out.append("DECL " + d)
    def handle_starttag(self, t, a):
        self.tag = t
        if t == "tr": self.row = []
        if t in ("td", "th"): self.cell = ""
        if t == "img": self.out.append("IMG " + "\t".join(k + "=" + (v or "") for k, v in a))
        if t == "caption": self.cell = ""
    def handle_endtag(self, t):
        if t in ("td", "th"): self.row.append(self.cell); self.cell = None
        if t == "tr": self.out.append("ROW " + "\t".join(self.row)); self.row = None
        if t == "caption": self.out.append("CAPTION " + self.cell); self.cell = None
        self.tag = None
    def handle_data(self, d):
        if self.tag == "title": self.out.append("TITLE " + d)
        if self.cell is not None: self.cell += d
p = P(); p.feed(open(sys.argv[1] if len(sys.argv) > 1 else "report.htm", encoding="utf-8").read())
sys.stdout.write("\n".join(x.replace("\r", "").replace("\n", "") for x in p.out))
)";

inline std::vector<std::string> Parse(const std::filesystem::path& html, const std::filesystem::path& folder)
{
    std::string out;
    // The assignment runs before the script looks at sys.argv, so this path is opened instead of
    // report.htm. The raw literal keeps the backslashes of a Windows path from being read as
    // escapes.
    const std::string script = "import sys\nsys.argv = ['', r\"\"\"" + html.string() + "\"\"\"]\n" + kParse;
    EXPECT_EQ(RunPythonScript(folder, script, &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> Rows(const std::vector<std::string>& parsed, const std::string& caption)
{
    std::vector<std::string> rows;
    bool in = false;
    for (const std::string& line : parsed) {
        // The whole line is compared, so "Table 1" does not match "Table 10". Each caption sets
        // the flag anew, which ends the wanted table at the next one; an unknown caption gives an
        // empty vector.
        if (line.rfind("CAPTION ", 0) == 0)
            in = line == "CAPTION " + caption;
        else if (in && line.rfind("ROW ", 0) == 0)
            rows.push_back(line.substr(4));
    }
    return rows;
}

} // namespace korvel::test
