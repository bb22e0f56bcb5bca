#pragma once

#include <QIcon>

// The program's transport button images by resource number: 162 Stop, 171 Forward, 172 Reverse,
// 173 Next, 174 Previous, 175 Last, 176 First, drawn in code for the 16-pixel buttons. Any other
// number gives an empty image.
QIcon DrawTransportIcon(int resource);
