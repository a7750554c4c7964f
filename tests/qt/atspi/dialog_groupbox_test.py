#!/usr/bin/env python3
"""The real QVUpgrade window's two group boxes, as drawn on the X server.

A group box of the dialog template is drawn as Windows draws one: the frame's top line
runs through the caption, which breaks it, and every control of the group lies inside
the frame, below that line. The controls and the group boxes are found through AT-SPI
(their positions on the screen as a screen reader gets them); the picture is the X
server's own frame buffer (Xvfb -fbdir, an XWD file), read here. For each group:

  - the frame's top line is the first row, from the box's top down, that differs from
    the window's background across the right part of the box (where no caption is);
  - the group's first control (the first module check box; the status box) begins at
    least 2 px below that line;
  - on that row the line begins at the box's left corner and is broken, from the end
    of that piece to the start of the line's right part, for at least a few
    characters' width, and in that stretch the caption's dark pixels stand both above
    and below the line.

Needs what dialog_atspi_test.py needs; run.sh gives the frame buffer's folder
(QV_XVFB_FBDIR, or --fbdir). Prints each group's figures.
"""

import argparse
import os
import shutil
import struct
import sys
import tempfile

import dialog_atspi_test as base
import pyatspi

GROUPS = [
    # caption, the group's first control (role, name)
    ("Status", ("text", "Status")),
    ("Select Modules to download Signals", ("check box", "KMR5")),
]
MIN_GAP_BELOW_LINE = 2  # px between the frame's top line and the first control
MIN_BREAK = 12          # px: the caption breaks the line at least this far


class Picture:
    """The screen from an XWD file (Xvfb's frame buffer, 24 or 32 bits a pixel)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        fields = struct.unpack(">25I", data[:100])
        header_size = fields[0]
        self.width, self.height = fields[4], fields[5]
        byte_order = fields[7]  # 0: least significant byte first
        self.bits = fields[11]
        self.stride = fields[12]
        ncolors = fields[19]
        self.masks = fields[14:17]
        self.little = byte_order == 0
        self.pixels = data[header_size + 12 * ncolors:]

    def rgb(self, x, y):
        size = self.bits // 8
        at = y * self.stride + x * size
        raw = self.pixels[at:at + size]
        value = int.from_bytes(raw, "little" if self.little else "big")
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((value & mask) >> shift)
        return tuple(out)


def differs(a, b):
    return sum(abs(p - q) for p, q in zip(a, b)) > 30


def dark(c):
    return sum(c) < 3 * 110


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def background(picture, x, y, w, h):
    """The most common colour inside the rectangle: the window's background."""
    counts = {}
    for yy in range(y, y + h, 3):
        for xx in range(x, x + w, 3):
            c = picture.rgb(xx, yy)
            counts[c] = counts.get(c, 0) + 1
    return max(counts, key=counts.get)


def measure(picture, box, first):
    """The figures of one group, or the reason they cannot be had."""
    gx, gy, gw, gh = box
    _, fy, _, _ = first
    bg = background(picture, gx, gy, gw, gh)
    right = range(gx + gw * 4 // 5, gx + gw - 4)
    line = None
    for y in range(gy, gy + gh // 2):
        if all(differs(picture.rgb(x, y), bg) for x in right):
            line = y
            break
    if line is None:
        return None, "no frame line found"
    line_colour = picture.rgb(right[0], line)

    def on_line(x):
        return not differs(picture.rgb(x, line), line_colour)

    # The break: from the end of the line's left piece (which begins at the box's left
    # corner, a few pixels of rounding aside) to the start of its right piece.
    x = gx
    while x < gx + 4 and not on_line(x):
        x += 1
    while x < right[0] and on_line(x):
        x += 1
    left_end = x
    x = right[0]
    while x > left_end and on_line(x - 1):
        x -= 1
    right_start = x
    longest = right_start - left_end
    start = left_end if longest > 0 else None
    above = below = 0
    if start is not None:
        for x in range(start, start + longest):
            for y in range(max(gy, line - 8), line):
                above += dark(picture.rgb(x, y))
            for y in range(line + 1, line + 8):
                below += dark(picture.rgb(x, y))
    return {
        "line": line - gy,           # the frame's top line, from the box's top
        "first": fy - line,          # the first control's top, below the line
        "break": longest,            # how long the line is broken, left of its right part
        "break_at": (start or gx) - gx,  # where the break begins, from the box's left
        "caption_above": above,      # dark pixels in the break above the line
        "caption_below": below,      # ... and below it
    }, ""


def holds(figures):
    return (figures["first"] >= MIN_GAP_BELOW_LINE and figures["break"] >= MIN_BREAK and
            figures["caption_above"] > 0 and figures["caption_below"] > 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--fbdir", default=os.environ.get("QV_XVFB_FBDIR"))
    args = parser.parse_args()
    if not args.fbdir:
        base.fail("no frame buffer folder (run through run.sh)")

    work = tempfile.mkdtemp(prefix="qvtest-groupbox-")
    try:
        config = os.path.join(work, "config")
        package = os.path.join(work, "package")
        os.makedirs(config)
        base.make_package(package)
        program = base.start_program(args.program, ["--package", package], config)
        window = base.wait_for("dialog '%s' in the accessibility tree" % base.CAPTION,
                               base.FIND_SECONDS, lambda: base.dialog_window(program.pid))

        def find_all():
            found = base.controls(window)
            nodes = []
            for caption, first in GROUPS:
                group = [n for (role, name), n in found.items()
                         if name == caption and role not in ("text", "entry", "label")]
                if not group or first not in found:
                    base.last_problem[0] = "(the tree holds %s)" % "; ".join(
                        sorted("%s '%s'" % key for key in found))
                    return None
                nodes.append((caption, group[0], found[first]))
            return nodes

        nodes = base.wait_for("group boxes and their first controls", base.FIND_SECONDS,
                              find_all)
        frame_buffer = os.path.join(args.fbdir, "Xvfb_screen0")

        # The window paints once it is mapped: the picture is read until every group
        # holds, or the wait ends with the last figures.
        results = {}

        def probe():
            picture = Picture(frame_buffer)
            ok = True
            for caption, group, first in nodes:
                figures, problem = measure(picture, extents(group), extents(first))
                results[caption] = figures or problem
                ok = ok and figures is not None and holds(figures)
            base.last_problem[0] = "(measured: %s)" % results
            return ok

        base.wait_for("group boxes drawn with their captions on the frame line",
                      base.FIND_SECONDS, probe)
        for caption, figures in results.items():
            print("%s: %s" % (caption, figures))
        print("PASS")
    finally:
        base.stop_children()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
