/*
 * Keeps a bounded log by cutting from the front before an insert at the end; the insert and a
 * lowered limit share the same trimming step.
 */
#include "core/ui/LogView.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

CLogView::CLogView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
}

void CLogView::SetTextLimit(int characters)
{
    m_limit = std::max(4, characters);
    // Each pass drops a quarter, so several may be needed: 1000 characters under a limit of 600 go
    // to 750, then 563.
    while (TextLength() > m_limit)
        TrimOldestQuarter();
}

int CLogView::TextLength() const
{
    // The document counts one paragraph separator more than it holds.
    return std::max(0, document()->characterCount() - 1);
}

void CLogView::TrimOldestQuarter()
{
    const int length = TextLength();
    if (length == 0)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(0);
    // At least one character goes, or the callers' loops would not end for lengths below 4.
    cursor.setPosition(std::max(1, length / 4), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void CLogView::AppendColored(const QString& text, const QColor& color)
{
    if (text.isEmpty())
        return;
    // A text longer than the whole limit keeps its end.
    const QString shown = text.size() > m_limit ? text.right(m_limit) : text;
    // Ends at the latest with an empty view, as shown is no longer than the limit.
    while (TextLength() > 0 && TextLength() + shown.size() > m_limit)
        TrimOldestQuarter();
    QTextCharFormat format;
    format.setForeground(color.isValid() ? QBrush(color) : palette().brush(QPalette::Text));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown, format);
    setTextCursor(cursor);
}
