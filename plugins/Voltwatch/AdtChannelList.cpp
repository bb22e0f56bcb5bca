/*
 * Keeps the list of monitored channels for one board and reads their values from one of three
 * sources: simulation, the sensor chips' registers, or the driver's own channel records. The list
 * is filled either from built-in rail tables, ten inputs per chip, or from the driver, and the
 * table kind left behind decides which way a single channel is read later. System, access code,
 * simulation flag and fractions must be set before the tables are built, since building already
 * uses them. Readings are stored in the channels, where their limits can be checked.
 */
#include "plugins/Voltwatch/AdtChannelList.h"

#include "kvx/DriverEntries.h"
#include "platform/Random.h"
#include "plugins/common/PluginHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// A driver call that returns any other value is treated as failed.
constexpr std::uint32_t kDriverSuccess = 512;

// One entry of the rail tables.
struct Rail
{
    // An entry left at its defaults describes an input that is present but not read, which is what
    // Unassigned relies on.
    std::int32_t kind = CAdtChannel::KindUnassigned;
    const char* label = "";
    double ideal = 0.0;
    double fullScale = 2.25;
    double offset = 0.0;
    // Asks BuildRailTables to work out the limits from the kind, the ideal and the current
    // fractions. Current channels leave it false and bring their own limits.
    bool defaultLimits = false;
    double limits[4] = {0, 0, 0, 0}; // current channels: high, low, warning high, warning low
    double diodeOffset = 0.708;
    double gain = 0.0;
};

// Negative rails use the offset to shift the measured range below zero. With full scale 9.36 and
// offset -7.9, code 317 is 2.898 - 7.9, about -5.0 V.
Rail V(const char* label, double ideal, double fullScale = 2.25, double offset = 0.0)
{
    Rail r;
    r.kind = CAdtChannel::KindVoltage;
    r.label = label;
    r.ideal = ideal;
    r.fullScale = fullScale;
    r.offset = offset;
    r.defaultLimits = true;
    return r;
}
// The rail starts without an error or warning band. On real hardware ReadDeviceLimits may still
// give it error limits from the chip.
Rail NoLimits(Rail r)
{
    r.defaultLimits = false;
    return r;
}
// Mind the order: the warning limits come in as low, high, but are stored as high, low to suit
// SetLimits. For "+12V_VI" with 3, 0, 0.4, 2.4 the stored array is 3, 0, 2.4, 0.4.
Rail I(const char* label, double ideal, double fullScale, double high, double low, double warningLow,
       double warningHigh)
{
    Rail r;
    r.kind = CAdtChannel::KindCurrent;
    r.label = label;
    r.ideal = ideal;
    r.fullScale = fullScale;
    r.limits[0] = high;
    r.limits[1] = low;
    r.limits[2] = warningHigh;
    r.limits[3] = warningLow;
    return r;
}
Rail T(const char* label, double ideal)
{
    Rail r;
    r.kind = CAdtChannel::KindInternalTemperature;
    r.label = label;
    r.ideal = ideal;
    r.defaultLimits = true;
    return r;
}
// Building on T keeps defaultLimits set, so a diode gets the same fixed temperature limits as an
// internal sensor. Only the conversion differs.
Rail Diode(const char* label, double ideal, double offset, double diodeOffset, double gain)
{
    Rail r = T(label, ideal);
    r.kind = CAdtChannel::KindDiodeTemperature;
    r.offset = offset;
    r.diodeOffset = diodeOffset;
    r.gain = gain;
    return r;
}
Rail Unassigned(const char* label = "")
{
    Rail r;
    r.label = label;
    return r;
}

constexpr double kFs2997 = 2.9975083056478407;
constexpr double kFs6759 = 6.759018036072144;
constexpr double kFs2733 = 2.7338709677419355;

