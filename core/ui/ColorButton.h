#pragma once

#include "platform/ColorRef.h"

#include <QPushButton>

// A push button that shows a colour swatch (a channel's colour) in the style's button frame.
// Clicks reach the owner as Command(control id, BN_CLICKED).
class CColorButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kClicked = 0; // BN_CLICKED

    explicit CColorButton(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    void SetTextColor(platform::COLORREF color);
    void SetBackgroundColor(platform::COLORREF color);
    platform::COLORREF TextColor() const { return m_textColor; }
    platform::COLORREF BackgroundColor() const { return m_backgroundColor; }
    bool IsHot() const { return m_hot; }

signals:
    void Command(int id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id;
    platform::COLORREF m_textColor;
    platform::COLORREF m_backgroundColor;
    bool m_hot = false;
};
