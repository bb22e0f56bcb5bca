#include "tests/support/HeadlessChromium.h"

#include "core/HtmlEscape.h"
#include "tests/support/TempHome.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using korvel::test::OpenInHeadlessChromium;

// The browser check the report tests rely on: images counted as loaded only when they decode,
// relative addresses resolved from the page's own folder, escaped text shown as text.
TEST(HeadlessChromium, CountsLoadedImagesAndReturnsTheDom)
{
    KORVEL_SKIP_WITHOUT_CHROMIUM();
    korvel::test::TempHome home;
    const fs::path folder = home.Root() / "report #1 folder";
    fs::create_directories(folder / "pics dir");
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "pics dir" / "a.png").string())));
    korvel::test::WriteFileBytes(folder / "pics dir" / "broken.png", "not a picture");

    const std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>t</title></head>"
                             "<BODY><table id=\"t1\"><tr><td>" +
                             HtmlEscape("<b>A&B</b>") +
                             "</td></tr></table>"
                             "<img src=\"" +
                             PercentEncodePath("pics dir/a.png") +
                             "\">"
                             "<img src=\"" +
                             PercentEncodePath("pics dir/broken.png") +
                             "\">"
                             "<img src=\"missing.png\"></BODY></html>\r\n";
    korvel::test::WriteFileBytes(folder / "page.html", page);

    const korvel::test::ChromiumPage opened =
        OpenInHeadlessChromium(folder / "page.html", "headless-self-test");
    ASSERT_EQ(opened.error, "");
    EXPECT_EQ(opened.images, 3);
    EXPECT_EQ(opened.imagesLoaded, 1);
    EXPECT_NE(opened.dom.find("<table id=\"t1\"><tbody><tr><td>&lt;b&gt;A&amp;B&lt;/b&gt;</td>"),
              std::string::npos)
        << opened.dom;
    EXPECT_GT(fs::file_size(opened.screenshot), 0u);
    // The counting copy is gone; only the page and its pictures stay.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2);

    // A page without a closing body tag still gets its count.
    korvel::test::WriteFileBytes(folder / "bare.html", "<img src=\"pics%20dir/a.png\">");
    const korvel::test::ChromiumPage bare =
        OpenInHeadlessChromium(folder / "bare.html", "headless-self-test-bare");
    ASSERT_EQ(bare.error, "");
    EXPECT_EQ(bare.images, 1);
    EXPECT_EQ(bare.imagesLoaded, 1);
}
