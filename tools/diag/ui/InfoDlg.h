#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CBoardFactory;

// The modal "Information" dialog of one board: the system id, board id and board factory it
// describes are given at construction. So far it shows the board's name from the factory;
// the properties it lists come with the diagnostics tools.
class CInfoDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 168
    };

    CInfoDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory,
             QWidget* parent = nullptr);
    ~CInfoDlg() override;

    std::uint32_t SystemId() const { return m_systemId; }
    std::uint32_t BoardId() const { return m_boardId; }
    CBoardFactory* Factory() const { return m_factory; }

protected:
    bool OnInitDialog() override;

private:
    std::uint32_t m_systemId;
    std::uint32_t m_boardId;
    CBoardFactory* m_factory;
};
