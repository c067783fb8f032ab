#!/usr/bin/env python3
"""Expected first outputs of the placer's start generator, written from the published
SplitMix64 and xoshiro256** definitions (test data only)."""

M = (1 << 64) - 1


def splitmix64(state):
    while True:
        state = (state + 0x9E3779B97F4A7C15) & M
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
        yield z ^ (z >> 31)


def rotl(x, k):
    return ((x << k) | (x >> (64 - k))) & M


def xoshiro256ss(s):
    s = list(s)
    while True:
        result = (rotl((s[1] * 5) & M, 7) * 9) & M
        t = (s[1] << 17) & M
        s[2] ^= s[0]
        s[3] ^= s[1]
        s[1] ^= s[2]
        s[0] ^= s[3]
        s[2] ^= t
        s[3] = rotl(s[3], 45)
        yield result


for seed in (1, (1 + 0xD1B54A32D192ED03) & M):
    g = splitmix64(seed)
    words = [next(g) for _ in range(4)]
    r = xoshiro256ss(words)
    outs = [next(r) for _ in range(4)]
    print("seed", hex(seed))
    print("words", ", ".join(hex(w) for w in words))
    print("outputs", ", ".join(hex(o) for o in outs))
    r = xoshiro256ss(words)
    print("uniform", repr((next(r) >> 11) * 2.0 ** -53))
    print("index of 10", (next(r) * 10) >> 64)
