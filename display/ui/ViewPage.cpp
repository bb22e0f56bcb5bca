/*
 * Holds what the view pages share: building their common control groups, keeping three working
 * colours and deciding the modified mark. Derived pages supply pointers to their stored colours
 * and a comparison with the settings; the code here calls both through virtual methods. A picked
 * colour stays in Colors until StoreColors writes it through those pointers. Changes in watched
 * controls lead to UpdateModified, which compares afresh each time.
 */
#include "display/ui/ViewPage.h"

#include "core/ui/ColorButton.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <charconv>
#include <cmath>
#include <string>

CViewPage::CViewPage(int templateId, std::array<int, 3> colorButtonIds)
    : platform::PropertyPage(templateId), m_colorIds(colorButtonIds)
{
}

CViewPage::~CViewPage() = default;

QGroupBox* CViewPage::AddColorGroup()
{
    auto* group = Add<QGroupBox>(platform::IDC_STATIC); // "Colors"
    auto* row = new QHBoxLayout(group);
    // The index k ties a button to its entry in Colors and in StoredColors, so the ids given to
    // the constructor must follow the same order: background, foreground, text.
    for (std::size_t k = 0; k < m_colorIds.size(); ++k) {
        const int id = m_colorIds[k];
        row->addWidget(Add<CColorButton>(id, id));
        OnClicked(id, [this, k] { PickColor(static_cast<int>(k)); });
    }
    return group;
}

QGroupBox* CViewPage::AddGraticuleGroup(int styleId, int expansionId, int expansionSpinId)
{
    using platform::IDC_STATIC;
    auto* group = Add<QGroupBox>(IDC_STATIC); // "Graticule"
    auto* grid = new QGridLayout(group);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 0, 0); // "&Style"
    grid->addWidget(Add<QComboBox>(styleId), 0, 1, 1, 2);
    grid->addWidget(Add<QLabel>(IDC_STATIC), 1, 0); // "Expansion point (&%)"
    AddSpinEdit(grid, 1, expansionId, expansionSpinId, 0, 100);
    return group;
}

// The limits are given to the spin; a typed number is checked only where a page does so in its
// data exchange.
QLineEdit* CViewPage::AddSpinEdit(QGridLayout* grid, int row, int editId, int spinId, int lower, int upper)
{
    auto* edit = Add<QLineEdit>(editId);
    grid->addWidget(edit, row, 1);
    auto* spin = Add<platform::SpinButton>(spinId);
    spin->SetBuddy(edit);
    spin->SetRange(lower, upper);
    grid->addWidget(spin, row, 2);
    return edit;
}

void CViewPage::LoadColors()
{
    const auto stored = StoredColors();
    for (std::size_t k = 0; k < Colors.size(); ++k)
        Colors[k] = *stored[k];
    ShowColors();
}

void CViewPage::ShowColors()
{
    // The button's face and its text both take the colour.
    for (std::size_t k = 0; k < Colors.size(); ++k) {
        auto* button = Control<CColorButton>(m_colorIds[k]);
        button->SetBackgroundColor(Colors[k]);
        button->SetTextColor(Colors[k]);
    }
}

void CViewPage::PickColor(int index)
{
    // A reference into Colors, so the assignment below changes the working copy; the settings wait
    // for StoreColors.
    auto& color = Colors[static_cast<std::size_t>(index)];
    const auto chosen = platform::ChooseColor(this, color);
    // A dialog left without a choice, or the same colour again, changes nothing.
    if (!chosen || *chosen == color)
        return;
    color = *chosen;
    ShowColors();
    UpdateModified();
}

bool CViewPage::ColorsDiffer() const
{
    const auto stored = StoredColors();
    for (std::size_t k = 0; k < Colors.size(); ++k)
        if (Colors[k] != *stored[k])
            return true;
    return false;
}

// Const because it changes the settings behind the pointers and no member of the page.
void CViewPage::StoreColors() const
{
    const auto stored = StoredColors();
    for (std::size_t k = 0; k < Colors.size(); ++k)
        *stored[k] = Colors[k];
}

void CViewPage::WatchChanges(std::initializer_list<int> changed, std::initializer_list<int> clicked)
{
    // The cast to QLineEdit gives null for a combo, so a combo's change counts even while the page
    // is hidden.
    for (int id : changed)
        OnChanged(id, [this, id] {
            // An edit counts only while the page shows: its text is also set as it loads.
            if (isVisible() || !qobject_cast<QLineEdit*>(Item(id)))
                UpdateModified();
        });
    for (int id : clicked)
        OnClicked(id, [this] { UpdateModified(); });
}

// The mark follows the comparison, so setting a control back to its stored value clears it again.
void CViewPage::UpdateModified()
{
    SetModified(ControlsDiffer());
}

int CViewPage::EditInt(int id) const
{
    const std::string text = Control<QLineEdit>(id)->text().trimmed().toStdString();
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is skipped here: "+25"
    // reads as 25.
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    // The result code is ignored on purpose of the default: without digits, or beyond the range of
    // int, value stays 0. Parsing stops at the first other character, so "12ab" gives 12.
    std::from_chars(first, last, value);
    return value;
}

int CViewPage::ComboRow(int id) const
{
    return Control<QComboBox>(id)->currentIndex();
}

bool CViewPage::Checked(int id) const
{
    return Control<QCheckBox>(id)->isChecked();
}

int CViewPage::PercentOf(double fraction)
{
    // Rounded: 0.29 is 28.999... percent, and the integer part would show 28 and store it
    // back on the next apply.
    return static_cast<int>(std::lround(fraction * 100.0));
}
