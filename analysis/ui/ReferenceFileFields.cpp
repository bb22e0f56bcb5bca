#include "analysis/ui/ReferenceFileFields.h"

bool EditReferenceFileFields(QWidget*, ReferenceFileFields&, std::uint32_t)
{
    return false;
}
