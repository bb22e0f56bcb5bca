#include "core/ui/ComboHelpers.h"

#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"

#include <QSignalBlocker>
#include <algorithm>

namespace {

QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The item at index, or nothing; QComboBox selects its first item by itself.
void SelectOrNone(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

bool FillTexts(QComboBox* combo, const CArrayIdValue<std::string>& table, std::size_t count, int index,
               const char* failure)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (std::size_t i = 0; i < count; ++i) {
        const int added = AddComboRow(combo, Text(table[i].m_value), table[i]);
        if (added < 0) {
            LogPrintf(failure, added);
            return false;
        }
    }
    SelectOrNone(combo, index);
    return true;
}

bool AddSiValues(QComboBox* combo, const CArrayIdValue<double>& table, std::string_view unit, double scale,
                 const char* failure)
{
    combo->clear();
    for (const auto& row : table) {
        const int added = AddComboRow(combo, Text(FormatSiValue(row.m_value * scale, unit)), row);
        if (added < 0) {
            LogPrintf(failure, added, ErrorText());
            return false;
        }
    }
    return true;
}

const char* PrefixText(int id)
{
    static const char* const kPrefixes[] = {"p", "n", "\u00B5", "m", "", "K", "M", "G", "T"};
    return id >= 0 && id <= 8 ? kPrefixes[id] : nullptr;
}

} // namespace

bool FillComboTexts(QComboBox* combo, const CArrayIdValue<std::string>& table, int index)
{
    return FillTexts(combo, table, table.size(), index, "[134] Insert list box item %d failed\n");
}

bool FillComboTextsFirstN(QComboBox* combo, const CArrayIdValue<std::string>& table, int count, int index)
{
    const std::size_t n = std::min(table.size(), static_cast<std::size_t>(std::max(count, 0)));
    return FillTexts(combo, table, n, index, "[135] Insert list box item %d failed\n");
}

bool FillComboSiValues(QComboBox* combo, const CArrayIdValue<double>& table, int index, std::string_view unit,
                       double scale)
{
    const QSignalBlocker blocker(combo);
    if (!AddSiValues(combo, table, unit, scale, "[133] Insert list box item %d failed -- %s"))
        return false;
    if (combo->count() > 0)
        combo->setCurrentIndex(index < 0 || index >= combo->count() ? combo->count() - 1 : index);
    return true;
}

bool FillComboSiValuesAtLeast(QComboBox* combo, const CArrayIdValue<double>& table, double value,
                              std::string_view unit)
{
    const QSignalBlocker blocker(combo);
    if (!AddSiValues(combo, table, unit, 1.0, "[132] Insert list box item %d failed -- %s"))
        return false;
    int select = combo->count() - 1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].m_value >= value) {
            select = static_cast<int>(i);
            break;
        }
    }
    SelectOrNone(combo, select);
    return true;
}

bool FillComboSiPrefixes(QComboBox* combo, const CArrayIdValue<double>& prefixTable, std::string_view unit,
                         int lowestId, int highestId, int selectedId)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    int select = -1;
    for (const auto& row : prefixTable) {
        if (row.m_id < lowestId || row.m_id > highestId)
            continue;
        const char* prefix = PrefixText(row.m_id);
        if (!prefix) {
            LogPrintf("[469] Invalid units %d", row.m_id);
            return false;
        }
        const int added = AddComboRow(combo, Text(std::string(prefix) + std::string(unit)), row);
        if (added < 0) {
            LogPrintf("[470] Insert list box item %d failed -- %s", added, ErrorText());
            return false;
        }
        if (row.m_id == selectedId)
            select = added;
    }
    SelectOrNone(combo, select);
    return true;
}

intptr_t GetComboSelData(const QComboBox* combo)
{
    const int index = combo->currentIndex();
    return index < 0 ? 0 : static_cast<intptr_t>(combo->itemData(index).value<quintptr>());
}

intptr_t GetComboSelDataOrErr(const QComboBox* combo)
{
    const int index = combo->currentIndex();
    return index < 0 ? -1 : static_cast<intptr_t>(combo->itemData(index).value<quintptr>());
}