// Chip 1, AIN1 to AIN8.
Rail Chip1(std::uint32_t t, int ain)
{
    // The kind tested here has already been through TableKind, so 15 arrives as 14 and 42 as 25. A
    // kind that matches none of the flags takes the last alternative of each input, so a new board
    // kind silently gets those rails unless it is added here.
    const bool a = t == 25 || t == 30, b = t == 14 || t == 16, c = t == 22, k11 = t == 11;
    switch (ain) {
    case 1:
        return a   ? V("1_8VOSC_R", 1.8)
               : b ? V("TP43 P3V3", 3.3, 3.75)
               : c ? V("P3V3_TP P3V3", 3.3, 3.75)
                   : V("TP39 P3V3", 3.3, 3.75);
    case 2:
        return a   ? V("2V4", 2.4, kFs2997)
               : b ? V("TP41 5V", 5.0, 6.75)
               : c ? V("5V", 5.0, 6.75)
                   : V("TP37 5V", 5.0, 6.75);
    case 3:
        return a     ? V("2.5V", 2.5, kFs2997)
               : b   ? V("TP44 2_5VD", 2.5, 3.0)
               : c   ? V("2_5VD", 2.5, 3.0)
               : k11 ? Unassigned()
                     : V("TP40 2V5", 2.5, 3.0);
    case 4:
        return a ? V("0_9VD", 0.9) : b ? V("TP49 1_8VD", 1.8) : c ? V("1_8VD", 1.8) : V("TP45 1V8", 1.8);
    case 5:
        return a ? V("1_5VD", 1.5) : b ? V("TP46 1_2VD", 1.2) : c ? V("1_2VD", 1.2) : V("TP42 1V2", 1.2);
    case 6:
        return a ? V("VTT", 0.75) : b ? V("TP50 VTT", 0.9) : c ? V("VTT", 0.9) : V("TP46 VTT", 0.9);
    case 7:
        return a     ? I("+12V_VI", 1.5, 4.5, 3, 0, 0.4, 2.4)
               : b   ? I("TP51 +12V_VI", 4.8, 9.0, 6, 0, 0.8, 5.4)
               : c   ? I("+12V_VI", 2.0, 9.0, 6, 0, 0.8, 5.4)
               : k11 ? Unassigned()
                     : I("TP47 12V_VI", 4.8, 9.0, 6, 0, 0.8, 5.4);
    // Stands for AIN8. BuildRailTables passes only 1 to 8.
    default:
        return a     ? I("+3.3_VI", 4.166666666666667, 9.375, 8.333333333333334, 0, 0.8333333333333335,
                         6.666666666666668)
               : b   ? I("TP47 3V3_VI", 1.2, 2.25, 2, 0, 0.2, 1.6)
               : c   ? I("3V3_VI", 2.0, 9.0, 8, 0, 0.8, 6.4)
               : k11 ? Unassigned()
                     : I("TP43 3V3_VI", 1.2, 2.25, 2, 0, 0.2, 1.6);
    }
}

