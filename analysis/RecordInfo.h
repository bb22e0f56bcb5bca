#pragma once

#include <string>

// One array of a multi-array waveform file as the array chooser lists it.
struct CRecordInfo
{
    std::string name; // the array's name in the file
    std::string type; // its element class, e.g. "miDOUBLE"
    std::string size; // its dimensions, e.g. "[1, 4096]"
};
