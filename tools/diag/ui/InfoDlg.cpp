#include "tools/diag/ui/InfoDlg.h"

#include "board/BoardFactory.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QVBoxLayout>

CInfoDlg::CInfoDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_systemId(systemId), m_boardId(boardId), m_factory(factory)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addLayout(ButtonRow({platform::IDOK}));
}

CInfoDlg::~CInfoDlg() = default;

bool CInfoDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    std::string name;
    if (m_factory)
        m_factory->GetBoardName(m_systemId, m_boardId, name);
    SetItemText(StaticId(1), FormatResString(sid::BoardNameLabel, static_cast<int>(m_boardId), name));
    return true;
}
