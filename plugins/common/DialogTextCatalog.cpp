#include "plugins/common/DialogTextCatalog.h"

#include <map>

const platform::TextCatalog& DialogTextCatalog(std::span<const KorvelResDialogText> texts)
{
    // Never destroyed: a dialog still open at exit keeps using its catalog.
    static auto* catalogs = new std::map<const KorvelResDialogText*, platform::TextCatalog*>;
    platform::TextCatalog*& catalog = (*catalogs)[texts.data()];
    if (!catalog) {
        catalog = new platform::TextCatalog;
        catalog->AddDialogTexts(texts);
    }
    return *catalog;
}
