#pragma once

#include "core/ui/TabInfo.h"

#include <QTabBar>
#include <vector>

// A tab bar whose selected tab shows its text in the colours of the channel it stands for.
// A change of the selected tab reaches the owner as Notify(control id, TCN_SELCHANGE).
class CColorTabCtrl : public QTabBar
{
    Q_OBJECT

public:
    static constexpr int kSelChange = -551; // TCN_SELCHANGE

    explicit CColorTabCtrl(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    // For an index within m_tabInfo: stores the colours and redraws; other indexes are ignored.
    void SetTabColors(int index, platform::COLORREF textColor, platform::COLORREF backgroundColor);

    // One record per tab: the owner sizes it to the number of tabs whenever it refills them.
    std::vector<CTabInfo> m_tabInfo;

signals:
    void Notify(int id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_id;
};
