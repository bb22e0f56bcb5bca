/*
 * Formats printf-style text into UTF-8 strings. Run copies literal text and hands each '%' to
 * Convert, which parses flags, width, precision and size into a Spec, fetches the argument from a
 * reader and calls the matching Emit function. Two readers share that path: ArrayReader checks
 * typed arguments and can refuse them, while VaReader relies on the format. A refused, unknown or
 * unfinished conversion puts kFormatMarker into the output, and Run goes on behind it.
 * VFormatMessageTo uses the same Convert for numbered inserts such as "%1!08X!".
 */
#include "platform/Format.h"

#include "platform/Utf.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Widths and precisions beyond this are clamped: a runaway number in a run-time format must not
// turn into an allocation failure inside a logging call.
constexpr int kMaxField = 1 << 20;
// No double has more significant fractional digits than this; further digits are zeros.
constexpr int kMaxFloatDigits = 1074;

// The parsed form of one conversion. A precision of -1 means that none was given, which differs
// from 0: it selects 6 digits for %f and permits zero padding of integers. bits is the width of an
// integer argument, 32 unless a size prefix changes it.
struct Spec
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    int bits = 32;
};

void Pad(std::string& out, std::size_t n, char c)
{
    out.append(n, c);
}

// Emits body (with a sign or prefix that zero padding goes after) into a field of spec.width.
void EmitField(std::string& out, const Spec& s, std::string_view prefix, std::string_view body, bool zeroPad)
{
    // Text longer than the field is not cut, and left alignment wins over zero padding. With width
    // 8, prefix "-" and body "3.50" the fill is 3: zero padding gives "-0003.50", while blanks
    // would go before the sign.
    const std::size_t len = prefix.size() + body.size();
    const std::size_t fill = static_cast<std::size_t>(s.width) > len ? s.width - len : 0;
    if (s.left) {
        out.append(prefix);
        out.append(body);
        Pad(out, fill, ' ');
    } else if (zeroPad) {
        out.append(prefix);
        Pad(out, fill, '0');
        out.append(body);
    } else {
        Pad(out, fill, ' ');
        out.append(prefix);
        out.append(body);
    }
}

// Works out prefix, zeros and digits separately, then lays them out in the field. raw has 64 bits
// whatever the argument was, and only the low s.bits of it count: %hhd of 300 prints 44, and %d of
// 0xFFFFFFFF prints -1.
void EmitInteger(std::string& out, const Spec& s, char conv, std::uint64_t raw)
{
    bool negative = false;
    std::uint64_t mag;
    const bool isSigned = conv == 'd' || conv == 'i';
    if (isSigned) {
        std::int64_t v;
        switch (s.bits) {
        case 8:
            v = static_cast<std::int8_t>(raw);
            break;
        case 16:
            v = static_cast<std::int16_t>(raw);
            break;
        case 32:
            v = static_cast<std::int32_t>(raw);
            break;
        default:
            v = static_cast<std::int64_t>(raw);
            break;
        }
        negative = v < 0;
        // Negating after the cast to unsigned also works for the smallest 64-bit value, whose
        // magnitude 2^63 has no signed form.
        mag = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    } else {
        // Cuts to the named width, so %hu of 65537 prints 1. 64 bits are handled apart because
        // shifting a 64-bit value by 64 is undefined.
        mag = s.bits >= 64 ? raw : raw & ((std::uint64_t(1) << s.bits) - 1);
    }

    const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    char digits[24];
    std::size_t n = 0;
    // Value 0 with precision 0 prints no digits, as in C; sign and width still apply.
    if (!(s.precision == 0 && mag == 0)) {
        n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, mag, base).ptr - digits);
        if (conv == 'X')
            for (std::size_t i = 0; i < n; ++i)
                if (digits[i] >= 'a')
                    digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }

    char prefix[2];
    std::size_t np = 0;
    if (isSigned) {
        if (negative)
            prefix[np++] = '-';
        else if (s.plus)
            prefix[np++] = '+';
        else if (s.space)
            prefix[np++] = ' ';
    } else if (s.alt && base == 16 && mag != 0) {
        prefix[np++] = '0';
        prefix[np++] = conv;
    }

    std::size_t zeros = s.precision > 0 && static_cast<std::size_t>(s.precision) > n ? s.precision - n : 0;
    // %#o promises a leading 0, so 8 gives "010". None is added when the precision already
    // supplies zeros or the value itself prints as "0"; when there are no digits at all, this is
    // the single "0".
    if (s.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != '0'))
        zeros = 1;
    // The zero flag turns spare width into zeros behind the prefix: %05d of -42 has used 3, adds 2
    // and gives "-0042". An explicit precision switches this off, so %08.5d of 42 gives three
    // blanks and "00042".
    if (s.zero && !s.left && s.precision < 0) {
        const std::size_t used = np + zeros + n;
        if (static_cast<std::size_t>(s.width) > used)
            zeros += s.width - used;
    }
    const std::size_t len = np + zeros + n;
    const std::size_t fill = static_cast<std::size_t>(s.width) > len ? s.width - len : 0;
    if (!s.left)
        Pad(out, fill, ' ');
    out.append(prefix, np);
    Pad(out, zeros, '0');
    out.append(digits, n);
    if (s.left)
        Pad(out, fill, ' ');
}

