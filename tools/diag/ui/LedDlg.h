#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CBoardFactory;

// The modal "Identify Board" dialog of one board: the system id, board id and board factory
// of the board to identify are given at construction. So far it names the board; lighting
// its LED comes with the diagnostics tools.
class CLedDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 165
    };

    CLedDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory, QWidget* parent = nullptr);
    ~CLedDlg() override;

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
