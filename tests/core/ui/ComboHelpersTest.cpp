/*
 * Checks the helpers that fill a combo box from a table of ids and values and then read the
 * selection back. Each item carries the address of its table row as item data, so a table has to
 * stay alive and unmoved while its rows are read through the combo. The fills replace whatever the
 * combo held, which lets one combo serve several fills in a row.
 */
#include "core/ui/ComboHelpers.h"

#include "core/Global.h"
#include "tests/support/LogCapture.h"

#include <QComboBox>
#include <gtest/gtest.h>

using korvel::test::LogCapture;

namespace {

std::vector<std::string> Items(const QComboBox& combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo.count(); ++i)
        items.push_back(combo.itemText(i).toStdString());
    return items;
}

CArrayIdValue<double> VoltsDiv()
{
    CArrayIdValue<double> t;
    const double v[] = {0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20};
    // Ids equal the row index, 0 to 12, and the values ascend.
    for (int i = 0; i < 13; ++i)
        t.emplace_back(i, v[i]);
    return t;
}

} // namespace

TEST(ComboHelpers, TextsCarryTheirRows)
{
    CArrayIdValue<std::string> table;
    table.emplace_back(2, "DC");
    table.emplace_back(1, "AC");
    table.emplace_back(4, "GND");
    QComboBox combo;
    int changes = 0;
    // Connected before "old" is added: the first item of an empty combo becomes current by itself
    // and counts as the one change. The fill that follows must stay silent.
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++changes; });
    combo.addItem("old");

    ASSERT_TRUE(FillComboTexts(&combo, table, 1));
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"DC", "AC", "GND"}));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(GetComboSelRow<std::string>(&combo), &table[1]);
    EXPECT_EQ(GetComboSelRow<std::string>(&combo)->m_id, 1);
    EXPECT_EQ(changes, 1); // the first item only, made before the fill

    // Nothing matches 7, so no item is selected. One reader reports that as 0, the other as -1,
    // which cannot be mistaken for empty item data.
    ASSERT_TRUE(FillComboTexts(&combo, table, 7));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(GetComboSelData(&combo), 0);
    EXPECT_EQ(GetComboSelDataOrErr(&combo), -1);

    ASSERT_TRUE(FillComboTextsFirstN(&combo, table, 2, 0));
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"DC", "AC"}));
    // A limit of 10 exceeds the three rows and is cut to the table size.
    ASSERT_TRUE(FillComboTextsFirstN(&combo, table, 10, 2));
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(GetComboSelDataOrErr(&combo), reinterpret_cast<intptr_t>(&table[2]));
}

TEST(ComboHelpers, SiValuesAndTheirSelection)
{
    const CArrayIdValue<double> table = VoltsDiv();
    QComboBox combo;
    ASSERT_TRUE(FillComboSiValues(&combo, table, 3, "V", 1.0));
    EXPECT_EQ(combo.itemText(0).toStdString(), "2 mV");
    EXPECT_EQ(combo.itemText(12).toStdString(), "20 V");
    EXPECT_EQ(combo.currentIndex(), 3);
    // An index outside 0 to 12 falls back to the last row, on either side of the range.
    for (int index : {99, -1, 13}) {
        ASSERT_TRUE(FillComboSiValues(&combo, table, index, "V", 1.0));
        EXPECT_EQ(combo.currentIndex(), 12) << index;
    }
    // The factor scales the value before its prefix is chosen: 0.002 * 1000 reads "2 V" instead of
    // "2 mV".
    ASSERT_TRUE(FillComboSiValues(&combo, table, 0, "V", 1000.0));
    EXPECT_EQ(combo.itemText(0).toStdString(), "2 V");

    // 0.03 lies between 0.02 in row 3 and 0.05 in row 4; the first value not below it wins. 100 is
    // above the whole table, so the last row is taken.
    ASSERT_TRUE(FillComboSiValuesAtLeast(&combo, table, 0.03, "V"));
    EXPECT_EQ(combo.currentIndex(), 4); // 50 mV
    ASSERT_TRUE(FillComboSiValuesAtLeast(&combo, table, 100.0, "V"));
    EXPECT_EQ(combo.currentIndex(), 12);
}

TEST(ComboHelpers, SiPrefixesOfARange)
{
    CGlobal& global = CGlobal::Instance();
    global.BuildValueTables();
    QComboBox combo;
    ASSERT_TRUE(FillComboSiPrefixes(&combo, global.SiPrefixTable, "V", 2, 4, 3));
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"\u00B5V", "mV", "V"}));
    EXPECT_EQ(GetComboSelRow<double>(&combo)->m_id, 3);
    // Both ends of the range count, so 4 to 6 gives three items. The last argument is on the same
    // scale as the range, not a combo index: 6 selects item 2.
    ASSERT_TRUE(FillComboSiPrefixes(&combo, global.SiPrefixTable, "Hz", 4, 6, 6));
    EXPECT_EQ(Items(combo), (std::vector<std::string>{"Hz", "KHz", "MHz"}));
    EXPECT_EQ(combo.currentIndex(), 2);

    LogCapture log;
    CArrayIdValue<double> bad;
    // Id 9 falls inside the requested range 0 to 10, so the fill reaches this row, logs it and
    // returns false.
    bad.emplace_back(9, 1e15);
    EXPECT_FALSE(FillComboSiPrefixes(&combo, bad, "V", 0, 10, 0));
    EXPECT_TRUE(log.Has("[469] Invalid units 9"));
}
