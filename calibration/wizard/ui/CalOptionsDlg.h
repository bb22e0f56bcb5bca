#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <functional>
#include <initializer_list>
#include <string>

class CBoard;
class CCalConfig;
class CCalPluginInfoList;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QVBoxLayout;

// The base of the calibration wizard's option dialogs. Each dialog holds copies of one group
// of CCalConfig values; its transfer pair (LoadFrom, StoreTo) converts them to and from what
// the dialog shows, and Edit runs the whole round: load, show, store only on OK. Reset asks
// first, then resets the group in the settings at once (a later Cancel keeps it), loads again
// and shows the new values. The builders lay the template's controls out in its order.
class CCalOptionsDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    // Chooses a calibrator plugin from the list, preset with path; true with the chosen path.
    using ChoosePluginFn =
        std::function<bool(platform::Dialog& owner, const CCalPluginInfoList& list, std::string& path)>;
    // Opens the plugin of path, has it show its configuration and closes it, telling the user
    // what failed. Only given a path the lent catalogue holds exactly.
    using ConfigurePluginFn = std::function<void(platform::Dialog& owner, const std::string& path)>;

    CCalOptionsDlg(int templateId, QWidget* parent);
    ~CCalOptionsDlg() override;

    // The settings the dialog's Reset resets; the process-wide ones unless set (Edit sets them).
    void SetConfig(CCalConfig& config) { m_config = &config; }
    CCalConfig& Config() const { return *m_config; }

    virtual void LoadFrom(const CCalConfig& config) = 0;
    virtual void StoreTo(CCalConfig& config) const = 0;
    // LoadFrom, DoModal, and StoreTo only when it ended with IDOK; the dialog's result.
    int Edit(CCalConfig& config);

    // What "..." and "Configure..." of the plugin choices run: the plugin chooser and the
    // plugin's own configuration dialog; tests put their own in.
    static ChoosePluginFn& ChoosePluginHook();
    static ConfigurePluginFn& ConfigurePluginHook();

    // The master board of the open board system; null without one.
    static CBoard* MasterBoard();

protected:
    // The group's Reset operation of CCalConfig.
    virtual void ResetSettings(CCalConfig& config) = 0;
    // After Reset has loaded and exchanged the new values: spins, radios and enable rules.
    virtual void AfterReset() {}
    void OnReset();

    // Layout: rows of label, control and spin in a grid, inside a group box (its text the
    // next static one) or not; the dialog's buttons in a row at the end.
    QGridLayout* BeginGroup();
    QGridLayout* BeginRows();
    // labelId IDC_STATIC: a static label; 0: no label.
    QLineEdit* EditRow(int labelId, int editId, int spinId = 0, bool floatingSpin = false);
    QCheckBox* CheckRow(int id);
    // A check box with the edit it enables beside it.
    QLineEdit* CheckEditRow(int checkId, int editId);
    // One exclusive group of radio buttons, optionally after a label, on one row.
    void RadioRow(std::initializer_list<int> ids, int labelId = 0);
    QComboBox* ComboRow(int labelId, int comboId);
    // A push button at the end of the current row, or on a row of its own.
    void ButtonInRow(int id);
    void EndLayout(std::initializer_list<int> buttons);

    // Spins: integer ranges, floating ranges with their step and position.
    void SetSpinRange(int spinId, int lower, int upper);
    void SetFloatSpin(int spinId, double minimum, double maximum, double step, double value);
    // Checks the index-th button of ids (none for an index outside them).
    void CheckRadio(std::initializer_list<int> ids, int index);
    bool IsChecked(int id) const;
    // Every "Ohm" of the label's text becomes "Ω".
    void ReplaceOhm(int labelId);

    // The plugin choices: the display name of a path in the lent list (empty when the path is
    // empty or not in it), the chooser, and Configure... (an empty path shows 2472, one the
    // catalogue does not hold exactly 2490).
    std::string PluginDisplayName(const std::string& path) const;
    bool ChoosePlugin(std::string& path);
    void ConfigurePlugin(const std::string& path);

public:
    // The catalogue the plugin choices use, lent by the opener; may stay null.
    const CCalPluginInfoList* PluginList = nullptr;

private:
    QVBoxLayout* m_top;
    QGridLayout* m_grid = nullptr;
    int m_row = 0;
    int m_buttonRow = -1;
    int m_buttonColumn = 3;
    CCalConfig* m_config;
};
