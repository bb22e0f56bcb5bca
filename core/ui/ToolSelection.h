#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;

// A tool window's board or channel combo has changed. With changes not yet applied to the entry
// that is loaded, the user is asked (question: a string id taking the entry's number from 1):
// Yes applies them first, No drops them, Cancel, or a failed apply, selects the loaded entry
// again. True when the window goes on to load the entry now selected.
bool ConfirmToolSelection(QComboBox* combo, int loaded, bool modified, std::uint32_t question,
                          const std::function<bool(int loaded)>& apply);
// The same with the question's text made by the caller (entries named otherwise than by number).
bool ConfirmToolSelection(QComboBox* combo, int loaded, bool modified, const std::string& question,
                          const std::function<bool(int loaded)>& apply);

// Selects entry index in the tool window's combo as the user would, through the window's change
// handler; nothing when it is selected already.
void SelectToolEntry(QComboBox* combo, int index, int current, const std::function<void()>& changed);
