/*
 * Adapts a QListWidget to the list box interface the catalogue fills, keeping a record index in
 * each item's data.
 */
#include "calibration/wizard/ui/CalPluginListBox.h"

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;

} // namespace

CCalPluginListBox::CCalPluginListBox(QWidget* parent) : QListWidget(parent) {}

int CCalPluginListBox::AddString(const std::string& text)
{
    addItem(QString::fromStdString(text));
    // addItem appends, so the new row is the last one.
    return count() - 1;
}

void CCalPluginListBox::SetItemData(int index, std::size_t record)
{
    // item() gives null for a row out of range, and the call then does nothing.
    if (QListWidgetItem* entry = item(index))
        entry->setData(kRecordRole, QVariant::fromValue<qulonglong>(record));
}

void CCalPluginListBox::SetCurSel(int index)
{
    setCurrentRow(index);
}

int CCalPluginListBox::GetCurSel() const
{
    return currentRow();
}

int CCalPluginListBox::GetCount() const
{
    return count();
}

bool CCalPluginListBox::CurrentRecord(std::size_t& record) const
{
    const QListWidgetItem* entry = currentItem();
    if (!entry)
        return false;
    // An item that never got a record yields an invalid QVariant, which keeps it apart from record
    // 0.
    const QVariant data = entry->data(kRecordRole);
    if (!data.isValid())
        return false;
    record = static_cast<std::size_t>(data.toULongLong());
    return true;
}
