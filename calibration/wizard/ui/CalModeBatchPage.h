#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>
#include <functional>
#include <string>

class CBoard;
class CCalPluginInfoList;
class CCalPropSheet;
class CDragCheckListBox;

// The mode page of the R&D and station programs: any set of task kinds the master board can
// perform, checked and ordered by dragging in a list. Holds the task mask the sheet saves as
// TaskIds and the current task kind; opens the option and report dialogs of the selected kind.
class CCalModeBatchPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 295
    };
    static constexpr int IDC_TASKS = 2041;
    static constexpr int IDC_CONFIGURE = 2042;
    static constexpr int IDC_SELECT_ALL = 2043;
    static constexpr int IDC_CLEAR_ALL = 2044;
    static constexpr int IDC_REPORT = 2045;
    static constexpr int IDC_LOAD = 2046;
    static constexpr int IDC_SAVE = 2047;
    static constexpr int IDC_RESET = 2048;

    explicit CCalModeBatchPage(CCalPropSheet& sheet);

    std::uint32_t m_selectedMask = 0;
    std::uint32_t m_listedMask = 0;
    std::int32_t m_currentKind = 0;
    const CCalPluginInfoList* m_pluginList = nullptr;

    // Whether the board can perform the kind (the list shows only those); false without a board.
    static bool IsKindListed(CBoard* board, std::int32_t kind);
    // The label of a kind in the list; empty for a value that is no kind.
    static std::string TaskLabel(std::int32_t kind);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    CDragCheckListBox* TaskList() const;
    void FillTaskList();

private:
    // The kind of the selected item; -1 when none is or its data is no kind.
    std::int32_t SelectedKind() const;
    void OnSelChange();
    void OnConfigure();
    void OnReport();
    void OnSelectAll(bool check);
    void OnLoad();
    void OnSave();
    void OnResetSettings();

    CCalPropSheet& m_sheet;
};
