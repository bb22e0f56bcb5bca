#pragma once

#include <QFont>
#include <QPixmap>

// The wizards' artwork, drawn rather than shipped: a tall watermark for the welcome and
// completion pages and a small header mark.
QPixmap WizardWatermark();
QPixmap WizardHeaderMark();

// The title font of the welcome and completion pages from the string table ("Verdana Bold",
// "130" tenths of a point); Verdana is rarely installed here, so it becomes DejaVu Sans, bold,
// at the same size.
QFont WizardTitleFont();