// Writes exactly 16 upper-case hex digits, filled from the last to the first, so 0x1A ends in "1A"
// behind 14 zeros. Width and left alignment apply with blanks; precision and the other flags have
// no effect.
void EmitPointer(std::string& out, const Spec& s, std::uint64_t value)
{
    char digits[16];
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789ABCDEF"[value & 0xF];
    EmitField(out, s, {}, std::string_view(digits, 16), false);
}

// The precision is turned into a byte count by Utf8PrefixBytes before the cut. The zero flag
// applies to text too: %05s of "ab" gives "000ab".
void EmitText(std::string& out, const Spec& s, std::string_view text)
{
    if (s.precision >= 0)
        text = text.substr(0, Utf8PrefixBytes(text, static_cast<std::size_t>(s.precision)));
    if (s.width > 0) {
        const std::size_t chars =
            static_cast<std::size_t>(s.width) > text.size() ? text.size() : Utf8Length(text);
        const std::size_t fill = static_cast<std::size_t>(s.width) > chars ? s.width - chars : 0;
        if (s.left) {
            out.append(text);
            Pad(out, fill, ' ');
        } else {
            Pad(out, fill, s.zero ? '0' : ' ');
            out.append(text);
        }
    } else {
        out.append(text);
    }
}

// Writes one code point as UTF-8. The width counts it as one character however many bytes it
// takes, so %3c of U+00E9 gives two blanks and then two bytes. A zero value writes nothing, not
// even its padding.
void EmitChar(std::string& out, const Spec& s, std::int64_t value)
{
    // A negative value is a byte from a signed char.
    char32_t cp =
        value < 0 && value >= -128 ? static_cast<char32_t>(value & 0xFF) : static_cast<char32_t>(value);
    if (s.bits == 8)
        cp &= 0xFF;
    // Tests the original value and comes after the mask, so an out-of-range number is replaced
    // even where %hhc has cut it to a byte.
    if (value < -128 || value > 0x10FFFF)
        cp = kReplacementChar;
    if (cp == 0)
        return; // a NUL would end the text in every consumer
    char buf[4];
    std::size_t n;
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else {
        std::string tmp;
        AppendCodePoint(tmp, cp);
        n = tmp.size();
        std::memcpy(buf, tmp.data(), n);
    }
    Spec one = s;
    if (one.width > 0) {
        const std::size_t fill = static_cast<std::size_t>(one.width) > 1 ? one.width - 1 : 0;
        if (one.left) {
            out.append(buf, n);
            Pad(out, fill, ' ');
        } else {
            Pad(out, fill, one.zero ? '0' : ' ');
            out.append(buf, n);
        }
    } else {
        out.append(buf, n);
    }
}

