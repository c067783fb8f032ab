#!/usr/bin/env python3
"""Cross-checks the catalogue's time texts against Python's datetime and
email.utils: 20,000 random instants written, 20,000 random texts read (years
0000 to 9999, negative times included) and 2,000 HTTP dates."""
import datetime
import email.utils
import random
import subprocess
import sys

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
MS_DAY = 86_400_000
ERA_DAYS = 146_097  # the calendar repeats every 400 years
LOW = -62_167_219_200_000  # 0000-01-01
HIGH = 253_402_300_799_999  # 9999-12-31T23:59:59.999


def civil(ms):
    """(year, month, day, h, m, s, millis) of an instant, year 0 through a 400-year shift."""
    shift = 0
    if ms < -62_135_596_800_000:  # before 0001-01-01: datetime has no year 0
        ms += ERA_DAYS * MS_DAY
        shift = 400
    dt = EPOCH + datetime.timedelta(milliseconds=ms)
    return dt.year - shift, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.microsecond // 1000


def text_of(ms):
    y, mo, d, h, mi, s, milli = civil(ms)
    out = f"{y:04d}-{mo:02d}-{d:02d}T{h:02d}:{mi:02d}:{s:02d}"
    if milli:
        out += f".{milli:03d}"
    return out + "Z"


def main():
    tool = sys.argv[1]
    rng = random.Random(125)
    questions, answers = [], []

    writes = [0, -1, 1500, LOW, HIGH, LOW + MS_DAY - 1, -MS_DAY, 951_782_400_000]
    writes += [rng.randint(LOW, HIGH) for _ in range(20_000 - len(writes))]
    for ms in writes:
        questions.append(f"f {ms}")
        answers.append(text_of(ms))

    for _ in range(20_000):
        ms = rng.randint(LOW + 2 * MS_DAY, HIGH - 2 * MS_DAY) // 1000 * 1000
        y, mo, d, h, mi, s, _milli = civil(ms)
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 6)))
        frac = f".{digits}" if digits else ""
        millis = int((digits + "000")[:3]) if digits else 0
        zone_kind = rng.randint(0, 4)
        offset = 0
        if zone_kind == 0:
            zone = ""
        elif zone_kind == 1:
            zone = rng.choice("Zz")
        else:
            oh, om = rng.randint(0, 23), rng.randint(0, 59)
            sign = rng.choice("+-")
            zone = f"{sign}{oh:02d}:{om:02d}"
            offset = (oh * 60 + om) * 60_000 * (1 if sign == "+" else -1)
        sep = rng.choice("Tt ")
        text = f"{y:04d}-{mo:02d}-{d:02d}{sep}{h:02d}:{mi:02d}:{s:02d}{frac}{zone}"
        questions.append(f"p {text}")
        answers.append(str(ms + millis - offset))

    for _ in range(2_000):
        ms = rng.randint(-2_000_000_000_000, 4_000_000_000_000) // 1000 * 1000
        dt = EPOCH + datetime.timedelta(milliseconds=ms)
        questions.append("h " + email.utils.format_datetime(dt, usegmt=True))
        answers.append(str(ms))

    run = subprocess.run([tool], input=("\n".join(questions) + "\n").encode(),
                         capture_output=True, check=True)
    got = run.stdout.decode(errors="replace").split("\n")[:-1]
    if len(got) != len(answers):
        print(f"{len(got)} answers to {len(answers)} questions")
        return 1
    bad = [(q, a, g) for q, a, g in zip(questions, answers, got) if a != g]
    for q, a, g in bad[:20]:
        print(f"{q!r}: want {a!r}, got {g!r}")
    print(f"{len(questions)} questions, {len(bad)} wrong")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
