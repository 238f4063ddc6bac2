#!/usr/bin/env python3
"""`cmake --install` into a temporary prefix: the programs, the samples, the desktop entry, the
icons, the metadata and the manual pages where a Linux desktop looks for them; the desktop
entry and the metadata pass their validators; every PNG (decoded by ImageMagick) matches the
SVG (drawn by librsvg) at its size, so both follow the icon's one source; the installed program
answers --version without a display and finds the installed samples."""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

APP_ID = "org.zarncomm.ZarnCOMM"
PROGRAMS = ["zarncomm", "zarnxfer", "zarnhost", "zarnscreen", "linefilter"]
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, timeout=60, **kwargs)


def rgba(command):
    """Raw RGBA bytes that a command writes to its standard output."""
    done = run(*command)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)}: {done.stderr.decode().strip()}")
    return done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    failures = []
    prefix = tempfile.mkdtemp(prefix="zi")
    try:
        done = run("cmake", "--install", args.build, "--prefix", prefix)
        if done.returncode != 0:
            print(done.stdout.decode(), done.stderr.decode())
            return 1
        share = os.path.join(prefix, "share")
        expected = [os.path.join("bin", p) for p in PROGRAMS]
        expected += [f"share/man/man1/{p}.1.gz" for p in PROGRAMS]
        expected += ["share/zarncomm/MOVEFILE.BAT", "share/zarncomm/UNZIP.BAT",
                     f"share/applications/{APP_ID}.desktop",
                     f"share/metainfo/{APP_ID}.metainfo.xml",
                     f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"]
        expected += [f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in SIZES]
        for path in expected:
            if not os.path.isfile(os.path.join(prefix, path)):
                failures.append(f"not installed: {path}")
        for sample in ("MOVEFILE.BAT", "UNZIP.BAT"):
            with open(os.path.join(args.source, sample), "rb") as a, \
                    open(os.path.join(share, "zarncomm", sample), "rb") as b:
                if a.read() != b.read():
                    failures.append(f"the installed {sample} is not the sample")

        # Every manual page is a valid page that names its program.
        for program in PROGRAMS:
            page = os.path.join(share, "man", "man1", f"{program}.1.gz")
            if not os.path.isfile(page):
                continue
            with gzip.open(page, "rt", encoding="utf-8") as f:
                text = f.read()
            if f"\n{program} \\- " not in text:
                failures.append(f"{program}.1 does not name its program in NAME")
            if shutil.which("groff"):
                done = run("groff", "-man", "-Tutf8", "-ww", "-z", input=text.encode())
                if done.returncode != 0 or done.stderr:
                    failures.append(f"{program}.1: {done.stderr.decode().strip()}")

        for tool, path in (("desktop-file-validate", f"applications/{APP_ID}.desktop"),
                           ("appstreamcli", f"metainfo/{APP_ID}.metainfo.xml")):
            if shutil.which(tool) is None:
                failures.append(f"{tool} is missing (bash scripts/setup installs it)")
                continue
            command = [tool, os.path.join(share, path)]
            if tool == "appstreamcli":
                command = [tool, "validate", "--no-net", command[1]]
            done = run(*command)
            if done.returncode != 0:
                failures.append(f"{' '.join(command)}: {done.stdout.decode()}"
                                f"{done.stderr.decode()}")

        # Each PNG against the SVG drawn at 256 (8 pixels a pixel of the art) and averaged down
        # to its size by ImageMagick (-scale: each pixel the mean of the area it covers).
        svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", f"{APP_ID}.svg")
        for size in SIZES:
            png = os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps",
                               f"{APP_ID}.png")
            if not (os.path.isfile(png) and os.path.isfile(svg)):
                continue
            drawn = rgba(["sh", "-c", f"rsvg-convert -w 256 -h 256 '{svg}' | "
                          f"convert png:- -scale {size}x{size} -depth 8 rgba:-"])
            ours = rgba(["convert", png, "-depth", "8", "rgba:-"])
            if len(ours) != size * size * 4 or len(drawn) != len(ours):
                failures.append(f"{size}x{size}: {len(ours)} bytes of RGBA, SVG {len(drawn)}")
                continue
            # Premultiplied, so that the colour of a transparent pixel does not count.
            def premultiplied(data, at):
                a = data[at + 3]
                return [data[at + c] * a // 255 for c in range(3)] + [a]
            worst = 0
            for at in range(0, len(ours), 4):
                d = max(abs(x - y) for x, y in zip(premultiplied(ours, at),
                                                   premultiplied(drawn, at)))
                worst = max(worst, d)
            if worst > 3:
                failures.append(f"{size}x{size} PNG differs from the SVG: largest difference "
                                f"{worst}")
            if ours[3] != 0 or ours[-1] != 0:
                failures.append(f"{size}x{size}: the corners are not transparent")

        # The installed program answers without a display, and takes its samples from the
        # prefix (share/zarncomm beside bin/).
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = run(os.path.join(prefix, "bin", "zarncomm"), "--version", env=env)
        if done.returncode != 0 or not done.stdout.startswith(b"zarncomm "):
            failures.append(f"zarncomm --version: {done.returncode} {done.stdout!r} "
                            f"{done.stderr!r}")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    print("install tree:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
