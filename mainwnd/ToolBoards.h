#pragma once

class CBoard;
class CBoardConfig;

// What the settings dialogs and tool windows look up of the open system.

// The open system's master board; null without a system.
CBoard* OpenMasterBoard();
// The settings' board count, never negative.
int SettingsBoardCount();
// The settings block of board b; std::invalid_argument outside the settings' board array.
CBoardConfig& BoardSettingsRecord(int b);
