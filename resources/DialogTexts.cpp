#include "resources/DialogTexts.h"

#include "platform/ui/ControlSite.h"
#include "platform/ui/TextCatalog.h"
#include "resources/MenuTexts.h"

#include <mutex>

namespace {

constexpr std::uint32_t S(int n)
{
    return static_cast<std::uint32_t>(platform::ControlSite::StaticId(n));
}

const KorvelResDialogText kDialogTexts[] = {
    // 160: Configure Preferences
    {160, 0, "Configure Preferences"},
    {160, S(1), "Options"},
    {160, S(2), "&Language"},
    {160, S(3), "&Math channels"},
    {160, S(4), "&Reference channels"},
    {160, 1083, "Sho&w ToolTips"},
    {160, 1078, "Show &frame rate"},
    {160, 1, "OK"},
    {160, 2, "Cancel"},
};

} // namespace

std::span<const KorvelResDialogText> EnglishDialogTexts()
{
    return kDialogTexts;
}

void InstallEnglishDialogTexts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::ProgramTexts().AddDialogTexts(kDialogTexts);
        platform::ProgramTexts().AddDialogTexts(EnglishMenuTexts());
    });
}
