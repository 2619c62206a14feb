#!/usr/bin/env python3
# Writes the letter table of the name fold (archive/name_fold.cpp) from the
# Unicode Character Database: every simple upper-case mapping of
# UnicodeData.txt (field 12) from a letter of the Basic Multilingual Plane to
# a capital there (Windows upper-cases names one UTF-16 unit at a time, so
# letters beyond it keep their own), less dotless i and long s, which Windows
# keeps apart from I and S. Sharp s has no simple capital and keeps its own.
# The table is compact: runs of letters that share one distance to their
# capitals, each run either whole or every other code point (the
# alternating lower and capital letters of the Latin and Cyrillic blocks).
# The Unicode version is read from the ReadMe.txt beside the data file and
# written into the header.
# Usage: make_fold_table.py UnicodeData.txt OUTPUT.h
import os
import re
import sys

KEPT_APART = {0x0131, 0x017F}  # dotless i, long s


def mappings(path):
    upper = {}
    with open(path, encoding="ascii") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 13 or not fields[12]:
                continue
            letter, capital = int(fields[0], 16), int(fields[12], 16)
            if letter > 0xFFFF or capital > 0xFFFF or letter in KEPT_APART:
                continue
            upper[letter] = capital
    return upper


def runs(upper):
    """(first, last, capital of first, every other) runs covering `upper`
    exactly: inside a run every mapped code point has the run's distance,
    and in an alternating run the code points between are not mapped."""
    letters = sorted(upper)
    out, i = [], 0
    while i < len(letters):
        first = letters[i]
        delta = upper[first] - first
        last, step = first, 0
        if upper.get(first + 1, None) == first + 1 + delta:
            step = 1
        elif first + 1 not in upper and upper.get(first + 2, None) == first + 2 + delta:
            step = 2
        if step:
            while (upper.get(last + step, None) == last + step + delta and
                   (step == 1 or last + 1 not in upper)):
                last += step
        out.append((first, last, upper[first], step == 2))
        i = letters.index(last) + 1
    return out


def unicode_version(data_path):
    readme = os.path.join(os.path.dirname(data_path), "ReadMe.txt")
    with open(readme, encoding="utf-8", errors="replace") as f:
        found = re.search(r"Version (\d+\.\d+\.\d+)", f.read())
    if not found:
        sys.exit(f"make_fold_table.py: no Unicode version in {readme}")
    return found.group(1)


def main():
    data_path, output = sys.argv[1], sys.argv[2]
    upper = mappings(data_path)
    table = runs(upper)
    for first, last, capital, alternate in table:  # the runs say what the data says
        for letter in range(first, last + 1, 2 if alternate else 1):
            assert upper[letter] == letter - first + capital
    version = unicode_version(data_path)
    lines = [
        "// The letter table of the name fold, written by archive/make_fold_table.py",
        f"// from UnicodeData.txt of Unicode {version}: every simple upper-case mapping",
        "// within the Basic Multilingual Plane but dotless i and long s, as runs of",
        f"// letters with one distance to their capitals ({len(upper)} letters, {len(table)} runs).",
        "#pragma once",
        "#include <cstdint>",
        "",
        f'#define QX_FOLD_UNICODE_VERSION "{version}"',
        "",
        "struct LetterRange {",
        "  uint16_t first;    // first lower-case letter",
        "  uint16_t last;     // last code point of the range",
        "  uint16_t capital;  // the capital of `first`",
        "  bool alternate;    // only every other code point, from `first` on, is a lower-case letter",
        "};",
        "",
        "// Sorted by `first`.",
        "constexpr LetterRange Letters[] = {",
    ]
    for first, last, capital, alternate in table:
        lines.append(f"    {{0x{first:04X}, 0x{last:04X}, 0x{capital:04X}, {'true' if alternate else 'false'}}},")
    lines.append("};")
    text = "\n".join(lines) + "\n"
    if not os.path.exists(output) or open(output, encoding="ascii").read() != text:
        with open(output, "w", encoding="ascii") as f:
            f.write(text)


if __name__ == "__main__":
    main()
