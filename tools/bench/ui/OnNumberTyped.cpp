/*
 * Keeps a number field in step with its edit.
 */
#include "tools/bench/ui/OnNumberTyped.h"

#include "platform/ui/PropertyPage.h"

#include <QLineEdit>

void OnNumberTyped(platform::PropertyPage& page, int editId, std::int32_t& field,
                   std::function<void()> recount)
{
    // The handler holds the page and the field by reference, so both must live as long as it can
    // be called.
    page.OnChanged(editId, [&page, editId, &field, recount = std::move(recount)] {
        if (!page.isVisible())
            return;
        bool ok = false;
        const int value = page.Control<QLineEdit>(editId)->text().toInt(&ok);
        if (ok)
            field = value;
        recount();
    });
}
