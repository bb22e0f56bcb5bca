#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <string>

class CBoardFactory;

// The modal "Information" dialog: name-and-value rows about the computer and one board, or
// about a board system when the board id is 0 or less. The system id, board id and board
// factory it describes are given at construction.
class CInfoDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 168
    };
    static constexpr int IDC_LIST = 1120;

    CInfoDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory,
             QWidget* parent = nullptr);
    ~CInfoDlg() override;

    std::uint32_t SystemId() const { return m_systemId; }
    std::uint32_t BoardId() const { return m_boardId; }
    CBoardFactory* Factory() const { return m_factory; }

    // Appends a row; false stops the filling.
    bool AddRow(const std::string& name, const std::string& value);
    void InsertSystemItems();
    void InsertBoardItems();

protected:
    bool OnInitDialog() override;

private:
    bool SystemView() const { return static_cast<std::int32_t>(m_boardId) <= 0; }

    std::uint32_t m_systemId;
    std::uint32_t m_boardId;
    CBoardFactory* m_factory;
};
