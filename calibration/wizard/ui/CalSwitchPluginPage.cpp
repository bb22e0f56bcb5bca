/*
 * Sets up the plugin page for switch matrices, with its own dialog id and header texts.
 */
#include "calibration/wizard/ui/CalSwitchPluginPage.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

CCalSwitchPluginPage::CCalSwitchPluginPage(CCalPropSheet& sheet) : CCalPluginPage(sheet, IDD, false)
{
    SetHeader(LoadResString(sid::CalSwitchTitle), LoadResString(sid::CalSwitchSubtitle));
}
