#!/usr/bin/env python3
"""Builds the Windows zip of a cross-built tree with cpack, checks what it
holds (every file at the zip's top level, so that Extract All makes the
folder: inbreed.exe, README.txt and the guides as plain UTF-8 text with a
byte-order mark and CR LF, no Markdown and no HTML comment, the example and
run_example.cmd), and in a fresh unzip runs run_example.cmd under Wine
(WINE cmd /c) twice: its output must be the example's console and result
files exactly as the Linux program gives them.  The unzipped inbreed.exe
--help names the guides beside it.

    tests/check_windows_zip.py --windows-build build-windows --wine WINE --linux-binary build/inbreed [--listing]
"""
import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "docs"))
import plain_text  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME_LINE = re.compile(rb"\d\d\x8e\x9e\d\d\x95\xaa\d\d\.\d\d\d\x95\x62")
MASK = "##時##分##.###秒".encode("cp932")
FLAT = {"inbreed.exe", "README.txt", "guide.en.txt", "guide.ja.txt", "herd.ped", "herd.pairs", "answers.txt",
        "run_example.cmd"}
RESULTS = ["herd.out", "herd.out.SORT", "herd.rel"]


def read_text(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as f:
        return f.read()


def wine_environment(wine):
    found = importlib.util.spec_from_file_location("run_e2e", os.path.join(SOURCE, "tests", "e2e", "run_e2e.py"))
    run_e2e = importlib.util.module_from_spec(found)
    found.loader.exec_module(run_e2e)
    run_e2e.WINE = wine
    return run_e2e.wine_environment()


def expected_output(linux_binary):
    """What run_example.cmd shows, from the Linux program on the same example."""
    work = tempfile.mkdtemp(prefix="inbreed-zip-linux-")
    try:
        for name in ("herd.ped", "herd.pairs"):
            shutil.copy(os.path.join(SOURCE, "examples", name), work)
        with open(os.path.join(SOURCE, "examples", "answers.txt"), "rb") as f:
            proc = subprocess.run([linux_binary], stdin=f, cwd=work, capture_output=True, check=True)
        out = proc.stdout + b"--- exit status 0 ---\r\n"
        for name in RESULTS:
            with open(os.path.join(work, name), "rb") as f:
                out += f"--- {name} ---\r\n".encode() + f.read()
        return TIME_LINE.sub(MASK, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--linux-binary", required=True)
    parser.add_argument("--listing", action="store_true", help="print the zip's listing")
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="inbreed-zip-") as out:
        subprocess.run(["cpack", "--config", os.path.join(os.path.abspath(args.windows_build), "CPackConfig.cmake"),
                        "-B", out], check=True, stdout=subprocess.DEVNULL)
        zips = [f for f in os.listdir(out) if f.endswith(".zip")]
        if len(zips) != 1:
            print(f"expected one zip, found {zips}")
            return 1
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            version = re.search(r"project\(inbreed [^)]*VERSION ([0-9.]+)", f.read()).group(1)
        name = f"inbreed-{version}-win64.zip"
        if zips[0] != name:
            problems.append(f"the zip is {zips[0]}, expected {name}")
        archive = zipfile.ZipFile(os.path.join(out, zips[0]))
        if args.listing:
            print(f"--- {zips[0]}")
            for info in archive.infolist():
                print(f"{info.file_size:10d}  {info.filename}")
        names = set(archive.namelist())
        if names != FLAT:
            problems.append(f"the zip holds {sorted(names)}, expected {sorted(FLAT)} at its top level")
        # Extract All in a fresh folder, as a user does.
        folder = os.path.join(out, "unpacked")
        archive.extractall(folder)
        texts = {"README.txt": plain_text.encoded(read_text("packaging/windows/README.txt"), True)}
        for guide in ("guide.en", "guide.ja"):
            texts[guide + ".txt"] = plain_text.encoded(plain_text.convert(read_text(f"docs/{guide}.md")), True)
        for txt, want_bytes in texts.items():
            with open(os.path.join(folder, txt), "rb") as f:
                data = f.read()
            if data != want_bytes:
                problems.append(f"{txt} is not the plain text for Notepad (UTF-8 with a byte-order mark, CR LF) "
                                "that it is made from")
            if b"<!--" in data or b"```" in data:
                problems.append(f"{txt} holds Markdown or HTML comments")
        with open(os.path.join(folder, "run_example.cmd"), "rb") as f:
            cmd = f.read()
        if cmd.startswith(b"\xef\xbb\xbf") or b"\n" in cmd.replace(b"\r\n", b""):
            problems.append("run_example.cmd must have CR LF line ends and no byte-order mark")

        want_output = expected_output(os.path.abspath(args.linux_binary))
        env = wine_environment(args.wine)
        shown = subprocess.run([args.wine, os.path.join(folder, "inbreed.exe"), "--help"], env=env,
                               capture_output=True, timeout=300).stdout.decode("utf-8", "replace")
        windows_folder = "Z:" + os.path.realpath(folder).replace("/", "\\")
        for guide in ("guide.en.txt", "guide.ja.txt"):
            if f"  {windows_folder}\\{guide}  " not in shown:
                problems.append(f"inbreed.exe --help does not name {windows_folder}\\{guide}:\n{shown}")
        for attempt in (1, 2):  # the second run replaces the results of the first
            proc = subprocess.run([args.wine, "cmd", "/c", "run_example.cmd"], cwd=folder, env=env,
                                  capture_output=True, timeout=300)
            got = TIME_LINE.sub(MASK, proc.stdout)
            if proc.returncode != 0:
                problems.append(f"run {attempt}: run_example.cmd ended with {proc.returncode}")
            if got != want_output:
                import difflib
                diff = "".join(difflib.unified_diff(want_output.decode("cp932", "replace").splitlines(True),
                                                    got.decode("cp932", "replace").splitlines(True), "expected", "wine"))
                problems.append(f"run {attempt}: the output of run_example.cmd differs:\n{diff}")
            if proc.stderr:
                problems.append(f"run {attempt}: standard error: {proc.stderr.decode('utf-8', 'replace')}")
    for p in problems:
        print(p)
    print("0 passed, 1 failed" if problems else "1 passed, 0 failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
