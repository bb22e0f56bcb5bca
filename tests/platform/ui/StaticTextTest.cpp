#include "platform/ui/ControlSite.h"

#include "platform/ui/Ids.h"
#include "resources/DialogTexts.h"
#include "tests/support/Mnemonics.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace platform;
using korvel::test::HasLoneAmpersand;

namespace {

// The first and last column that holds ink of the label's text.
std::pair<int, int> InkColumns(QLabel& label)
{
    label.setAutoFillBackground(true);
    label.setPalette(QPalette(Qt::black, Qt::white));
    label.adjustSize();
    QImage image(label.size(), QImage::Format_RGB32);
    label.render(&image);
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

// Every static text of every template, placed as its dialog places it: before a control it shows
// its mnemonic underlined (the label's buddy is that control), alone without the "&".
TEST(StaticText, NoTemplateTextShowsALoneAmpersand)
{
    int withMnemonic = 0;
    for (const KorvelResDialogText& entry : EnglishDialogTexts()) {
        if (entry.controlId == 0 || entry.controlId == 0xFFFF)
            continue; // captions are window titles
        const QString text = QString::fromUtf8(entry.text);
        SCOPED_TRACE(std::to_string(entry.templateId) + "/" + std::to_string(entry.controlId) + " " +
                     entry.text);
        QWidget host;
        ControlSite site(&host, static_cast<int>(entry.templateId), ProgramTexts());
        auto* label = site.Add<QLabel>(static_cast<int>(entry.controlId));
        auto* edit = site.Add<QLineEdit>(0xFFFF);
        // Only a label with a mnemonic needs the control; one without shows later texts as set.
        EXPECT_EQ(label->buddy(), HasLoneAmpersand(text) ? edit : nullptr);
        // GetDlgItemText gives the template's text either way.
        EXPECT_EQ(site.ItemText(static_cast<int>(entry.controlId)), entry.text);

        QWidget loneHost;
        ControlSite lone(&loneHost, static_cast<int>(entry.templateId), ProgramTexts());
        auto* last = lone.Add<QLabel>(static_cast<int>(entry.controlId));
        // A doubled "&" ("R&&D Mode") shows one.
        if (text.contains(QStringLiteral("&&")))
            EXPECT_EQ(last->text(), QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
        else
            EXPECT_FALSE(HasLoneAmpersand(last->text())) << last->text().toStdString();
        EXPECT_EQ(lone.ItemText(static_cast<int>(entry.controlId)), entry.text);
        withMnemonic += HasLoneAmpersand(text);
    }
    EXPECT_GT(withMnemonic, 100);
}

// What Qt draws: a label with a buddy is as wide as its text without the "&"; a label without
// one shows "&&" as one "&" and no lone "&".
TEST(StaticText, TheMnemonicIsDrawnAsAnUnderlineNotAnAmpersand)
{
    const KorvelResDialogText texts[] = {
        {900, ControlSite::StaticId(1), "&Trigger delay"},
        {900, ControlSite::StaticId(2), "Cloc&k type"},
        {900, ControlSite::StaticId(3), "R&&D"},
    };
    TextCatalog catalog;
    catalog.AddDialogTexts(texts);
    QWidget host;
    ControlSite site(&host, 900, catalog);
    auto* delay = site.Add<QLabel>(IDC_STATIC);
    site.Add<QLineEdit>(1);
    auto* clock = site.Add<QLabel>(IDC_STATIC);
    site.Add<QLineEdit>(2);
    auto* lone = site.Add<QLabel>(IDC_STATIC);

    const std::pair<QLabel*, const char*> shown[] = {
        {delay, "Trigger delay"}, {clock, "Clock type"}, {lone, "R&D"}};
    for (const auto& [label, plain] : shown) {
        SCOPED_TRACE(plain);
        QLabel reference(QString::fromUtf8(plain));
        reference.setTextFormat(Qt::PlainText);
        reference.setFont(label->font());
        const auto [first, last] = InkColumns(*label);
        const auto [refFirst, refLast] = InkColumns(reference);
        ASSERT_GE(last, first);
        EXPECT_NEAR(last - first, refLast - refFirst, 1);
    }
    EXPECT_EQ(lone->text(), "R&D");
    EXPECT_EQ(site.ItemText(ControlSite::StaticId(3)), "R&&D");

    // A label set directly afterwards reads back as it was set.
    lone->setText("plain");
    EXPECT_EQ(site.ItemText(ControlSite::StaticId(3)), "plain");
    // Alt + the letter focuses the control that follows.
    EXPECT_EQ(clock->buddy(), site.Item(2));
}
