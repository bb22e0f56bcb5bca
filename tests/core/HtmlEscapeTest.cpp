/*
 * Checks that HtmlEscape turns text into HTML without live markup and that PercentEncodePath turns
 * a path into a URL path. The first two tests compare fixed inputs with exact outputs; the last
 * writes both forms beside the original text and lets a Python script decode them, so encoder and
 * decoder share no code.
 */
#include "core/HtmlEscape.h"

#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

TEST(HtmlEscape, MarkupCharactersBecomeEntitiesAndTheRestStays)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Escaping does not look for entities already there: the & of "&amp;" is escaped again and
    // gives "&amp;amp;", so a text must pass through once only.
    const Case cases[] = {
        {"", ""},
        {"KV-105 \xCE\xA9 10 MHz", "KV-105 \xCE\xA9 10 MHz"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
        {"&amp;", "&amp;amp;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

TEST(HtmlEscape, PathsAreEncodedByteWise)
{
    EXPECT_EQ(PercentEncodePath("/tmp/report_1/figure0.png"), "/tmp/report_1/figure0.png");
    EXPECT_EQ(PercentEncodePath("My Reports/#1?x=%"), "My%20Reports/%231%3Fx%3D%25");
    EXPECT_EQ(PercentEncodePath("\xC3\xA9t\xC3\xA9"), "%C3%A9t%C3%A9");
}

// Python's own HTML and URL readers give back exactly the texts we put in.
TEST(HtmlEscape, PythonReadsBackTheOriginalTexts)
{
    if (!korvel::test::HavePython("html,urllib.parse")) {
        std::cout << "HTML read-back skipped: /usr/bin/python3 is not installed\n";
        return;
    }
    korvel::test::TempHome home;
    // No text may hold a tab or a line break, because the script splits the file at both.
    const std::string texts[] = {"<b>&amp;</b> \"q\" 'a'", "Ω µV / ü", "figures dir/#1 ?.png"};
    {
        // The inner block closes the stream, which flushes it before Python opens the file.
        std::ofstream out(home.Root() / "in.txt", std::ios::binary);
        for (const std::string& t : texts)
            out << HtmlEscape(t) << '\t' << PercentEncodePath(t) << '\t' << t << '\n';
    }
    const std::string script = "import html, urllib.parse, sys\n"
                               "for line in open('" + (home.Root() / "in.txt").string() +
                               "', encoding='utf-8').read().splitlines():\n"
                               "    esc, enc, orig = line.split('\\t')\n"
                               "    assert '<' not in esc and '\"' not in esc, esc\n"
                               "    assert html.unescape(esc) == orig, esc\n"
                               "    assert urllib.parse.unquote(enc) == orig, enc\n"
                               "    assert ' ' not in enc and '#' not in enc and '?' not in enc, enc\n";
    EXPECT_EQ(korvel::test::RunPythonScript(home.Root(), script), 0);
}