// Chip 2, AIN1 to AIN8.
Rail Chip2(std::uint32_t t, int ain)
{
    const bool b = t == 14 || t == 16, c = t == 22;
    switch (ain) {
    case 1:
        // This is an AIN input typed as an internal temperature, so CodeToValue reads its code as
        // signed quarter degrees and ignores full scale and offset.
        return T("FPGA Temperature", 50.0);
    case 2:
        return Unassigned();
    case 3:
        return t == 25 || t == 30 ? V("S4VCCPT", 1.5)
               : b                ? V("TP45 VCCA", 1.2)
               : c                ? V("VCCA", 1.2)
                                  : V("TP41 VCCA", 1.2);
    case 4:
        return t == 25   ? V("S4VCCD_PLL", 0.9)
               : t == 30 ? V("TP51 TXVR_VCCA", 3.3, 3.75)
               : b       ? V("TP55 TXVR_VCCA", 3.3, 3.75)
               : c       ? V("TXVR_VCCA", 3.3, 3.75)
                         : V("TP51 TXVR_VCCA", 3.3, 3.75);
    case 5:
        return t == 25 || t == 30 ? V("S4VCCA_GXB", 3.0, 3.75) : Unassigned("TP48");
    case 6:
        return t == 25 || t == 30 ? V("S4VCCAUX", 2.5, kFs2997)
               : b                ? V("TP53 TXVR_VCCT", 1.2)
               : c                ? V("TXVR_VCCT", 1.2)
                                  : V("TP49 TXVR_VCCT", 1.2);
    case 7:
        return t == 25   ? V("S4VCC_GXB", 1.1)
               : t == 30 ? V("TP44 TXVR_VCCR", 1.2)
               : b       ? V("TP48 TXVR_VCCR", 1.2)
               : c       ? V("TXVR_VCCR", 1.2)
                         : V("TP44 TXVR_VCCR", 1.2);
    default:
        return t == 25   ? V("S4VCCH_GXB", 1.5)
               : t == 30 ? V("S4VCCH_GXB", 1.4)
               : b       ? V("TP54 TXVR_VCCHTX", 1.2)
               : c       ? V("TXVR_VCCHTX", 1.2)
                         : V("TP50 TXVR_VCCHTX", 1.2);
    }
}

// Chip 3, AIN1 to AIN8 (three-chip layouts).
Rail Chip3(std::uint32_t t, int ain)
{
    // The fallback for AIN1, used by kind 14 and by the kinds the selection below does not list. A
    // diode voltage of 0.708 V reads 80 degrees, and each further 0.03 V takes off 20.
    const Rail kind14Adc = Diode("ADC Temperature", 80.0, 80.0, 0.708, -666.6666666666667);
    switch (ain) {
    case 1:
        return t == 25   ? T("ADC Temperature", 50.0)
               : t == 30 ? V("3.8V", 3.8, 6.75)
               : t == 16 ? Diode("ADC Temperature", 80.0, 0.0, 2.105, -90.90909090909092)
               : t == 22 ? V("1.1VD", 1.1)
                         : kind14Adc;
    case 2:
        return t == 25   ? Unassigned()
               : t == 30 ? V("P_3V3V_AMP", 3.3, 6.75)
               : t == 14 ? V("TP14 4V5_R", 5.0, kFs6759)
               : t == 16 ? Unassigned("TP5")
               : t == 22 ? V("+3.3VADC", 3.3, 3.75)
                         : V("TP13 4V5_R", 5.0, kFs6759);
    case 3:
        return t == 25 || t == 30 ? V("+4.75VA", 4.75, kFs6759)
               : t == 14          ? V("TP12 4V75_A", 4.75, kFs6759)
               : t == 16          ? V("TP6 +4.75VA", 4.75, kFs6759)
               : t == 22          ? V("+4.75VA", 4.75, kFs6759)
                                  : V("TP16 4V75_A", 4.75, kFs6759);
    case 4:
        // Without a default band these rails cannot raise a warning, because the chip supplies
        // error limits only.
        return t == 25 || t == 30 ? NoLimits(V("3.3V", 3.3, kFs6759))
               : t == 14          ? V("TP20 A_VCCA5", 5.0, 6.75)
               : t == 16          ? Unassigned("TP15 A_VCCA5")
               : t == 22          ? NoLimits(V("A_AVDD1", 1.8))
                                  : V("TP14 2V5_A", 2.5, kFs2733);
    case 5:
        return t == 25   ? NoLimits(V("1.9A", 1.9))
               : t == 30 ? NoLimits(V("P_1V8A", 1.87))
               : t == 14 ? V("TP18 B_VCCA5", 5.0, 6.75)
               : t == 16 ? Unassigned("TP12")
               : t == 22 ? NoLimits(V("B_AVDD1", 1.8))
                         : V("TP8 2V5_B", 2.5, kFs2733);
    case 6:
        return t == 25 || t == 30 ? V("N5V", -5.0, 9.36, -7.9)
               : t == 14          ? V("TP17 N4V75_A", -4.75, 9.36, -7.9)
               : t == 16          ? V("TP11 N4V75_A", -4.75, 9.36, -7.9)
               : t == 22          ? V("-4.75VA", -4.75, 9.36, -7.9)
                                  : V("TP9 N4V75_A", -4.75, 9.36, -7.9);
    case 7:
        return t == 25 || t == 30 ? V("+5VR", 5.0, kFs6759)
               : t == 14          ? V("TP21 A_M1V", -1.2, 6.75, -6.6)
               : t == 16          ? V("TP14 -2.4A", -2.4, 9.36, -7.9)
               : t == 22          ? V("+3.3VA", 3.3, 3.75)
                                  : V("TP12 N2V5_A", -2.5, 9.36, -7.9);
    default:
        return t == 25   ? V("ADC Amp Voltages", 1.833)
               : t == 30 ? NoLimits(V("N1V5_P3V3_AMP", -3.3, 6.75, -5.0))
               : t == 14 ? V("TP19 B_M1V", -1.2, 6.75, -6.6)
               : t == 16 ? V("TP13 +3.3VA", 3.3, 6.75)
               : t == 22 ? V("CPF_1_25V", 1.25)
                         : V("TP7 N2V5_B", -2.5, 9.36, -7.9);
    }
}

