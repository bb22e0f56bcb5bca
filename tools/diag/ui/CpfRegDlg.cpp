/*
 * Shows a register map as text in a read-only, fixed-width view and lets the user copy all of it.
 * The constructor builds the controls, OnInitDialog renders the map once through a text cursor,
 * and OnCopy works from the rendered text, not from the map. The map pointer must therefore be set
 * before initialisation; a later change to the map does not reach the view.
 */
#include "tools/diag/ui/CpfRegDlg.h"

#include "platform/Format.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

CCpfRegDlg::CCpfRegDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* text = Add<QTextEdit>(IDC_TEXT);
    text->setReadOnly(true);
    text->setLineWrapMode(QTextEdit::NoWrap);
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(11);
    font.setWeight(QFont::Light);
    text->setFont(font);
    top->addWidget(text);
    top->addLayout(ButtonRow({IDC_COPY, platform::IDOK}, platform::IDOK));
    OnClicked(IDC_COPY, [this] { OnCopy(); });
}

CCpfRegDlg::~CCpfRegDlg() = default;

bool CCpfRegDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    auto* text = Control<QTextEdit>(IDC_TEXT);
    text->clear();
    // A missing or empty map is no error: the dialog opens with an empty view.
    if (!m_pMap || m_pMap->empty())
        return true;
    const CRegisterMap& map = *m_pMap;
    QTextCursor cursor(text->document());
    cursor.beginEditBlock();
    QTextCharFormat grey, green, automatic;
    grey.setForeground(QColor(128, 128, 128));
    green.setForeground(QColor(0, 100, 0));
    automatic.setForeground(text->palette().color(QPalette::Text));
    const std::size_t lines = map.size() / 4; // a remainder is not shown
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t i = line * 4;
        std::string row = platform::Format("[%5u]", static_cast<unsigned>(i));
        for (std::size_t k = 0; k < 4; ++k)
            row += platform::Format(" %08X", map[i + k].value);
        if (line > 0)
            cursor.insertBlock();
        cursor.insertText(QString::fromStdString(row), i < 32 ? grey : i < 128 ? green : automatic);
    }
    cursor.endEditBlock();
    text->moveCursor(QTextCursor::Start);
    text->ensureCursorVisible();
    return true;
}

void CCpfRegDlg::OnCopy()
{
    const QString all = Control<QTextEdit>(IDC_TEXT)->toPlainText();
    // With nothing shown, the clipboard keeps what it held.
    if (all.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(all);
}
