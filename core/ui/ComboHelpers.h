#pragma once

#include "core/ArrayIdValue.h"

#include <QComboBox>
#include <QVariant>
#include <cstdint>
#include <string>
#include <string_view>

// Filling combo boxes from the option tables. Each item's data is the address of its table row,
// so a dialog reads the chosen id back from the row (GetComboSelRow). Filling notifies nothing:
// a dialog's change handlers answer the user's choices, not the program's own fills.

// The rows' texts in table order; the item at index is selected (none when index is outside).
bool FillComboTexts(QComboBox* combo, const CArrayIdValue<std::string>& table, int index);
// The same for the first min(count, size) rows.
bool FillComboTextsFirstN(QComboBox* combo, const CArrayIdValue<std::string>& table, int count, int index);
// FormatSiValue of each row's value times scale with the unit; the item at index is selected,
// the last one when index is outside.
bool FillComboSiValues(QComboBox* combo, const CArrayIdValue<double>& table, int index, std::string_view unit,
                       double scale);
// FormatSiValue of each row's value; the first item whose value is at least value is selected,
// else the last one.
bool FillComboSiValuesAtLeast(QComboBox* combo, const CArrayIdValue<double>& table, double value,
                              std::string_view unit);
// The prefix of each SiPrefixTable row whose id lies in lowestId..highestId followed by the
// unit ("mV"); the row with selectedId is selected. An id outside 0..8 logs "[469]" and fails.
bool FillComboSiPrefixes(QComboBox* combo, const CArrayIdValue<double>& prefixTable, std::string_view unit,
                         int lowestId, int highestId, int selectedId);

// The selected item's data (the row address): 0 / -1 when nothing is selected.
intptr_t GetComboSelData(const QComboBox* combo);
intptr_t GetComboSelDataOrErr(const QComboBox* combo);

// The table row an item was filled from; null when nothing is selected.
template <class T> const CIdValue<T>* GetComboSelRow(const QComboBox* combo)
{
    return reinterpret_cast<const CIdValue<T>*>(GetComboSelData(combo));
}
// Adds an item whose data is the row's address; the index of the new item.
template <class T> int AddComboRow(QComboBox* combo, const QString& text, const CIdValue<T>& row)
{
    combo->addItem(text, QVariant::fromValue(reinterpret_cast<quintptr>(&row)));
    return combo->count() - 1;
}
