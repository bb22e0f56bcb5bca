# Writes a 12-bit record of a coherent sine with two harmonics and Gaussian noise, and computes
# its spectrum figures the way the program defines them: Blackman-Harris window, full-scale
# reference sine of 64 cycles, DC / fundamental / harmonic leakage windows.
# Usage (tests/analysis/ui/AdcDlgTest.cpp): adc_reference.py <codes file> <figures file> <sample rate> <dc> <fundamental> <harmonic> <order>
import sys

import numpy as np

codes_path, figures_path = sys.argv[1], sys.argv[2]
fs = float(sys.argv[3])
b, c, d, H = (int(v) for v in sys.argv[4:8])
S = 8192
bits = 12
amplitude = 1800.0
sigma = 0.3
rng = np.random.default_rng(1234)
i = np.arange(S)
t = 2 * np.pi * 1001 * i / S
x = (2048 + amplitude * np.sin(t) + amplitude * 10 ** (-60 / 20) * np.sin(2 * t + 0.3)
     + amplitude * 10 ** (-70 / 20) * np.sin(3 * t + 1.1) + rng.normal(0.0, sigma, S))
codes = np.clip(np.round(x), 0, 4095).astype('<u2')
codes.tofile(codes_path)

shift = 16 - bits
L = S
n = np.arange(L)
dd = L - 1
w = (0.35875 - 0.48829 * np.cos(2 * np.pi * n / dd) + 0.14128 * np.cos(4 * np.pi * n / dd)
     - 0.01168 * np.cos(6 * np.pi * n / dd))


def powers(values):
    spectrum = np.fft.rfft(values * w)
    p = np.abs(spectrum[:L // 2]) ** 2
    p[0] = spectrum[0].real ** 2 + spectrum[L // 2].real ** 2
    return p


m = A = 2 ** (bits - 1) - 0.5
ref = (np.trunc(A * np.sin(2 * np.pi * 64 * n / L) + m).astype(np.int64) << shift) - 32768
FS = powers(ref.astype(float)).max()
P = powers(((codes.astype(np.int64) << shift) - 32768).astype(float))
half = L // 2
width = fs / L
o = b + int(np.argmax(P[b:half]))
Pk = P[o]
f0 = o * width
windows = [(o, c)]
P1 = P[max(b, o - c):min(o + c, half - 1) + 1].sum()
outside = [k for k in range(b, half) if not (o - c <= k <= o + c)]
spur_bin = max(outside, key=lambda k: (P[k], -k))
spur = P[spur_bin]
harmonics = {}
for l in range(b, half):
    if any(k - r <= l <= k + r for k, r in windows):
        continue
    order = None
    for mm in range(2, H + 1):
        F = np.fmod(mm * f0, fs)
        if F > fs / 2:
            F = fs - F
        if int(np.trunc(F / width + 0.5)) == l:
            order = mm
            break
    if order is None or order in harmonics:
        continue
    power = P[max(b, l - d):min(l + d, half - 1) + 1].sum()
    if power <= 0:
        continue
    harmonics[order] = (l, power)
    windows.append((l, d))
Hs = sum(p for _, p in harmonics.values())
noise = [k for k in range(b, half) if not any(kk - r <= k <= kk + r for kk, r in windows)]
N = P[noise].sum()
db = lambda r: 10 * np.log10(r)
with open(figures_path, 'w') as out:
    out.write(f"Fundamental {f0!r} {db(Pk / FS)!r}\n")
    for order in sorted(harmonics):
        l, p = harmonics[order]
        out.write(f"Harmonic {order} {l * width!r} {db(p / P1)!r}\n")
    out.write(f"Worst spur {spur_bin * width!r} {db(spur / Pk)!r}\n")
    out.write(f"SFDR - {-db(spur / Pk)!r}\n")
    if Hs > 0:
        out.write(f"THD - {db(Hs / P1)!r}\n")
    out.write(f"SNR - {db(P1 / N)!r}\n")
    out.write(f"SNRFS - {db(P1 / N) + db(FS / Pk)!r}\n")
    if Hs > 0:
        sinad = db(P1 / (Hs + N))
        out.write(f"SINAD - {sinad!r}\n")
        out.write(f"ENOB - {(sinad - 1.76) / 6.02!r}\n")
    out.write(f"Average noise - {db(N / len(noise) / FS)!r}\n")
    out.write(f"Bin width {width!r} -\n")
    out.write(f"# truth {amplitude!r} {sigma!r}\n")
