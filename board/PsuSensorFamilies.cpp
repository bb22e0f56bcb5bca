/*
 * Maps a board type number to a fixed description of what its ADT7411 chips measure. Small
 * constexpr helpers build one row each, the tables line those rows up ten to a device, and a
 * family object joins a table with its device count and the log text for a wrong count.
 * FindPsuSensorFamily then picks the family object for a type. A row carries no channel number, so
 * its position alone ties it to a device and a chip channel. All of it is constant data, with
 * nothing to set up or free.
 */
#include "board/PsuSensorFamilies.h"

#include "board/PsuSensorChannelInfo.h"

#include <iterator>

// Each device's rows: VDD, internal temperature, AIN1 .. AIN8. V: a voltage (ideal, full scale,
// offset); T: a temperature of the chip's own kind (ideal); Diode: a diode temperature (full
// scale, offset, ideal, gain, diode offset); I: a current (ideal, full scale, limits low and
// high, warnings low and high); U: an unassigned input.

namespace {

using Info = CPsuSensorChannelInfo;

constexpr PsuSensorRow V(const char* description, double ideal, double fullScale, double offset = 0.0)
{
    return {description, Info::TypeVoltage, ideal, fullScale, offset};
}

// Stops after the ideal, which leaves the full scale at the struct's default of 2.25 and the
// offset at 0.0.
constexpr PsuSensorRow T(const char* description, double ideal)
{
    return {description, Info::TypeInternalTemperature, ideal};
}

// The arguments come in another order than the struct's fields: full scale and offset precede the
// ideal here, while the row stores the ideal first. Swapped doubles still compile, so check a new
// call against this signature.
constexpr PsuSensorRow Diode(const char* description, double fullScale, double offset, double ideal,
                             double gain, double diodeOffset)
{
    return {description, Info::TypeDiodeTemperature, ideal, fullScale, offset, gain, diodeOffset};
}

// In every row built here the high limit lies below the full scale and the ideal between the two
// warning levels, as in full scale 2.25, limits 0.0 and 2.0, warnings 0.2 and 1.6, ideal 1.2.
constexpr PsuSensorRow I(const char* description, double ideal, double fullScale, double limitLow,
                         double limitHigh, double warningLow, double warningHigh)
{
    PsuSensorRow row{description, Info::TypeCurrent, ideal, fullScale};
    // Set by name because offset, gain and diode offset come before the limits in the struct;
    // those three keep their defaults.
    row.limitLow = limitLow;
    row.limitHigh = limitHigh;
    row.warningLow = warningLow;
    row.warningHigh = warningHigh;
    return row;
}

// An input without a signal still needs its row, or every later entry would move to the wrong chip
// channel. The text is optional: family F names one such input TP48.
constexpr PsuSensorRow U(const char* description = "")
{
    return {description, Info::TypeUnassigned};
}

// Chip channels 0 and 1 of every device.
constexpr PsuSensorRow kVdd = V("", 3.3, 7.0);
// Both shared rows open each block of ten, so a change to either reaches every device of every
// family.
constexpr PsuSensorRow kChipTemperature = T("", 35.0);

// This value and the next lie near the plain 3.0 and 6.75 of other rows but do not equal them, so
// the two kinds must not be merged.
constexpr double kFs2V99 = 2.9975083056478407;
constexpr double kFs6V76 = 6.759018036072144;
constexpr double kFs2V73 = 2.7338709677419355;

// Entry 22, for example, is chip channel 22 mod 10 = 2 of device 22 / 10 + 1 = 3, the "ADC
// Temperature" row.
constexpr PsuSensorRow kFamilyA[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("P3V3", 3.3, 3.75),
    V("5V", 5.0, 6.75),
    V("2_5VD", 2.5, 3.0),
    V("1_8VD", 1.8, 2.25),
    V("1_2VD", 1.2, 2.25),
    V("VTT", 0.9, 2.25),
    I("+12V_VI", 2.0, 9.0, 0.0, 6.0, 0.8, 5.4),
    I("3V3_VI", 1.2, 2.25, 0.0, 2.0, 0.2, 1.6),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("VCCA", 1.2, 2.25),
    V("TXVR_VCCA", 3.3, 3.75),
    U(),
    V("TXVR_VCCT", 1.2, 2.25),
    V("TXVR_VCCR", 1.2, 2.25),
    V("TXVR_VCCHTX", 1.2, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    Diode("ADC Temperature", 2.25, 80.0, 0.0, -666.6666666666667, 0.708),
    V("4V5_R", 5.0, kFs6V76),
    V("4V75_A", 4.75, kFs6V76),
    V("A_VCCA5", 5.0, 6.75),
    V("B_VCCA5", 5.0, 6.75),
    V("N4V75_A", -4.75, 9.36, -7.9),
    V("A_M1V", -1.2, 6.75, -6.6),
    V("B_M1V", -1.2, 6.75, -6.6),
};

// The ADC temperature is a T row here, without the gain and diode offset that families A, D and G
// give theirs.
constexpr PsuSensorRow kFamilyB[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("1_8VOSC_R", 1.8, 2.25),
    V("2V4", 2.4, kFs2V99),
    V("2.5V", 2.5, kFs2V99),
    V("0_9VD", 0.9, 2.25),
    V("1_5VD", 1.2, 2.25),
    V("VTT", 0.75, 2.25),
    I("+12V_VI", 1.5, 4.5, 0.0, 3.0, 0.4, 2.4),
    I("+3.3_VI", 4.166666666666667, 9.375, 0.0, 8.333333333333334, 0.8333333333333335, 6.666666666666668),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("S4VCCPT", 1.5, 2.25),
    V("S4VCCD_PLL", 0.9, 2.25),
    V("S4VCCA_GXB", 3.0, 3.75),
    V("S4VCCAUX", 2.5, kFs2V99),
    V("S4VCC_GXB", 1.1, 2.25),
    V("S4VCCH_GXB", 1.5, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    T("ADC Temperature", 50.0),
    U(),
    V("+4.75VA", 4.75, kFs6V76),
    V("3.3V", 3.3, kFs6V76),
    V("1.9A", 1.9, 2.25),
    V("N5V", -5.0, 9.36, -7.9),
    V("+5VR", 5.0, kFs6V76),
    V("ADC Amp Voltages", 1.833, 2.25),
};

// Differs from family B in four rows: the last of device 2 (ideal 1.4 instead of 1.5) and the
// first two and the last input of device 3. A change to a row they share has to be made in both
// tables.
constexpr PsuSensorRow kFamilyC[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("1_8VOSC_R", 1.8, 2.25),
    V("2V4", 2.4, kFs2V99),
    V("2.5V", 2.5, kFs2V99),
    V("0_9VD", 0.9, 2.25),
    V("1_5VD", 1.2, 2.25),
    V("VTT", 0.75, 2.25),
    I("+12V_VI", 1.5, 4.5, 0.0, 3.0, 0.4, 2.4),
    I("+3.3_VI", 4.166666666666667, 9.375, 0.0, 8.333333333333334, 0.8333333333333335, 6.666666666666668),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("S4VCCPT", 1.5, 2.25),
    V("S4VCCD_PLL", 0.9, 2.25),
    V("S4VCCA_GXB", 3.0, 3.75),
    V("S4VCCAUX", 2.5, kFs2V99),
    V("S4VCC_GXB", 1.1, 2.25),
    V("S4VCCH_GXB", 1.4, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    V("3.8V", 3.8, 6.75),
    V("P_3V3V_AMP", 3.3, 6.75),
    V("+4.75VA", 4.75, kFs6V76),
    V("3.3V", 3.3, kFs6V76),
    V("1.9A", 1.9, 2.25),
    V("N5V", -5.0, 9.36, -7.9),
    V("+5VR", 5.0, kFs6V76),
    V("N1V5_P3V3_AMP", 6.75, 2.25, -5.0),
};

// Devices 1 and 2 match family A except for the +12V_VI ideal, 4.8 instead of 2.0; device 3 has
// its own rows.
constexpr PsuSensorRow kFamilyD[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("P3V3", 3.3, 3.75),
    V("5V", 5.0, 6.75),
    V("2_5VD", 2.5, 3.0),
    V("1_8VD", 1.8, 2.25),
    V("1_2VD", 1.2, 2.25),
    V("VTT", 0.9, 2.25),
    I("+12V_VI", 4.8, 9.0, 0.0, 6.0, 0.8, 5.4),
    I("3V3_VI", 1.2, 2.25, 0.0, 2.0, 0.2, 1.6),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("VCCA", 1.2, 2.25),
    V("TXVR_VCCA", 3.3, 3.75),
    U(),
    V("TXVR_VCCT", 1.2, 2.25),
    V("TXVR_VCCR", 1.2, 2.25),
    V("TXVR_VCCHTX", 1.2, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    Diode("ADC Temperature", 2.25, 0.0, 80.0, -90.90909090909092, 2.105),
    U("TP5"),
    V("+4.75VA", 4.75, kFs6V76),
    U(),
    U(),
    V("N4V75_A", -4.75, 9.36, -7.9),
    V("-2.4A", -2.4, 9.36, -7.9),
    V("+3.3VA", 3.3, 6.75),
};

// Two devices, so the entries end at index 19.
constexpr PsuSensorRow kFamilyE[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("P3V3", 3.3, 3.75),
    V("5V", 5.0, 6.75),
    U(),
    V("1V8", 1.8, 2.25),
    V("1V2", 1.2, 2.25),
    V("VTT", 0.9, 2.25),
    U(),
    U(),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("VCCA", 1.2, 2.25),
    V("TXVR_VCCA", 3.3, 3.75),
    U(),
    V("TXVR_VCCT", 1.2, 2.25),
    V("TXVR_VCCR", 1.2, 2.25),
    V("TXVR_VCCHTX", 1.2, 2.25),
};

// Device 1 matches family A apart from 3V3_VI, which has a full scale of 9.0 and a high limit of
// 8.0. All eight inputs of device 3 are voltages.
constexpr PsuSensorRow kFamilyF[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("P3V3", 3.3, 3.75),
    V("5V", 5.0, 6.75),
    V("2_5VD", 2.5, 3.0),
    V("1_8VD", 1.8, 2.25),
    V("1_2VD", 1.2, 2.25),
    V("VTT", 0.9, 2.25),
    I("+12V_VI", 2.0, 9.0, 0.0, 6.0, 0.8, 5.4),
    I("3V3_VI", 2.0, 9.0, 0.0, 8.0, 0.8, 6.4),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("VCCA", 1.2, 2.25),
    V("TXVR_VCCA", 3.3, 3.75),
    U("TP48"),
    V("TXVR_VCCT", 1.2, 2.25),
    V("TXVR_VCCR", 1.2, 2.25),
    V("TXVR_VCCHTX", 1.2, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    V("1.1VD", 1.1, 2.25),
    V("+3.3VADC", 3.3, 3.75),
    V("+4.75VA", 4.75, kFs6V76),
    V("A_AVDD1", 1.8, 2.25),
    V("B_AVDD1", 1.8, 2.25),
    V("-4.75VA", -4.75, 9.36, -7.9),
    V("+3.3VA", 3.3, 3.75),
    V("CPF_1_25V", 1.25, 2.25),
};

// Device 1 has family D's figures under partly different signal names, and device 2 equals family
// A's.
constexpr PsuSensorRow kFamilyG[] = {
    // device 1
    kVdd,
    kChipTemperature,
    V("P3V3", 3.3, 3.75),
    V("5V", 5.0, 6.75),
    V("2V5", 2.5, 3.0),
    V("1V8", 1.8, 2.25),
    V("1V2", 1.2, 2.25),
    V("VTT", 0.9, 2.25),
    I("12V_VI", 4.8, 9.0, 0.0, 6.0, 0.8, 5.4),
    I("3V3_VI", 1.2, 2.25, 0.0, 2.0, 0.2, 1.6),
    // device 2
    kVdd,
    kChipTemperature,
    T("FPGA Temperature", 50.0),
    U(),
    V("VCCA", 1.2, 2.25),
    V("TXVR_VCCA", 3.3, 3.75),
    U(),
    V("TXVR_VCCT", 1.2, 2.25),
    V("TXVR_VCCR", 1.2, 2.25),
    V("TXVR_VCCHTX", 1.2, 2.25),
    // device 3
    kVdd,
    kChipTemperature,
    Diode("ADC Temperature", 2.25, 80.0, 80.0, -666.6666666666667, 0.708),
    V("4V5_R", 5.0, kFs6V76),
    V("4V75_A", 4.75, kFs6V76),
    V("2V5_A", 2.5, kFs2V73),
    V("2V5_B", 2.5, kFs2V73),
    V("N4V75_A", -4.75, 9.36, -7.9),
    V("N2V5_A", -2.5, 9.36, -7.9),
    V("N2V5_B", -2.5, 9.36, -7.9),
};

// Ten rows per device.
static_assert(std::size(kFamilyA) == 30 && std::size(kFamilyB) == 30 && std::size(kFamilyC) == 30);
// A dropped or doubled row would shift all rows after it, so the build stops instead. Family E has
// 20 rows for its two devices.
static_assert(std::size(kFamilyD) == 30 && std::size(kFamilyE) == 20 && std::size(kFamilyF) == 30);
static_assert(std::size(kFamilyG) == 30);

// The span refers to a table of static storage, so a family and its rows stay valid for the whole
// run. The device count must be a tenth of the table's size; the asserts above check the sizes but
// not this count. The format text takes one int.
constexpr PsuSensorFamily kA{'A', 3, "[1382] Unexpected ADT7411 device count %d", kFamilyA};
constexpr PsuSensorFamily kB{'B', 3, "[1383] Unexpected ADT7411 device count %d", kFamilyB};
constexpr PsuSensorFamily kC{'C', 3, "[1383] Unexpected ADT7411 device count %d", kFamilyC};
constexpr PsuSensorFamily kD{'D', 3, "[1384] Unexpected ADT7411 device count %d", kFamilyD};
constexpr PsuSensorFamily kE{'E', 2, "[1385] Unexpected ADT7411 device count %d", kFamilyE};
constexpr PsuSensorFamily kF{'F', 3, "[1386] Unexpected ADT7411 device count %d", kFamilyF};
constexpr PsuSensorFamily kG{'G', 3, "[1387] Unexpected ADT7411 device count %d", kFamilyG};

} // namespace

// Type 18 gives family A, while type 12 has no case and gives null, so the caller must test the
// result. The object belongs to this table and must not be deleted.
const PsuSensorFamily* FindPsuSensorFamily(std::uint32_t boardType)
{
    switch (boardType) {
    case 14:
    case 15:
    case 18:
    case 19:
        return &kA;
    case 25:
    case 27:
    case 29:
    case 33:
    case 42:
        return &kB;
    case 30:
        return &kC;
    case 16:
    case 17:
        return &kD;
    case 11:
    case 20:
        return &kE;
    case 22:
    case 24:
        return &kF;
    case 13:
    case 21:
    case 26:
        return &kG;
    default:
        return nullptr;
    }
}
