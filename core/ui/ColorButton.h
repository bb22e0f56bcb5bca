#pragma once

#include "platform/ColorRef.h"

#include <QPushButton>

// A push button that shows a colour (a channel's or a view's) as a swatch of its background
// colour beside its label, in the style's button frame. The label takes the text colour, or the
// style's button text where that is the swatch's colour too, so it stays readable. Clicks reach
// the owner as Command(control id, BN_CLICKED).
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Command(int id, int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int SwatchWidth() const;

    int m_id;
    platform::COLORREF m_textColor;
    platform::COLORREF m_backgroundColor;
    bool m_hot = false;
};