// Indexed by the input number within a chip, in the order the list uses: supply, temperature, then
// the eight analog inputs. AIN1 is therefore input 2.
const char* const kInputNames[10] = {
    "VDD", "Internal Temperature", "AIN1", "AIN2", "AIN3", "AIN4", "AIN5", "AIN6", "AIN7", "AIN8"};

// The high and low limit registers of a chip input.
std::pair<std::uint8_t, std::uint8_t> LimitRegisters(int input)
{
    // The register pairs of the first three inputs are listed one by one, because the regular run
    // starts only at 0x2B with input 3. From there each input takes two registers, high first:
    // input 9 gives 0x2B + 12 = 0x37 and 0x38.
    if (input == 0)
        return {0x23, 0x24};
    if (input == 1)
        return {0x25, 0x26};
    if (input == 2)
        return {0x27, 0x28};
    const auto high = static_cast<std::uint8_t>(0x2B + 2 * (input - 3));
    return {high, static_cast<std::uint8_t>(high + 1)};
}

// Units 0 to 2 count in thousandths and 3 to 5 in millionths, so 3300 in unit 0 becomes 3.3.
// Larger units are left unscaled.
double Divisor(std::uint32_t unit)
{
    return unit <= 2 ? 1000.0 : unit <= 5 ? 1000000.0 : 1.0;
}

// The source of random draws for simulated readings when no m_draw has been set.
int DefaultDraw()
{
    return platform::Rand();
}

} // namespace

// Only stores the values. BuildRailTables reads the chips' limits unless simulated is set, so this
// has to come first.
void CAdtChannelList::SetSystem(std::uint32_t systemId, std::uint32_t accessCode, bool simulated)
{
    m_systemId = systemId;
    m_accessCode = accessCode;
    m_simulated = simulated;
}

// Limits already computed do not follow a change made here; the rail tables must be built again.
// Simulated readings take the new error fraction at once.
void CAdtChannelList::SetFractions(double errorFraction, double warningFraction)
{
    m_errorFraction = errorFraction;
    m_warningFraction = warningFraction;
}

// ReadChannelValue asks this about the table kind. Each value TableKind maps to lies in the
// accepted set, while the 0 set by LoadDriverChannels does not, which sends driver lists down the
// driver path.
bool CAdtChannelList::IsRegisterBoard(std::uint32_t kind)
{
    return (kind >= 1 && kind <= 26) || kind == 28 || kind == 30 || kind == 42;
}