void Upper(char* b, char* e)
{
    for (; b != e; ++b)
        if (*b >= 'a' && *b <= 'z')
            *b = static_cast<char>(*b - 'a' + 'A');
}

// Formats the magnitude with std::to_chars, which ignores the locale, and keeps the sign in prefix
// so that zero padding can go between the two. signbit also catches -0.0, which a comparison with
// 0 would miss; it prints as "-0.000000".
void EmitFloat(std::string& out, const Spec& s, char conv, double value)
{
    const bool upper = conv == 'E' || conv == 'F' || conv == 'G' || conv == 'A';
    const char lower = static_cast<char>(conv | 0x20);
    const bool negative = std::signbit(value);
    const double mag = std::fabs(value);
    char prefix[3];
    std::size_t np = 0;
    if (negative)
        prefix[np++] = '-';
    else if (s.plus)
        prefix[np++] = '+';
    else if (s.space)
        prefix[np++] = ' ';

    if (!std::isfinite(mag)) {
        char body[3] = {'i', 'n', 'f'};
        if (std::isnan(mag))
            std::memcpy(body, "nan", 3);
        if (upper)
            Upper(body, body + 3);
        // Zero padding is off here: %06f of infinity gives three blanks and "inf".
        EmitField(out, s, std::string_view(prefix, np), std::string_view(body, 3), false);
        return;
    }

    // The longest text is %f of the largest double: 309 digits, a point and 1074 decimals, 1384
    // characters. With prec capped below, the to_chars calls have room, and their error codes are
    // not looked at.
    char buf[1500];
    char* const first = buf;
    char* const last = buf + sizeof buf;
    char* end = first;
    int extraZeros = 0; // precision beyond what a double can have
    std::size_t zerosAt = 0;
    int prec = s.precision < 0 ? 6 : s.precision;
    // A precision of 1100 is formatted with 1074 digits, and the other 26 zeros are inserted at
    // zerosAt at the end.
    if (prec > kMaxFloatDigits) {
        extraZeros = prec - kMaxFloatDigits;
        prec = kMaxFloatDigits;
    }

    switch (lower) {
    case 'f':
        end = std::to_chars(first, last, mag, std::chars_format::fixed, prec).ptr;
        if (s.alt && prec == 0)
            *end++ = '.';
        zerosAt = static_cast<std::size_t>(end - first);
        break;
    case 'e': {
        end = std::to_chars(first, last, mag, std::chars_format::scientific, prec).ptr;
        // The point and the extra zeros belong in front of the exponent, so its place is needed.
        // %#.0e of 5 turns "5e+00" into "5.e+00".
        char* e = static_cast<char*>(std::memchr(first, 'e', static_cast<std::size_t>(end - first)));
        if (s.alt && prec == 0 && e) {
            std::memmove(e + 1, e, static_cast<std::size_t>(end - e));
            *e++ = '.';
            ++end;
        }
        zerosAt = e ? static_cast<std::size_t>(e - first) : static_cast<std::size_t>(end - first);
        break;
    }
    case 'g': {
        extraZeros = 0; // %g never shows more digits than are significant
        const int p = prec == 0 ? 1 : prec;
        if (!s.alt) {
            end = std::to_chars(first, last, mag, std::chars_format::general, p).ptr;
        } else {
            // The alternate form keeps trailing zeros and the point, which to_chars cannot do.
            char* e0 = std::to_chars(first, last, mag, std::chars_format::scientific, p - 1).ptr;
            const char* e =
                static_cast<const char*>(std::memchr(first, 'e', static_cast<std::size_t>(e0 - first)));
            // The exponent is taken from the rounded scientific form, since rounding can raise it.
            // %#.4g of 9.9996 first gives "1.000e+01", so x is 1, and the fixed form with 4 - 1 -
            // 1 = 2 decimals gives "10.00".
            int x = 0;
            // from_chars accepts a minus sign but no plus, so a '+' is stepped over.
            if (e)
                std::from_chars(e + (e[1] == '+' ? 2 : 1), e0, x);
            if (p > x && x >= -4) {
                end = std::to_chars(first, last, mag, std::chars_format::fixed, p - 1 - x).ptr;
                // With no decimals left the point is missing: %#.3g of 100 gives "100", which
                // becomes "100.".
                if (!std::memchr(first, '.', static_cast<std::size_t>(end - first)))
                    *end++ = '.';
            } else {
                // The scientific text is still in buf and is kept. Only a missing point is added
                // before the exponent, as in "1.e+10" for %#.1g of 1e10.
                end = e0;
                char* ep = static_cast<char*>(std::memchr(first, 'e', static_cast<std::size_t>(end - first)));
                if (ep && !std::memchr(first, '.', static_cast<std::size_t>(ep - first))) {
                    std::memmove(ep + 1, ep, static_cast<std::size_t>(end - ep));
                    *ep = '.';
                    ++end;
                }
            }
        }
        break;
    }
    default: { // 'a'
        extraZeros = 0;
        // to_chars writes no "0x", so it joins the sign in prefix and zero padding falls behind
        // it: %012a of -1.5 gives "-0x0001.8p+0".
        prefix[np++] = '0';
        prefix[np++] = 'x';
        const auto r = s.precision < 0 ? std::to_chars(first, last, mag, std::chars_format::hex)
                                       : std::to_chars(first, last, mag, std::chars_format::hex, prec);
        end = r.ptr;
        break;
    }
    }
    if (upper) {
        Upper(first, end);
        Upper(prefix, prefix + np);
    }

    std::string_view body(first, static_cast<std::size_t>(end - first));
    if (extraZeros > 0) {
        std::string padded;
        padded.reserve(body.size() + static_cast<std::size_t>(extraZeros));
        padded.append(body.substr(0, zerosAt));
        padded.append(static_cast<std::size_t>(extraZeros), '0');
        padded.append(body.substr(zerosAt));
        EmitField(out, s, std::string_view(prefix, np), padded, s.zero);
        return;
    }
    EmitField(out, s, std::string_view(prefix, np), body, s.zero);
}

