/*
 * A line edit that filters hexadecimal input on two paths: keyPressEvent refuses or upper-cases
 * typed characters, and HexValidator does the same for text that arrives otherwise, such as a
 * paste. SetValue and GetValue convert between the text and a 32-bit number. The digit width sets
 * the text limit and the zero padding.
 */
#include "core/ui/HexEdit.h"

#include "platform/Format.h"

#include <QApplication>
#include <QKeyEvent>
#include <QValidator>
#include <algorithm>

namespace {

bool IsHexOrSpace(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') || c == u' ';
}

// Pasted text obeys the same rule as typed text.
class HexValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        if (!std::all_of(input.cbegin(), input.cend(), IsHexOrSpace)) {
            return Invalid;
        }
        // The validator may rewrite its input, and the line edit takes over the changed text.
        input = input.toUpper();
        return Acceptable;
    }
};

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9') {
        return c.unicode() - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    return -1;
}

} // namespace

CHexEdit::CHexEdit(int id, QWidget* parent) : QLineEdit(parent), m_id(id)
{
    setValidator(new HexValidator(this));
    setMaxLength(m_digitWidth);
    connect(this, &QLineEdit::textChanged, this, [this] { emit Command(m_id, kChange); });
}

void CHexEdit::SetDigitWidth(int digits)
{
    m_digitWidth = digits;
    // The text limit stays at least 1, even though m_digitWidth keeps a smaller number as given.
    setMaxLength(std::max(1, digits));
}

std::uint32_t CHexEdit::GetValue() const
{
    if (m_digitWidth > 8) {
        return 0xFFFFFFFFu;
    }
    // Read as the run time's unsigned long parser does: leading blanks, then digits up to the
    // first other character, saturating at 32 bits.
    const QString t = text().left(31);
    int i = 0;
    while (i < t.size() && t[i].isSpace()) {
        ++i;
    }
    std::uint64_t value = 0;
    // A space after the digits ends the number: "12 34" reads as 0x12, and a text without leading
    // digits gives 0.
    for (int d; i < t.size() && (d = HexDigit(t[i])) >= 0; ++i) {
        // Capping at each step keeps value * 16 far inside 64 bits, and once the cap is reached
        // further digits leave it there.
        value = std::min<std::uint64_t>(value * 16 + static_cast<unsigned>(d), 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

void CHexEdit::SetValue(std::uint32_t value)
{
    setText(QString::fromStdString(platform::Format("%0*X", std::clamp(m_digitWidth, 0, 8), value)));
}

void CHexEdit::keyPressEvent(QKeyEvent* event)
{
    const QString t = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backspace, arrows and shortcuts carry no single printable character, so they skip the
    // filter.
    if (t.size() != 1 || shortcut || !t[0].isPrint()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = t[0];
    if (c >= u'a' && c <= u'f') {
        // The event's text cannot be changed in place, so a copy with the upper-case letter goes
        // to the base class.
        QKeyEvent upper(event->type(), event->key(), event->modifiers(), t.toUpper(), event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QLineEdit::keyPressEvent(&upper);
        return;
    }
    if (!IsHexOrSpace(c)) {
        Beep();
        // Accepting the refused key keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CHexEdit::Beep()
{
    QApplication::beep();
}
