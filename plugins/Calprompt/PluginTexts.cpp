/*
 * Keeps the captions of both dialogs in one table, keyed by template and control ID, and serves
 * them from a single catalog that is built on first use. The dialogs pass that catalog to their
 * base class when constructed.
 */
#include "plugins/Calprompt/PluginTexts.h"

#include "platform/ui/ControlSite.h"
#include "platform/ui/Ids.h"
#include "plugins/Calprompt/ConfigDlg.h"
#include "plugins/Calprompt/OffsetDlg.h"

namespace calprompt {

namespace {

using C = CConfigDlg;
using O = COffsetDlg;
constexpr int S(int n)
{
    return platform::ControlSite::StaticId(n);
}

// The "&" marks a caption's Alt letter. No letter is used twice within a template, so a new
// caption needs a free one. "Measure offset" and "Prompt" are placeholders that
// COffsetDlg::OnInitDialog replaces.
const KorvelResDialogText kDialogTexts[] = {
    {C::IDD, 0, "Configure Manual Plugin"},
    {C::IDD, S(1), "Identification"},
    {C::IDD, S(2), "&Manufacturer"},
    {C::IDD, S(3), "M&odel"},
    {C::IDD, S(4), "&Serial number"},
    {C::IDD, S(5), "Last &calibration"},
    {C::IDD, S(6), "Next cali&bration"},
    {C::IDD, S(7), "Limits"},
    {C::IDD, S(8), "DC output"},
    {C::IDD, S(9), "Mi&nimum level (V)"},
    {C::IDD, S(10), "Ma&ximum level (V)"},
    {C::IDD, S(11), "Waveforms"},
    {C::IDD, S(12), "Minimum &frequency (MHz)"},
    {C::IDD, S(13), "Maximum f&requency (MHz)"},
    {C::IDD, S(14), "Minimum &amplitude (Vpp)"},
    {C::IDD, S(15), "Maximum amplitud&e (Vpp)"},
    {C::IDD, S(16), "Trigger output"},
    {C::IDD, S(17), "Minimum &level (V)"},
    {C::IDD, S(18), "Maximum le&vel (V)"},
    {C::IDD, S(19), "Options"},
    {C::IDD, C::IDC_NO_PROMPT, "&Do not prompt to change inputs"},
    {C::IDD, platform::IDOK, "OK"},
    {C::IDD, platform::IDCANCEL, "Cancel"},
    {O::IDD, 0, "Measure offset"},
    {O::IDD, O::IDC_PROMPT, "Prompt"},
    {O::IDD, S(1), "Reading (mV)"},
    {O::IDD, platform::IDOK, "OK"},
    {O::IDD, platform::IDCANCEL, "Cancel"},
};

} // namespace

const platform::TextCatalog& PluginTexts()
{
    // Never freed: the plugin stays mapped, and dialogs may look texts up until the end.
    static platform::TextCatalog* catalog = [] {
        auto* texts = new platform::TextCatalog;
        texts->AddDialogTexts(kDialogTexts);
        return texts;
    }();
    return *catalog;
}

} // namespace calprompt
