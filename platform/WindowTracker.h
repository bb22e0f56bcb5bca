#pragma once

#include "platform/WindowRecord.h"

#include <QObject>
#include <memory>

class QWidget;

namespace platform {

// Lives as a child of a handle's widget: mirrors its visibility into the record, so other
// threads can ask without touching the widget, and destroys the handle with the widget.
class WindowTracker : public QObject
{
public:
    WindowTracker(QWidget* widget, HWND handle, std::shared_ptr<WindowRecord> record);
    ~WindowTracker() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    HWND m_handle;
    std::shared_ptr<WindowRecord> m_record;
};

} // namespace platform