// Arguments of the type-safe front end. Each accessor takes the next argument and says whether
// it fits the conversion.
class ArrayReader
{
public:
    ArrayReader(FormatArgList args, std::size_t start) : m_args(args), m_index(start) {}

    // The value is clamped in its own 64-bit type before the cast to int, so a huge number cannot
    // wrap into a small one.
    bool Star(int& value)
    {
        const FormatArg* a = Next();
        if (!a || (a->kind != FormatArg::Kind::Int && a->kind != FormatArg::Kind::UInt))
            return false;
        if (a->kind == FormatArg::Kind::Int)
            value = a->i < -kMaxField ? -kMaxField : a->i > kMaxField ? kMaxField : static_cast<int>(a->i);
        else
            value = a->u > static_cast<std::uint64_t>(kMaxField) ? kMaxField : static_cast<int>(a->u);
        return true;
    }

    bool Integer(std::uint64_t& value)
    {
        const FormatArg* a = Next();
        if (!a)
            return false;
        switch (a->kind) {
        case FormatArg::Kind::Int:
            value = static_cast<std::uint64_t>(a->i);
            return true;
        case FormatArg::Kind::UInt:
            value = a->u;
            return true;
        case FormatArg::Kind::Pointer:
        case FormatArg::Kind::Null:
            value = reinterpret_cast<std::uintptr_t>(a->kind == FormatArg::Kind::Null ? nullptr : a->p);
            return true;
        default:
            return false;
        }
    }

    bool Char(std::int64_t& value)
    {
        const FormatArg* a = Next();
        if (!a || (a->kind != FormatArg::Kind::Int && a->kind != FormatArg::Kind::UInt))
            return false;
        if (a->kind == FormatArg::Kind::Int)
            value = a->i;
        else
            value = a->u > 0x10FFFF ? -1000 : static_cast<std::int64_t>(a->u); // out of range: U+FFFD
        return true;
    }

