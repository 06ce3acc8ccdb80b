#!/usr/bin/env python3
"""Renders every look of the stylet library at its defaults over a real photograph and
tiles the results, each labelled with its look, into one contact sheet (a PNG).  The
basics look is neutral at its defaults, so it appears with each of its knobs at -100
and +100 instead.

    scripts/make-contact-sheet.py [--build build/default] [--stylets stylets] [--photo FILE]
                                  [--width 480] [--out /tmp/contact-sheet.png]

The default photograph is one of the free (GPL-2+) nature photographs of the Debian
package mate-backgrounds; the script installs that package and ImageMagick (for
scaling and tiling) when they are missing.  The renders go through hm-bench recipe,
the editor's own full-size render path."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
BASICS_KNOBS = ("brightnessamount", "constrastamount", "warmamount")


def ensure_packages(photo):
    wanted = []
    if shutil.which("montage") is None or not os.path.exists("/usr/bin/convert"):
        wanted.append("imagemagick")
    if photo == PHOTO and not os.path.exists(PHOTO):
        wanted.append("mate-backgrounds")
    if shutil.which("fc-list") is None or b"DejaVu Sans" not in subprocess.run(
            ["fc-list"], capture_output=True).stdout:
        wanted.append("fonts-dejavu-core")
    if wanted:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + wanted, check=True, env=env)


def looks(folder):
    """(id, display name) of every stylet of the folder, file by file in name order."""
    found = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".stylet"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        for m in re.finditer(r'<stylet id="([^"]+)">.*?<info>\s*<name>([^<]*)</name>', text, re.S):
            found.append((m.group(1), m.group(2).replace("&amp;", "&")))
    return found


def render(bench, stylets, work, photo, look, name, knobs, label, tiles):
    recipe = os.path.join(work, "%d.ovs" % len(tiles))
    with open(recipe, "w", encoding="utf-8") as f:
        f.write("contact\n%s:%s\n\\shown\n" % (look, name))
        for knob, value in knobs:
            f.write("\t%s\t%s\n" % (knob, value))
    out = os.path.join(work, "%d.png" % len(tiles))
    subprocess.run([bench, "recipe", "--stylets", stylets, "--recipe", recipe,
                    "--in", photo, "--out", out], check=True, stdout=subprocess.DEVNULL)
    tiles.append((out, label))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    parser.add_argument("--stylets", default=os.path.join(ROOT, "stylets"))
    parser.add_argument("--photo", default=PHOTO)
    parser.add_argument("--width", type=int, default=480, help="width of each rendered picture")
    parser.add_argument("--out", default="/tmp/contact-sheet.png")
    args = parser.parse_args()

    bench = os.path.join(args.build, "bench", "hm-bench")
    if not os.access(bench, os.X_OK):
        sys.exit("no %s: build the project first" % bench)
    ensure_packages(args.photo)

    with tempfile.TemporaryDirectory(prefix="contact-sheet-") as work:
        photo = os.path.join(work, "photo.png")
        subprocess.run(["convert", args.photo, "-resize", "%dx" % args.width, photo], check=True)
        tiles = [(photo, "original")]
        for look, name in looks(args.stylets):
            if look == "basics":
                for knob in BASICS_KNOBS:
                    for value in (-100, 100):
                        render(bench, args.stylets, work, photo, look, name, [(knob, value)],
                               "%s %+d" % (knob, value), tiles)
            else:
                render(bench, args.stylets, work, photo, look, name, [], name, tiles)
        command = ["montage", "-font", "DejaVu-Sans", "-pointsize", "18", "-geometry", "+6+6",
                   "-tile", "6x", "-background", "white"]
        for path, label in tiles:
            command += ["-label", label, path]
        subprocess.run(command + [args.out], check=True)
    print(args.out)


if __name__ == "__main__":
    main()
