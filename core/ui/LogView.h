#pragma once

#include <QColor>
#include <QTextEdit>

// A read-only log view: plain-text inserts at the end, each in its own colour, the oldest
// quarter of the text cut away whenever the next insert would pass the character limit. The
// calibration wizard's busy page and the log window show their lines in it.
class CLogView : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int kDefaultTextLimit = 1 << 20;

    explicit CLogView(QWidget* parent = nullptr);

    // Inserts text at the end as plain text; an invalid colour is the view's own text colour.
    void AppendColored(const QString& text, const QColor& color = QColor());
    // Characters the view holds at most; a limit below 4 counts as 4.
    void SetTextLimit(int characters);
    int TextLimit() const { return m_limit; }
    int TextLength() const;

private:
    void TrimOldestQuarter();

    int m_limit = kDefaultTextLimit;
};
