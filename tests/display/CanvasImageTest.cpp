/*
 * Checks that a drawn canvas frame leaves the program intact as a PNG or BMP file, as raw bitmap
 * bits and as printed PDF pages. The fixture tests first draw one synthetic trace through
 * DrawTrace, then export it and compare the result with the frame or with the format's leading
 * bytes. Output goes into a temporary home owned by the test. The last test uses a bare canvas
 * that has drawn nothing, to pin down the failure results.
 */
#include "tests/display/CanvasFixture.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QPdfWriter>
#include <fstream>

using namespace canvas_test;

namespace {

// Returns at most n bytes: the string is cut to what was really read, so a shorter file gives a
// shorter string and one that can't be opened gives an empty one.
std::string Head(const std::filesystem::path& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

class CanvasImageTest : public CanvasTest
{
protected:
    void DrawTrace()
    {
        const CCanvas::Layout L = Layout();
        const double rate = 1048576.0;
        // Two pixels per sample: a division of 80 pixels covers 40 samples. The rate is 2^20, so
        // dividing by it adds no rounding error.
        CConfig::Instance().SecondsPerDivision = L.division / 2.0 / rate;
        CConfig::Instance().GetTrace(0)->LineStyle = CDisplaySettings::StyleLines;
        canvas.UpdateHorizontalSpan(false);
        // A sawtooth from 20000 to 28970 that repeats every 300 samples. Draw gets only a raw
        // pointer, so the member keeps the record alive after this method returns.
        m_buffer = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t s) -> std::uint16_t {
            return static_cast<std::uint16_t>(20000 + 30 * (s % 300));
        });
        canvas.SetHorizontalPosition(0.0);
        Draw({m_buffer.get()});
        m_layout = canvas.GetLayout();
    }

    korvel::test::TempHome home;
    CCanvas::Layout m_layout;

private:
    std::unique_ptr<CCaptureBuffer> m_buffer;
};

} // namespace

// The saved PNG reads back at the canvas size with the frame's pixels.
TEST_F(CanvasImageTest, SavedPngReadsBackAsTheFrame)
{
    DrawTrace();
    const std::filesystem::path path = home.Root() / "frame.png";
    ASSERT_EQ(canvas.SaveImage(path), 1);
    QImage saved(QString::fromStdString(path.string()));
    ASSERT_FALSE(saved.isNull());
    // The image width is the client width rounded up to a multiple of 16, e.g. 1100 becomes 1104.
    EXPECT_EQ(saved.width(), (kClientWidth + 15) & ~15);
    EXPECT_EQ(saved.height(), kClientHeight);
    const QImage frame = Frame();
    ASSERT_EQ(frame.size(), saved.size());
    int differences = 0;
    int trace = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // The mask drops the alpha byte, so only the colour has to match.
            differences += (frame.pixel(x, y) & 0xFFFFFF) != (saved.pixel(x, y) & 0xFFFFFF);
            trace += saved.pixel(x, y) == Rgb(kTraceColor);
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(trace, m_layout.plotWidth);
    EXPECT_TRUE(canvas.DibBits().empty()); // freed after writing
}

TEST_F(CanvasImageTest, ImageFormatByExtension)
{
    DrawTrace();
    const std::filesystem::path png = home.Root() / "upper.PNG";
    const std::filesystem::path bmp = home.Root() / "frame.bmp";
    const std::filesystem::path plain = home.Root() / "frame";
    ASSERT_EQ(canvas.SaveImage(png), 1);
    ASSERT_EQ(canvas.SaveImage(bmp), 1);
    ASSERT_EQ(canvas.SaveImage(plain), 1);
    EXPECT_EQ(Head(png, 4), "\x89PNG");
    EXPECT_EQ(Head(bmp, 2), "BM");
    // A path without an extension is written as BMP.
    EXPECT_EQ(Head(plain, 2), "BM");
    const QImage fromBmp(QString::fromStdString(bmp.string()), "BMP");
    EXPECT_EQ(fromBmp.size(), QSize((kClientWidth + 15) & ~15, kClientHeight));
}

// The bits are a 24-bit bottom-up DIB of the front image.
TEST_F(CanvasImageTest, ImageBitsAreBottomUpBgr)
{
    DrawTrace();
    ASSERT_TRUE(canvas.GetImageBits());
    const platform::BitmapInfoHeader& h = canvas.DibHeader();
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biWidth, (kClientWidth + 15) & ~15);
    EXPECT_EQ(h.biHeight, kClientHeight);
    const std::uint32_t stride = platform::DibRowStride(h.biWidth, 24);
    EXPECT_EQ(h.biSizeImage, stride * kClientHeight);
    const QImage frame = Frame();
    const std::vector<std::uint8_t>& bits = canvas.DibBits();
    for (const auto& [x, y] :
         {std::pair{m_layout.plotLeft, m_layout.plotTop}, std::pair{m_layout.centerX, 5}}) {
        // Row 0 of the frame is the last row in memory, hence kClientHeight - 1 - y. Each pixel
        // takes three bytes in blue, green, red order, so p[2] is red.
        const std::uint8_t* p = bits.data() + std::size_t{stride} * (kClientHeight - 1 - y) + 3 * x;
        EXPECT_EQ(qRgb(p[2], p[1], p[0]), frame.pixel(x, y));
    }
    canvas.FreeImageBits();
}

// Printing puts the display on every copy's page.
TEST_F(CanvasImageTest, PrintsEveryCopy)
{
    DrawTrace();
    const std::filesystem::path path = home.Root() / "print.pdf";
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setResolution(300);
    ASSERT_TRUE(canvas.Print(writer, 2));
    EXPECT_GT(std::filesystem::file_size(path), 2000u);
    // Two pages.
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t pages = 0;
    // The newline in the pattern keeps the page tree's "/Type /Pages" out of the count.
    for (std::size_t at = pdf.find("/Type /Page\n"); at != std::string::npos;
         at = pdf.find("/Type /Page\n", at + 1))
        ++pages;
    // Fallback for when no newline follows the name: the shorter pattern also matches "/Type
    // /Pages", so the 12-character comparison adds 0 for those.
    if (pages == 0)
        for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
             at = pdf.find("/Type /Page", at + 1))
            pages += pdf.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(pages, 2u);
}

// Without a front image there is nothing to save or print; the user is told.
TEST(CanvasImage, NothingToSaveWithoutGraphics)
{
    korvel::test::TempHome home;
    korvel::test::LogCapture log;
    CCanvas canvas;
    EXPECT_TRUE(canvas.CopyToBitmap().isNull());
    EXPECT_EQ(canvas.SaveImage(home.Root() / "none.png"), 0);
    EXPECT_TRUE(log.Has("[288] GetDIBits failed -- 22"));
    korvel::test::ScriptedPrompts prompts;
    // The answer has to be scripted before Print runs, since the prompt comes up during that call.
    prompts.Answer(platform::IDOK, "Out of memory! Press OK to exit.");
    QPdfWriter writer(QString::fromStdString((home.Root() / "none.pdf").string()));
    EXPECT_FALSE(canvas.Print(writer, 1));
    EXPECT_TRUE(prompts.Done());
}
