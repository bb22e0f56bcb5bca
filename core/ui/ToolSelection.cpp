/*
 * Guards a combo change against losing edits: the selection is read first, the question is asked
 * only when it differs from the loaded entry and edits exist, and the combo is then set to the
 * outcome with its signals blocked, so its change handler does not run again.
 */
#include "core/ui/ToolSelection.h"

#include "core/ResString.h"
#include "platform/ui/Prompts.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <string>

namespace {

bool Confirm(QComboBox* combo, int loaded, bool modified, const std::function<std::string()>& question,
             const std::function<bool(int loaded)>& apply)
{
    const int selected = combo->currentIndex();
    if (selected != loaded && modified) {
        const int answer =
            platform::AfxMessageBox(question(), platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        // apply runs only on Yes; No goes straight on to the new selection.
        if (answer == platform::IDCANCEL || (answer == platform::IDYES && !apply(loaded))) {
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(loaded);
            return false;
        }
    }
    // Applying may have refilled the combo: the user's choice stands.
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(selected);
    return true;
}

} // namespace

bool ConfirmToolSelection(QComboBox* combo, int loaded, bool modified, std::uint32_t question,
                          const std::function<bool(int loaded)>& apply)
{
    // Entries count from 0 in the combo and from 1 in the text: entry 0 is asked about as 1.
    return Confirm(
        combo, loaded, modified, [&] { return FormatResString(question, loaded + 1); }, apply);
}

bool ConfirmToolSelection(QComboBox* combo, int loaded, bool modified, const std::string& question,
                          const std::function<bool(int loaded)>& apply)
{
    return Confirm(
        combo, loaded, modified, [&] { return question; }, apply);
}

void SelectToolEntry(QComboBox* combo, int index, int current, const std::function<void()>& changed)
{
    if (index == current)
        return;
    {
        // Blocked so that changed runs once, by the call below, and not also through the signal.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
    changed();
}
