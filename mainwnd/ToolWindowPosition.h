#pragma once

class CWindowPos;

// The entry of the settings' window-position table with that name, or null.
CWindowPos* WindowPosNamed(const char* name);
