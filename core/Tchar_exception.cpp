#include "core/Tchar_exception.h"

// Anchors the vtable in one object file.
Tchar_exception::~Tchar_exception() = default;