// Boards that share a rail layout are folded into one kind, so the chip tables need to know only
// the representative. Kinds not listed stand for themselves.
std::uint32_t CAdtChannelList::TableKind(std::uint32_t kind)
{
    switch (kind) {
    case 15:
    case 18:
    case 19:
        return 14;
    case 17:
        return 16;
    case 20:
        return 11;
    case 21:
    case 26:
        return 13;
    case 24:
        return 22;
    case 42:
        return 25;
    default:
        return kind;
    }
}

int CAdtChannelList::ChipCount(std::uint32_t tableKind)
{
    // Takes the folded kind: board kind 20 must already have become 11 to get two chips.
    return tableKind == 11 ? 2 : 3;
}

const CAdtChannel& CAdtChannelList::Channel(std::size_t index) const
{
    // One shared, constant channel answers for every index past the end, so display code can ask
    // without checking the size. It is absent and has zero scale.
    static const CAdtChannel neutral = [] {
        CAdtChannel c;
        c.fullScale = 0.0;
        c.diodeOffset = 0.0;
        return c;
    }();
    return index < m_channels.size() ? m_channels[index] : neutral;
}

CAdtChannel& CAdtChannelList::MutableChannel(std::size_t index)
{
    // Unlike Channel, this throws std::out_of_range for a bad index, as there is no shared neutral
    // channel that could be handed out for writing. The reference is lost when the list is
    // rebuilt.
    return m_channels.at(index);
}

void CAdtChannelList::BuildRailTables(std::uint32_t boardKind)
{
    m_tableKind = TableKind(boardKind);
    m_deviceCount = ChipCount(m_tableKind);
    // Replaces the whole list, old readings included. A channel sits at (chip - 1) * 10 + input,
    // so AIN1 of chip 2 is at 12; ReadChannelCode undoes the same formula.
    m_channels.assign(static_cast<std::size_t>(m_deviceCount) * 10, CAdtChannel());
    for (int chip = 1; chip <= m_deviceCount; ++chip) {
        for (int input = 0; input < 10; ++input) {
            Rail r;
            // The first two inputs are the same on each chip: its 3.3 V supply and its own
            // temperature. The rest come from the board's tables, with input 2 passed as AIN1.
            if (input == 0)
                r = V("", 3.3, 7.0);
            else if (input == 1)
                r = T("", 35.0);
            else
                r = chip == 1   ? Chip1(m_tableKind, input - 1)
                    : chip == 2 ? Chip2(m_tableKind, input - 1)
                                : Chip3(m_tableKind, input - 1);
            CAdtChannel& c = m_channels[static_cast<std::size_t>((chip - 1) * 10 + input)];
            c.kind = r.kind;
            c.name = kInputNames[input];
            c.label = r.label;
            c.ideal = r.ideal;
            c.fullScale = r.fullScale;
            c.offset = r.offset;
            c.diodeOffset = r.diodeOffset;
            c.gain = r.gain;
            // Unassigned inputs and NoLimits rails pass through neither branch and keep zero
            // limits, which means no band.
            if (r.kind == CAdtChannel::KindCurrent)
                c.SetLimits(r.limits[0], r.limits[1], r.limits[2], r.limits[3]);
            else if (r.defaultLimits)
                c.SetDefaultLimits(m_errorFraction, m_warningFraction);
        }
        // Must follow the loop, since the limit codes are converted with the kind and scale just
        // set. The chip's values replace the error limits only; the warning limits stay. The
        // result is not needed: after a failed read the remaining channels keep their table
        // limits.
        if (!m_simulated)
            ReadDeviceLimits(static_cast<std::uint32_t>(chip));
    }
}

void* CAdtChannelList::Board(std::uint32_t boardId, const char* failure) const
{
    // Looks the board up afresh for each access, so no handle is kept between calls. The failure
    // text must take the system id and then the board id.
    void* board = KorvelGetBoardBySystemID(m_systemId, boardId);
    if (!board)
        CPluginHost::Instance().Log(failure, m_systemId, static_cast<std::int32_t>(boardId));
    return board;
}

