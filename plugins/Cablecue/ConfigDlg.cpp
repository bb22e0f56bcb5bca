/*
 * Builds a dialog with a caption and an OK and Cancel row, taking its texts from a catalog private
 * to the plugin. Texts() creates that catalog on first use, so it is ready when the base class
 * constructor receives it.
 */
#include "plugins/Cablecue/ConfigDlg.h"

#include "platform/ui/Ids.h"
#include "platform/ui/TextCatalog.h"

#include <QVBoxLayout>

namespace cablecue {

namespace {

const KorvelResDialogText kDialogTexts[] = {
    {CConfigDlg::IDD, 0, "Manual Switch Plugin"},
    {CConfigDlg::IDD, platform::IDOK, "OK"},
    {CConfigDlg::IDD, platform::IDCANCEL, "Cancel"},
};

const platform::TextCatalog& Texts()
{
    // Never freed: the plugin stays mapped after an unload.
    static platform::TextCatalog* catalog = [] {
        auto* texts = new platform::TextCatalog;
        texts->AddDialogTexts(kDialogTexts);
        return texts;
    }();
    return *catalog;
}

} // namespace

CConfigDlg::CConfigDlg(QWidget* parent) : platform::Dialog(IDD, parent, Texts())
{
    auto* top = new QVBoxLayout(this);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
}

} // namespace cablecue
