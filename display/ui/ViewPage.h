#pragma once

#include "core/ui/ColorButton.h"
#include "platform/ColorRef.h"
#include "platform/ui/PropertyPage.h"

#include <array>
#include <cstdint>
#include <initializer_list>

class QGridLayout;
class QGroupBox;
class QLineEdit;

// A page of the display settings sheet: the view's three colours (background, foreground,
// text) on colour buttons, a modified mark that says whether any control differs from the
// settings, and the apply step the sheet runs on the active page alone.
class CViewPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    // What an apply changed, passed on to the main window.
    enum ChangeBit : std::uint32_t
    {
        kColorsChanged = 1,      // a colour, or the scope's graticule style
        kPersistenceChanged = 2, // display style, persistence period or infinite persistence
        kFftLengthChanged = 4,   // the FFT maximum entries: the board system reopens
        kSincChanged = 8,        // sin(x)/x interpolation switched
    };

    ~CViewPage() override;

    // Stores the page's values (its data already exchanged and checked) and returns the
    // change bits. Throws std::invalid_argument for a combo row outside its option table.
    virtual std::uint32_t ApplyPage() = 0;
    // Compares every control with the settings and marks the page modified when any differs.
    void UpdateModified();
    // The page of the program's help: 0x20000 + template id.
    std::uint32_t HelpTopic() const { return 0x20000u + static_cast<std::uint32_t>(TemplateId()); }

    // Background, foreground, text.
    std::array<platform::COLORREF, 3> Colors{};

protected:
    CViewPage(int templateId, std::array<int, 3> colorButtonIds);

    // The view's stored colours in the order of Colors.
    virtual std::array<platform::COLORREF*, 3> StoredColors() const = 0;
    // Whether any control differs from the settings.
    virtual bool ControlsDiffer() const = 0;

    // The "Colors" group with the three colour buttons in a row.
    QGroupBox* AddColorGroup();
    // The "Graticule" group: the style combo and the expansion point's percent with its spin.
    QGroupBox* AddGraticuleGroup(int styleId, int expansionId, int expansionSpinId);
    // An edit with its spin beside it in the grid's row (label in column 0), the spin's range
    // set. The edit is returned.
    QLineEdit* AddSpinEdit(QGridLayout* grid, int row, int editId, int spinId, int lower, int upper);
    // Takes the colours from the settings and shows them.
    void LoadColors();
    bool ColorsDiffer() const;
    void StoreColors() const;
    // Recomputes the modified mark after every change of these edits and combos and every
    // click of these check boxes.
    void WatchChanges(std::initializer_list<int> changed, std::initializer_list<int> clicked);

    // An edit read as a signed integer (0 when it holds none), a combo's row (-1 for none)
    // and a check box's state, as they stand in the controls.
    int EditInt(int id) const;
    int ComboRow(int id) const;
    bool Checked(int id) const;

    // The expansion point in whole percent of its stored fraction, and back.
    static int PercentOf(double fraction);
    static double FractionOf(int percent) { return percent / 100.0; }

private:
    void PickColor(int index);
    void ShowColors();

    std::array<int, 3> m_colorIds;
};
