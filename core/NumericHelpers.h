#pragma once

#include <cstdint>

// The smallest 1-2-5 step (1, 2, 5 times a power of ten) whose magnitude is at least |x|, with
// the sign of x: axis and grid steps. 0 and NaN give NaN, infinities themselves.
double RoundUpTo125(double x);

// +1 for x >= 0, else -1 (NaN too).
int SignOf(double x);

// Payload bytes per second of a PCI Express link: lanes x rate (GT/s) x 1e9 / 8, the rate
// taken at 80 % below 8 GT/s for the 8b/10b coding of the older generations.
double PcieBytesPerSecond(int lanes, double rateGigaTransfers);

// i in 0..15 with 1 << i == value; 0 when value is no single bit among them.
unsigned BitIndex16(int value);

// The index of a driver channel id (channel A is 0); -1 for 0. Throws kvx::kvx_error for an
// id that is no channel.
int ChannelIndexFromId(int channelId);

// Lengths in the print units of the option table: 0 inch, 1 mm, 2 cm (others as inches).
double InchesToUnit(double inches, int unitId);
double UnitToInches(int unitId, double value);
unsigned UnitDecimals(int unitId);