    bool Float(double& value)
    {
        const FormatArg* a = Next();
        if (!a)
            return false;
        switch (a->kind) {
        case FormatArg::Kind::Double:
            value = a->d;
            return true;
        case FormatArg::Kind::Int:
            value = static_cast<double>(a->i);
            return true;
        case FormatArg::Kind::UInt:
            value = static_cast<double>(a->u);
            return true;
        default:
            return false;
        }
    }

    // Sets null when the argument is a null text.
    bool Text(std::string_view& value, bool& null, std::string& scratch)
    {
        const FormatArg* a = Next();
        if (!a)
            return false;
        null = false;
        switch (a->kind) {
        case FormatArg::Kind::Text:
            value = std::string_view(static_cast<const char*>(a->p), a->length);
            return true;
        case FormatArg::Kind::CText:
            if (!a->p)
                null = true;
            else
                value = static_cast<const char*>(a->p);
            return true;
        case FormatArg::Kind::Text16:
        case FormatArg::Kind::CText16: {
            const auto* s = static_cast<const char16_t*>(a->p);
            if (!s) {
                null = true;
                return true;
            }
            const std::u16string_view w = a->kind == FormatArg::Kind::Text16
                                              ? std::u16string_view(s, a->length)
                                              : std::u16string_view(s);
            // value will point into scratch, which the next UTF-16 argument overwrites, so the
            // text has to be written out before another conversion starts.
            scratch.clear();
            AppendUtf16ToUtf8(scratch, w);
            value = scratch;
            return true;
        }
        case FormatArg::Kind::Null:
            null = true;
            return true;
        default:
            return false;
        }
    }

    bool Pointer(std::uint64_t& value)
    {
        const FormatArg* a = Next();
        if (!a)
            return false;
        switch (a->kind) {
        case FormatArg::Kind::Int:
            value = static_cast<std::uint64_t>(a->i);
            return true;
        case FormatArg::Kind::UInt:
            value = a->u;
            return true;
        case FormatArg::Kind::Null:
            value = 0;
            return true;
        case FormatArg::Kind::Double:
        case FormatArg::Kind::None:
            return false;
        default:
            value = reinterpret_cast<std::uintptr_t>(a->p);
            return true;
        }
    }

    void Skip() { Next(); }

private:
    // The index moves on even when the accessor then refuses the argument, so a mismatch spoils
    // one conversion and later ones keep their own arguments. Past the end it returns null, which
    // the accessors that fetch a value report as a failure.
    const FormatArg* Next()
    {
        if (m_index >= m_args.size)
            return nullptr;
        return &m_args.data[m_index++];
    }

    FormatArgList m_args;
    std::size_t m_index;
};

// Arguments of a va_list, read by the type the conversion names: the caller vouches for them.
class VaReader
{
public:
    explicit VaReader(std::va_list& args) : m_args(args) {}

    bool Star(int& value)
    {
        value = va_arg(m_args, int);
        if (value > kMaxField)
            value = kMaxField;
        else if (value < -kMaxField)
            value = -kMaxField;
        return true;
    }
    bool Integer(std::uint64_t& value, int bits)
    {
        // Types narrower than int arrive promoted to int, so int is read for 8 and 16 bits as
        // well; EmitInteger cuts the value down again.
        value = bits >= 64 ? static_cast<std::uint64_t>(va_arg(m_args, long long))
                           : static_cast<std::uint64_t>(static_cast<std::int64_t>(va_arg(m_args, int)));
        return true;
    }
    bool Char(std::int64_t& value)
    {
        value = va_arg(m_args, int);
        return true;
    }
    bool Float(double& value)
    {
        value = va_arg(m_args, double);
        return true;
    }
    bool Text(std::string_view& value, bool& null, std::string&)
    {
        const char* s = va_arg(m_args, const char*);
        null = s == nullptr;
        if (s)
            value = s;
        return true;
    }
    bool Pointer(std::uint64_t& value)
    {
        value = reinterpret_cast<std::uintptr_t>(va_arg(m_args, void*));
        return true;
    }
    void Skip() { (void)va_arg(m_args, void*); }

private:
    std::va_list& m_args;
};

