#!/usr/bin/env python3
"""Writes engine/unicode/tables.inc from the Unicode character database.

Run by hand when the database changes; the build uses the committed output:

    python3 scripts/gen-unicode-tables.py [UCD_DIR] [OUTPUT]

UCD_DIR defaults to /usr/share/unicode (Debian's unicode-data package).
"""

import os
import sys

MAX_CODE_POINT = 0x10FFFF


def read_lines(path):
    """Yields the data fields of each non-comment line, stripped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    c = int(text, 16)
    return c, c


def read_version(path):
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    # "# PropList-15.0.0.txt"
    return first.strip().lstrip("#").strip().rsplit("-", 1)[-1].removesuffix(".txt")


def property_code_points(path, name):
    points = set()
    for fields in read_lines(path):
        if fields[1] == name:
            first, last = parse_range(fields[0])
            points.update(range(first, last + 1))
    if not points:
        sys.exit(f"{path}: no code point has {name}")
    return points


def read_unicode_data(path):
    """Returns (general category by code point, simple lower-case mapping by code point)."""
    category = {}
    lower = {}
    range_first = None
    for fields in read_lines(path):
        c = int(fields[0], 16)
        name, gc = fields[1], fields[2]
        if name.endswith(", First>"):
            range_first = c
            continue
        if name.endswith(", Last>"):
            for r in range(range_first, c + 1):
                category[r] = gc
            range_first = None
            continue
        category[c] = gc
        if fields[13]:
            lower[c] = int(fields[13], 16)
    return category, lower


def full_lower_mappings(unicode_data_lower, special_casing_path):
    """Full lower-case mapping: the simple one, replaced by SpecialCasing's unconditional entries.

    Entries with a condition (final sigma, locales) are left to the code or ignored.
    """
    mapping = {c: [m] for c, m in unicode_data_lower.items()}
    for fields in read_lines(special_casing_path):
        # code; lower; title; upper; [condition;]
        condition = fields[4] if len(fields) > 4 else ""
        if condition:
            continue
        c = int(fields[0], 16)
        mapped = [int(x, 16) for x in fields[1].split()]
        if mapped == [c]:
            mapping.pop(c, None)
        else:
            mapping[c] = mapped
    return mapping


def to_ranges(points):
    ranges = []
    for c in sorted(points):
        if ranges and ranges[-1][1] + 1 == c:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def ascii_mask(points):
    low = sum(1 << c for c in points if c < 64)
    high = sum(1 << (c - 64) for c in points if 64 <= c < 128)
    return low, high


def lower_runs(single):
    """Groups single code point mappings into runs of equal delta and stride (1 or 2).

    Upper/lower pairs come either as blocks (A-Z, stride 1) or interleaved (Latin
    Extended-A, stride 2), so a handful of runs covers more than a thousand mappings.
    """
    items = sorted(single.items())
    runs = []
    i = 0
    while i < len(items):
        first, target = items[i]
        delta = target - first
        stride = 1
        count = 1
        if i + 1 < len(items):
            nxt, nxt_target = items[i + 1]
            if nxt - first in (1, 2) and nxt_target - nxt == delta:
                stride = nxt - first
        while (i + count < len(items) and count < 0xFFFF
               and items[i + count][0] == first + stride * count
               and items[i + count][1] - items[i + count][0] == delta):
            count += 1
        runs.append((first, count, stride, delta))
        i += count
    return runs


def check_runs(runs, single):
    rebuilt = {}
    last_end = -1
    for first, count, stride, delta in runs:
        if first <= last_end:
            sys.exit("lower-case runs overlap")
        for k in range(count):
            rebuilt[first + stride * k] = first + stride * k + delta
        last_end = first + stride * (count - 1)
    if rebuilt != single:
        sys.exit("lower-case runs do not reproduce the mapping")


def hex_cp(c):
    return f"0x{c:04X}"


def emit_ranges(out, name, ranges):
    out.append(f"constexpr Range {name}[] = {{")
    line = "   "
    for first, last in ranges:
        item = f" {{{hex_cp(first)}, {hex_cp(last)}}},"
        if len(line) + len(item) > 100:
            out.append(line)
            line = "   "
        line += item
    if line.strip():
        out.append(line)
    out.append("};")
    out.append("")


def emit_mask(out, name, points):
    low, high = ascii_mask(points)
    out.append(f"constexpr AsciiMask {name} = {{0x{low:016X}u, 0x{high:016X}u}};")


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "engine", "unicode", "tables.inc")

    prop_list = os.path.join(ucd, "PropList.txt")
    derived = os.path.join(ucd, "DerivedCoreProperties.txt")
    version = read_version(derived)
    if read_version(prop_list) != version:
        sys.exit("PropList.txt and DerivedCoreProperties.txt are of different versions")

    category, simple_lower = read_unicode_data(os.path.join(ucd, "UnicodeData.txt"))
    properties = [
        ("white_space", property_code_points(prop_list, "White_Space")),
        ("alphabetic", property_code_points(derived, "Alphabetic")),
        ("numeric", {c for c, gc in category.items() if gc in ("Nd", "Nl", "No")}),
        ("cased", property_code_points(derived, "Cased")),
        ("case_ignorable", property_code_points(derived, "Case_Ignorable")),
    ]

    lower = full_lower_mappings(simple_lower, os.path.join(ucd, "SpecialCasing.txt"))
    single = {c: m[0] for c, m in lower.items() if len(m) == 1}
    multiple = sorted((c, m) for c, m in lower.items() if len(m) > 1)
    if any(len(m) > 3 for _, m in multiple):
        sys.exit("a lower-case mapping is longer than three code points")
    runs = lower_runs(single)
    check_runs(runs, single)
    if any(c in single for c, _ in multiple):
        sys.exit("a code point has both a single and a multiple lower-case mapping")

    out = [
        f"// Unicode {version} character tables, written by scripts/gen-unicode-tables.py; do not edit.",
        "// Included once, by engine/unicode/unicode.cpp, which defines Range, AsciiMask,",
        "// LowerRun and LowerMultiple before the include.",
        "",
    ]
    for name, points in properties:
        emit_mask(out, f"k_{name}_ascii", points)
    out.append("")
    for name, points in properties:
        emit_ranges(out, f"k_{name}", to_ranges(points))

    out.append("constexpr LowerRun k_lower_runs[] = {")
    for first, count, stride, delta in runs:
        out.append(f"    {{{hex_cp(first)}, {count}, {stride}, {delta}}},")
    out.append("};")
    out.append("")
    out.append("constexpr LowerMultiple k_lower_multiple[] = {")
    for c, m in multiple:
        padded = m + [0] * (3 - len(m))
        targets = ", ".join(hex_cp(x) for x in padded)
        out.append(f"    {{{hex_cp(c)}, {len(m)}, {{{targets}}}}},")
    out.append("};")

    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
