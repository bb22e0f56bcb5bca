/*
 * Generates a Python decoder with the image path written into it, runs it and returns the one line
 * it prints. A failed assert ends the script with a non-zero code, which becomes an empty result.
 */
#include "tests/support/PngCheck.h"

#include "tests/support/Python.h"

namespace korvel::test {

std::string DecodedPngSize(const std::filesystem::path& folder, const std::filesystem::path& png)
{
    if (!HavePython("zlib"))
        return {};
    // Each inflated row is its pixel bytes plus one filter byte: 10 pixels of 8-bit RGB give a
    // stride of 30, so 4 rows must inflate to 124 bytes.
    const std::string script = "import struct, sys, zlib\npath = r'''" + png.string() + "'''\n" + R"PY(
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat, size = 8, b"", None
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
    assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        size = (w, h, (w * channels * depth + 7) // 8)
    elif kind == b"IDAT":
        idat += body
    elif kind == b"IEND":
        break
    pos += 12 + n
w, h, stride = size
assert len(zlib.decompress(idat)) == h * (stride + 1)
print("%dx%d" % (w, h))
)PY";
    std::string out;
    if (RunPythonScript(folder, script, &out) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace korvel::test
