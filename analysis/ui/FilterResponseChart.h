#pragma once

#include <string>

class QWidget;

// Charts the frequency response of the taps into a temporary "KVX" bitmap file, shows it with
// the taps in the modal "Filter Properties" dialog and deletes the file again (also when the
// chart could not be drawn). False when nothing was shown.
bool ShowFilterResponseChart(const double* taps, int count, const std::string& title,
                             QWidget* parent = nullptr);