bool CAdtChannelList::UsesDriverChannels(std::uint32_t systemId, std::uint32_t boardId) const
{
    // The lookup bypasses Board, so a missing board simply answers false and leaves no log entry.
    void* board = KorvelGetBoardBySystemID(systemId, boardId);
    return board && UsesDriverChannels(KorvelGetBoardKind(board));
}

std::optional<std::uint8_t> CAdtChannelList::ReadAdtRegister(std::uint32_t boardId, std::uint32_t device,
                                                             std::uint32_t reg) const
{
    void* board = Board(boardId, "[850] Open system Id %lu board Id %ld failed.");
    if (!board)
        return std::nullopt;
    std::uint32_t value = 0;
    // Each chip has a window of 256 registers, chosen by the device number modulo 4. Device 1,
    // register 0x07 becomes 0x80000107, and device 4 would use window 0.
    const std::uint32_t number = 0x80000000u + 256u * (device % 4) + reg;
    if (KorvelReadRegister(board, number, &value, m_accessCode) != kDriverSuccess) {
        CPluginHost::Instance().Log("[852] KorvelReadRegister %08x failed", reg);
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::optional<std::int32_t> CAdtChannelList::ReadChannelCode(std::uint32_t boardId, std::size_t index) const
{
    // Devices count from 1, so index 17 is input 7 of device 2.
    const auto device = static_cast<std::uint32_t>(index / 10 + 1);
    const int input = static_cast<int>(index % 10);
    std::uint32_t lowRegister = 0x03, shift = 0, highRegister = 0;
    // The supply and the temperature share low register 0x03: the temperature has bits 0 and 1,
    // the supply bits 2 and 3.
    if (input == 0) {
        shift = 2;
        highRegister = 0x06;
    } else if (input == 1) {
        highRegister = 0x07;
    } else {
        const int k = input - 1; // AIN1..AIN8
        // Four analog inputs share one low register, two bits each. For AIN6, k is 6, so the low
        // bits are in 0x05 at shift 2 and the high byte is in 0x0D.
        lowRegister = k <= 4 ? 0x04 : 0x05;
        shift = static_cast<std::uint32_t>(2 * ((k - 1) % 4));
        highRegister = static_cast<std::uint32_t>(0x07 + k);
    }
    // The low bits first: the chip holds the high byte to them only in this order.
    const auto low = ReadAdtRegister(boardId, device, lowRegister);
    if (!low)
        return std::nullopt;
    const auto high = ReadAdtRegister(boardId, device, highRegister);
    if (!high)
        return std::nullopt;
    // Eight high bits and two low bits make the 10-bit code: 0x80 with low bits 2 gives 514. The
    // result cannot leave 0..1023.
    return 4 * static_cast<std::int32_t>(*high) + static_cast<std::int32_t>((*low >> shift) & 3u);
}

bool CAdtChannelList::ReadDeviceLimits(std::uint32_t device)
{
    // The upper bound is wider than the two or three chips of the rail tables; the size check in
    // the loop ends the work when the list is shorter.
    if (device < 1 || device > 5) {
        CPluginHost::Instance().Log("[851] Invalid device Id %u", device);
        return false;
    }
    for (int input = 0; input < 10; ++input) {
        const std::size_t index = (device - 1) * 10 + static_cast<std::size_t>(input);
        if (index >= m_channels.size())
            break;
        CAdtChannel& c = m_channels[index];
        if (c.kind == CAdtChannel::KindAbsent)
            continue;
        const auto [highRegister, lowRegister] = LimitRegisters(input);
        // Limits are taken from board 1 of the system. A failed read stops here, and the channels
        // already handled keep their new limits.
        const auto high = ReadAdtRegister(1, device, highRegister);
        if (!high)
            return false;
        const auto low = ReadAdtRegister(1, device, lowRegister);
        if (!low)
            return false;
        // Registers at their full range mean that no limit is set. Two equal values express that,
        // as a band needs high above low.
        if (*low == 0 && *high == 255) {
            c.limitHigh = 0.0;
            c.limitLow = 0.0;
        } else {
            // Limit registers hold only the upper eight bits, so they are multiplied by 4 to match
            // a code. For a temperature, 216 becomes 864, which converts to -40 degrees.
            c.limitHigh = c.CodeToValue(4 * *high);
            c.limitLow = c.CodeToValue(4 * *low);
        }
    }
    return true;
}

bool CAdtChannelList::LoadDriverChannels(std::uint32_t boardId)
{
    const CPluginHost& host = CPluginHost::Instance();
    void* board = Board(boardId, "[853] Open system Id %lu board Id %ld failed.");
    if (!board)
        return false;
    std::uint32_t count = 0;
    // The driver is asked twice: first for the count alone, then for that many records. Until both
    // succeed the old list stays untouched.
    if (KorvelGetPowerMonitorChannels(board, 0, nullptr, &count, nullptr) != kDriverSuccess) {
        host.Log("[854] KorvelGetPowerMonitorChannels failed");
        return false;
    }
    // A count beyond any board's sensors is the driver's fault, not an allocation to make.
    if (count > kMaxDriverChannels) {
        host.Log("[854] KorvelGetPowerMonitorChannels failed");
        return false;
    }
    std::vector<kvx::c_power_monitor_channel> records(count);
    // With no channels the second call is skipped, and an empty list counts as success.
    if (count &&
        KorvelGetPowerMonitorChannels(board, count, records.data(), nullptr, nullptr) != kDriverSuccess) {
        host.Log("[855] KorvelGetPowerMonitorChannels failed");
        return false;
    }
    // Kind 0 is no register board, so ReadChannelValue will go to the driver for this list.
    m_tableKind = 0;
    m_channels.assign(count, CAdtChannel());
    // Rounds up to groups of ten: 13 channels count as two devices.
    m_deviceCount = static_cast<int>((count + 9) / 10);
    for (std::uint32_t i = 0; i < count; ++i) {
        const kvx::c_power_monitor_channel& r = records[i];
        CAdtChannel& c = m_channels[i];
        // The length is bounded by the array, as a name that fills it completely may have no
        // terminating zero.
        std::string name(r.name, strnlen(r.name, sizeof(r.name)));
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
        // Unused records still take their place in the list. Dropping them would shift the later
        // channels, and ReadDriverChannels matches records to channels by position.
        if (r.limit_high == r.limit_low || name.empty() || upper == "UNUSED") {
            c.kind = CAdtChannel::KindUnassigned;
            c.name = name;
            continue;
        }
        static const std::int32_t kinds[3] = {CAdtChannel::KindVoltage, CAdtChannel::KindInternalTemperature,
                                              CAdtChannel::KindCurrent};
        // The remainder picks the quantity and Divisor the size of the unit: 1 and 4 are both
        // temperatures, in thousandths and millionths of a degree. Units above 5 are left
        // unassigned.
        c.kind = r.unit <= 5 ? kinds[r.unit % 3] : CAdtChannel::KindUnassigned;
        const double divisor = Divisor(r.unit);
        c.name = name;
        c.ideal = r.ideal / divisor;
        // For driver channels this is the width of the error band, not the value of code 1024;
        // their readings arrive as finished values and skip CodeToValue.
        c.fullScale = (static_cast<double>(r.limit_high) - r.limit_low) / divisor;
        c.actual = r.value / divisor;
        const double span = c.fullScale;
        c.limitHigh = r.limit_high / divisor;
        c.limitLow = r.limit_low / divisor;
        // The warning band lies a tenth of the span inside each error limit. Limits of 3.6 and 3.0
        // give warnings at 3.54 and 3.06.
        c.warningHigh = c.limitHigh - 0.1 * span;
        c.warningLow = c.limitLow + 0.1 * span;
    }
    return true;
}

// Refreshes the readings of a list that LoadDriverChannels has filled. A missing board returns
// kBoardMissing and a failed call 0; otherwise the result is the driver's count, which may differ
// from the number of channels updated.
std::uint32_t CAdtChannelList::ReadDriverChannels(std::uint32_t boardId)
{
    const CPluginHost& host = CPluginHost::Instance();
    void* board = Board(boardId, "[856] Open system Id %lu board Id %ld failed.");
    if (!board)
        return kBoardMissing;
    std::uint32_t count = 0;
    if (KorvelGetPowerMonitorChannels(board, 0, nullptr, &count, nullptr) != kDriverSuccess) {
        host.Log("[857] KorvelGetPowerMonitorChannels failed");
        return 0;
    }
    if (count > kMaxDriverChannels) {
        host.Log("[857] KorvelGetPowerMonitorChannels failed");
        return 0;
    }
    // A buffer of the count asked just now: the driver fills that many, whatever the list holds.
    std::vector<kvx::c_power_monitor_channel> records(count);
    std::uint32_t mask = 0xFFFFFFFF;
    if (KorvelGetPowerMonitorChannels(board, count, records.data(), nullptr, &mask) != kDriverSuccess) {
        host.Log("[858] KorvelGetPowerMonitorChannels failed");
        return 0;
    }
    // The count may have changed since the list was loaded, so the copy stops at the shorter of
    // the two.
    const std::size_t n = std::min<std::size_t>(count, m_channels.size());
    for (std::size_t i = 0; i < n; ++i)
        m_channels[i].actual = records[i].value / Divisor(records[i].unit);
    return count;
}

std::uint32_t CAdtChannelList::ReadDriverAlarms(std::uint32_t boardId)
{
    const CPluginHost& host = CPluginHost::Instance();
    void* board = Board(boardId, "[859] Open system Id %lu board Id %ld failed.");
    if (!board)
        return 0;
    std::uint32_t count = 0, mask = 0;
    // The mask comes with the count, so no records are fetched.
    if (KorvelGetPowerMonitorChannels(board, 0, nullptr, &count, &mask) != kDriverSuccess) {
        host.Log("[860] KorvelGetPowerMonitorChannels failed");
        return 0;
    }
    // The mask is returned only if this second call, which asks for no output, succeeds too. A
    // result of 0 can thus mean a failure as well as no alarm.
    if (KorvelGetPowerMonitorChannels(board, 0, nullptr, nullptr, nullptr) != kDriverSuccess) {
        host.Log("[861] KorvelGetPowerMonitorChannels failed");
        return 0;
    }
    return mask;
}

// Reads one channel and stores the value in it, so that its limit checks see the new reading. An
// index past the end, a channel that is not read and a failed register read all give an empty
// result.
std::optional<double> CAdtChannelList::ReadChannelValue(std::uint32_t boardId, std::size_t index)
{
    if (index >= m_channels.size())
        return std::nullopt;
    CAdtChannel& c = m_channels[index];
    if (c.kind == CAdtChannel::KindAbsent || c.kind == CAdtChannel::KindUnassigned)
        return std::nullopt;
    std::int32_t code = 0;
    // Tested first, so a simulated list touches neither registers nor driver.
    if (m_simulated) {
        code = c.SimulatedCode(m_errorFraction, (m_draw ? m_draw : DefaultDraw)());
    } else if (!IsRegisterBoard(m_tableKind)) {
        // Fetches all the driver's channels to refresh this one; to show many, call
        // ReadDriverChannels once and use the stored values. The list is not resized there, so c
        // stays valid. If the call fails, the previous reading is returned.
        ReadDriverChannels(boardId);
        return c.actual;
    } else {
        const auto read = ReadChannelCode(boardId, index);
        if (!read)
            return std::nullopt;
        code = *read;
    }
    c.actual = c.CodeToValue(code);
    return c.actual;
}