// va_arg has to name the type that was passed, so VaReader needs bits; the arguments of
// ArrayReader carry their own kind.
template <class R> bool ReadInteger(R& r, std::uint64_t& value, int bits)
{
    if constexpr (std::is_same_v<R, VaReader>)
        return r.Integer(value, bits);
    else
        return r.Integer(value);
}

// Without digits the result is 0, so "%.f" means precision 0. Surplus digits are still consumed,
// but v stops growing once it reaches kMaxField: the largest value that still grows, 1048575,
// gives at most 10485759, which fits an int.
int ParseNumber(const char*& p, const char* end)
{
    int v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v < kMaxField)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return v > kMaxField ? kMaxField : v;
}

// One conversion; p is just after the '%'. Returns the position after it.
template <class R>
const char* Convert(std::string& out, const char* p, const char* end, R& r, std::string& scratch)
{
    if (p == end) {
        out.append(kFormatMarker);
        return p;
    }
    if (*p == '%') {
        out.push_back('%');
        return p + 1;
    }
    Spec s;
    bool bad = false;
    for (; p < end; ++p) {
        switch (*p) {
        case '-':
            s.left = true;
            continue;
        case '+':
            s.plus = true;
            continue;
        case ' ':
            s.space = true;
            continue;
        case '#':
            s.alt = true;
            continue;
        case '0':
            s.zero = true;
            continue;
        default:
            break;
        }
        break;
    }
    if (p < end && *p == '*') {
        ++p;
        int w = 0;
        if (!r.Star(w))
            bad = true;
        // As in C, a negative star width means left alignment: -6 becomes width 6 with left set.
        // The clamp in Star keeps the negation from overflowing.
        if (w < 0) {
            s.left = true;
            w = -w;
        }
        s.width = w;
    } else {
        s.width = ParseNumber(p, end);
    }
    if (p < end && *p == '.') {
        ++p;
        if (p < end && *p == '*') {
            ++p;
            int prec = 0;
            if (!r.Star(prec))
                bad = true;
            s.precision = prec < 0 ? -1 : prec;
        } else {
            s.precision = ParseNumber(p, end);
        }
    }
    if (p < end) {
        // h means 16 bits, hh 8, and ll, I64 or a plain I 64. A lone l stays at 32, the size of
        // long on Windows, as does I32. w is accepted and changes nothing.
        switch (*p) {
        case 'h':
            ++p;
            s.bits = 16;
            if (p < end && *p == 'h') {
                ++p;
                s.bits = 8;
            }
            break;
        case 'l':
            ++p;
            if (p < end && *p == 'l') {
                ++p;
                s.bits = 64;
            }
            break;
        case 'I':
            ++p;
            if (end - p >= 2 && p[0] == '6' && p[1] == '4') {
                p += 2;
                s.bits = 64;
            } else if (end - p >= 2 && p[0] == '3' && p[1] == '2') {
                p += 2;
            } else {
                s.bits = 64;
            }
            break;
        case 'L':
        case 'z':
        case 't':
        case 'j':
        case 'q':
            ++p;
            s.bits = 64;
            break;
        case 'w':
            ++p;
            break;
        default:
            break;
        }
    }
    if (p == end) {
        out.append(kFormatMarker);
        return p;
    }
    const char conv = *p++;
    switch (conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        std::uint64_t v = 0;
        // The argument is read before bad is looked at, so even after a star that did not fit, the
        // reader has moved past this conversion's value.
        if (!ReadInteger(r, v, s.bits) || bad)
            break;
        EmitInteger(out, s, conv, v);
        return p;
    }
    case 'c':
    case 'C': {
        std::int64_t v = 0;
        if (!r.Char(v) || bad)
            break;
        EmitChar(out, s, v);
        return p;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        double v = 0;
        if (!r.Float(v) || bad)
            break;
        EmitFloat(out, s, conv, v);
        return p;
    }
    case 's':
    case 'S': {
        std::string_view v;
        bool null = false;
        if (!r.Text(v, null, scratch) || bad)
            break;
        EmitText(out, s, null ? std::string_view("(null)") : v);
        return p;
    }
    case 'p': {
        std::uint64_t v = 0;
        if (!r.Pointer(v) || bad)
            break;
        EmitPointer(out, s, v);
        return p;
    }
    case 'n':
        r.Skip(); // never written through: the argument is only stepped over
        break;
    default:
        break; // an unknown conversion takes no argument
    }
    out.append(kFormatMarker);
    return p;
}

