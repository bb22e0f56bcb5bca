/*
 * Gives tests a second opinion on capture files: a Python script parses them by byte layout,
 * sharing no code with the program that wrote them. RunReader writes the script into the test's
 * folder, runs it and returns its output as lines, which HasLine looks up. The arguments are kvb,
 * path, board count and acquisition number for a binary file, or kvx and path for a text file. A
 * code line ends in a block's first, smallest and largest sample, so three equal numbers mean a
 * uniform block. Callers check skip before they judge the lines.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvel::test {

// A reader of both formats written from their byte layouts alone, for Debian's Python with numpy: it
// prints "key value" lines for the test to compare.
inline constexpr const char* kReader = R"PY(
import re, struct, sys
import numpy as np

def kvb(path, boards, acquisition):
    d = open(path, 'rb').read()
    assert d[0:4] == b'KVXb'
    size, bits, nbytes, samples, _ = struct.unpack_from('<5I', d, 4)
    rate, duration = struct.unpack_from('<2d', d, 24)
    delay, pre, records, acquisitions, channels = struct.unpack_from('<5I', d, 40)
    flags, area, raw_flags, scale, ring = struct.unpack_from('<5I', d, 124)
    print('size', size, 'bits', bits, 'bytes', nbytes, 'samples', samples, 'records', records,
          'acquisitions', acquisitions, 'channels', channels, 'flags', flags, 'area', area, 'ring', ring)
    ch = np.frombuffer(d, dtype=np.dtype([('off', '<u4'), ('z', '<u4'), ('range', '<f8'), ('probe', '<f8'),
                                          ('pad', 'V16')]), count=channels, offset=192)
    print('disabled', ' '.join(str(int(x)) for x in ch['off']))
    per = channels // boards
    info = 0 if flags & 2 else 8
    dtype = '<u2' if nbytes == 2 else 'u1'
    blocks = [records * (info + int((ch['off'][b * per:(b + 1) * per] == 0).sum()) * samples * nbytes)
              for b in range(boards)]
    size_acq = sum(blocks)
    start = area if area else 192 + 40 * channels
    slot = (ring + acquisition) % acquisitions if ring >= 1 else acquisition
    at = start + size_acq * slot
    print('slot', slot, 'filesize', len(d), 'expected', start + size_acq * acquisitions)
    for b in range(boards):
        for r in range(records):
            if info:
                hi, lo = struct.unpack_from('<2I', d, at)
                print('stamp', b, r, hi, lo & 0xFF)
                at += 8
            for c in range(per):
                if ch['off'][b * per + c]:
                    continue
                x = np.frombuffer(d, dtype=dtype, count=samples, offset=at)
                print('code', b, c, r, int(x[0]), int(x.min()), int(x.max()))
                at += samples * nbytes

def kvx(path):
    d = open(path, 'rb').read()
    pos = 0
    def line():
        nonlocal pos
        end = pos
        while d[end:end + 2] != b'\n\x00':
            end += 2
        text = d[pos:end].decode('utf-16-le')
        pos = end + 2
        return text
    assert line() == '[KorvelData]'
    print('version', line())
    created = line()
    print('created', 1 if re.fullmatch(r'Created, \d{4}/\d\d/\d\d, \d\d:\d\d:\d\d\.\d{3}', created) else 0)
    boards = int(line().split(', ')[1])
    print('boards', boards)
    line()
    for b in range(boards):
        assert line() == '[Board %d Data]' % b
        line()
        assert line() == '[Acquisition Settings]'
        keys = {}
        while True:
            t = line()
            if not t:
                break
            k, v = t.split(', ')
            keys[k] = v
        nbytes, samples, records = int(keys['BytesPerSample']), int(keys['SamplesPerRecord']), int(keys['RecordsPerCapture'])
        print('settings', b, samples, records, keys['SamplesPerSecond'])
        enabled = []
        while True:
            t = line()
            if t == '[Record Timestamps]':
                break
            m = re.fullmatch(r'\[Channel (.) Settings\]', t)
            chan = {}
            while True:
                t = line()
                if not t:
                    break
                k, v = t.split(', ')
                chan[k] = v
            if chan['Disabled'] == '0':
                enabled.append(ord(m.group(1)) - ord('A'))
        for r in range(records):
            n, hi, lo = line().split(', ')
            assert int(n) == r
        line()
        dtype = '<u2' if nbytes == 2 else 'u1'
        for r in range(records):
            assert line() == '[Record %d Data]' % r
            for c in enabled:
                x = np.frombuffer(d, dtype=dtype, count=samples, offset=pos)
                print('code', b, c, r, int(x[0]), int(x.min()), int(x.max()))
                pos += samples * nbytes
            assert d[pos:pos + 2] == b'\n\x00'
            pos += 2
    print('end', 1 if pos == len(d) else 0)

if sys.argv[1] == 'kvb':
    kvb(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    kvx(sys.argv[2])
)PY";

// The reader's lines, or nothing when python3 or numpy is missing (why in skip).
inline std::vector<std::string> RunReader(const std::filesystem::path& folder, const std::string& arguments,
                                          std::string& skip)
{
    // Importing numpy tests for the interpreter and the module at once; if either is absent the
    // status is not 0, and the caller gets the reason in skip.
    if (std::system("/usr/bin/python3 -c 'import numpy' > /dev/null 2>&1") != 0) {
        skip = "Debian python3 with numpy is not installed (scripts/setup installs python3-numpy)";
        return {};
    }
    // The files the program wrote seed the fuzzers of both formats (tests/fuzz/corpus).
    if (const char* seeds = std::getenv("KORVEL_FUZZ_SEEDS")) {
        // The format word and its space take four characters, so the path starts at 4. In "kvb
        // /tmp/a.kvb 2 0" it ends at the next space. In "kvx /tmp/a.kvx" there is none: find gives
        // npos, and substr cuts the huge length down to the rest of the string. The path itself
        // must therefore hold no space.
        const std::string file = arguments.substr(4, arguments.find(' ', 4) - 4);
        const std::string kind = arguments.rfind("kvb", 0) == 0 ? "CaptureFile" : "TextCaptureFile";
        std::filesystem::create_directories(std::filesystem::path(seeds) / kind);
        // The copy is named seed plus the file's extension, so a later file of the same kind
        // replaces the earlier one.
        std::filesystem::copy_file(file,
                                   std::filesystem::path(seeds) / kind /
                                       ("seed" + std::filesystem::path(file).extension().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const auto script = folder / "reader.py";
    // The temporary stream is closed at the end of this statement, so the script is completely
    // written before Python starts.
    std::ofstream(script) << kReader;
    const auto out = folder / "reader.txt";
    // Errors go into the same file as the output, so a Python traceback ends up among the returned
    // lines and shows in the failing test.
    const std::string command =
        "/usr/bin/python3 " + script.string() + " " + arguments + " > " + out.string() + " 2>&1";
    const int rc = std::system(command.c_str());
    std::vector<std::string> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // On Linux this is the wait status, not the bare exit code: a failed assert in the script
    // exits with 1 and appears here as "exit 256".
    if (rc != 0)
        lines.push_back("exit " + std::to_string(rc));
    return lines;
}

// Compares whole lines, so a caller has to spell out the complete text: "disabled 0 1" does not
// match "disabled 0 1 0 0".
inline bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace korvel::test
