#include "display/CanvasTip.h"

void CCanvasTip::Hide() {}