// scratch lives for the whole run, so its storage is reused from one UTF-16 argument to the next.
// Convert returns a position behind the '%' even on failure, so the loop always moves forward.
template <class R> void Run(std::string& out, std::string_view format, R& r)
{
    std::string scratch;
    const char* p = format.data();
    const char* const end = p + format.size();
    while (p < end) {
        const char* pct = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
        if (!pct) {
            out.append(p, end);
            return;
        }
        out.append(p, pct);
        p = Convert(out, pct + 1, end, r, scratch);
    }
}

} // namespace

void VFormatTo(std::string& out, std::string_view format, FormatArgList args)
{
    ArrayReader r(args, 0);
    Run(out, format, r);
}

// Inserts are numbered from 1 to 99 and may repeat or come in any order, since each gets a fresh
// ArrayReader placed at its argument. "%1!08X!" with 255 gives "000000FF". A bare "%1" means %s,
// so a number passed there gives the marker.
void VFormatMessageTo(std::string& out, std::string_view format, FormatArgList args)
{
    std::string scratch;
    const char* p = format.data();
    const char* const end = p + format.size();
    while (p < end) {
        const char* pct = static_cast<const char*>(std::memchr(p, '%', static_cast<std::size_t>(end - p)));
        if (!pct) {
            out.append(p, end);
            return;
        }
        out.append(p, pct);
        p = pct + 1;
        if (p == end) {
            out.push_back('%');
            return;
        }
        const char c = *p++;
        if (c >= '1' && c <= '9') {
            std::size_t index = static_cast<std::size_t>(c - '0');
            if (p < end && *p >= '0' && *p <= '9')
                index = index * 10 + static_cast<std::size_t>(*p++ - '0');
            std::string_view spec = "s";
            if (p < end && *p == '!') {
                const char* close =
                    static_cast<const char*>(std::memchr(p + 1, '!', static_cast<std::size_t>(end - p - 1)));
                // An unclosed '!' ends the message: the marker is written and the rest of the
                // format is dropped.
                if (!close) {
                    out.append(kFormatMarker);
                    return;
                }
                spec = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
                p = close + 1;
            }
            if (index > args.size || spec.empty()) {
                out.append(kFormatMarker);
                continue;
            }
            // A star in the spec takes this argument and the value comes from the next one, so
            // "%1!*d!" uses arguments 1 and 2.
            ArrayReader r(args, index - 1);
            const char* specEnd = spec.data() + spec.size();
            const char* used = Convert(out, spec.data(), specEnd, r, scratch);
            // Whatever the spec holds beyond one conversion is copied as plain text.
            out.append(used, specEnd);
            continue;
        }
        switch (c) {
        case '0':
            return;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '%':
        case '.':
        case '!':
        case ' ':
            out.push_back(c);
            break;
        default:
            // An unknown sequence keeps its percent sign here, whereas Convert answers an unknown
            // conversion with the marker.
            out.push_back('%');
            out.push_back(c);
            break;
        }
    }
}

void FormatVTo(std::string& out, const char* format, std::va_list args)
{
    if (!format)
        return;
    // Reading goes through a copy, so the caller's list stays where it was. The copy is also a
    // true va_list object for the reference in VaReader; the parameter may have decayed to a
    // pointer.
    std::va_list copy;
    va_copy(copy, args);
    VaReader r(copy);
    Run(out, std::string_view(format), r);
    va_end(copy);
}

std::string FormatV(const char* format, std::va_list args)
{
    std::string out;
    FormatVTo(out, format, args);
    return out;
}

// to_chars without a format gives the shortest text that reads back as the same double, such as
// "0.1". The longest such text takes 24 characters, so the buffer has room.
std::string DoubleToString(double value)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

} // namespace platform
