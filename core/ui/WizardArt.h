#pragma once

#include <QFont>
#include <QPixmap>

// What every wizard of the program shows alike: its artwork, drawn here rather than shipped (a
// tall watermark beside the welcome and completion pages, a small header mark), and the title
// font of the string table ("Verdana Bold" at "130" tenths of a point).
QPixmap WizardWatermark();
QPixmap WizardHeaderMark();
// scale: times the table's size (a banner three times as large, say). Verdana is rarely
// installed here, so it becomes DejaVu Sans, bold, at the same size.
QFont WizardTitleFont(double scale = 1.0);
