#pragma once

#include <QLineEdit>
#include <cstdint>

// An edit box for a hexadecimal number of at most the digit width (8 by default): it takes
// only 0-9, A-F (a-f become upper case), space and backspace, and beeps at anything else.
// Text changes reach the owner as Command(control id, EN_CHANGE).
class CHexEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kChange = 0x0300; // EN_CHANGE

    explicit CHexEdit(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    // Also the text limit.
    void SetDigitWidth(int digits);
    int DigitWidth() const { return m_digitWidth; }
    // 0xFFFFFFFF for a digit width above 8; else the leading hexadecimal digits of the text.
    std::uint32_t GetValue() const;
    // Shows the value with min(digit width, 8) upper-case digits, zero-padded.
    void SetValue(std::uint32_t value);

signals:
    void Command(int id, int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The refusal of a character: the default beep.
    virtual void Beep();

private:
    int m_id;
    int m_digitWidth = 8;
};
