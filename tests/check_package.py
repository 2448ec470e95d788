#!/usr/bin/env python3
"""Builds the Linux packages of a configured and built tree with cpack into a
temporary folder and checks them as a user gets them:

- inbreed-VERSION-Linux.tar.gz holds the program, the user guides as plain
  text, the manual page and the example;
- inbreed_VERSION_amd64.deb installs exactly the program in /usr/bin, the
  manual page inbreed(1), the guides, the copyright and changelog files and
  the example under /usr/share/doc/inbreed; unpacked into a fresh folder
  (dpkg -x), its program answers --version, its --help names the guides
  where they were unpacked (and, copied away from them, where the packages
  put them), its example runs, and man -l shows the manual page; lintian
  (when installed) finds no error.

    tests/check_package.py BUILD [--listing]

--listing prints the packages' contents as well.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = "share/doc/inbreed"
FILES = [
    "bin/inbreed",
    f"{DOC}/guide.en.txt",
    f"{DOC}/guide.ja.txt",
    f"{DOC}/copyright",
    f"{DOC}/changelog.gz",
    f"{DOC}/examples/herd.ped",
    f"{DOC}/examples/herd.pairs",
    f"{DOC}/examples/answers.txt",
    f"{DOC}/examples/run_example.sh",
    "share/man/man1/inbreed.1.gz",
]
# What the manual page must tell.
MANUAL = ["pedigree file", "INBREED_CONSOLE", "EXIT STATUS", "EXAMPLES", "FILES", "guide.en.txt"]


def version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(inbreed [^)]*VERSION ([0-9.]+)", f.read()).group(1)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=300, **kw)


def check_tarball(path, problems, listing):
    names = tarfile.open(path).getnames()
    top = os.path.basename(path)[: -len(".tar.gz")]
    inside = sorted(n[len(top) + 1:] for n in names if n.startswith(top + "/") and
                    not tarfile.open(path).getmember(n).isdir())
    if listing:
        print(f"--- {os.path.basename(path)}")
        print("\n".join(inside))
    if sorted(inside) != sorted(FILES):
        problems.append(f"{os.path.basename(path)} holds {inside}, expected {sorted(FILES)}")


def check_deb(path, work, problems, listing):
    name = os.path.basename(path)
    contents = run(["dpkg-deb", "--contents", path]).stdout
    if listing:
        print(f"--- {name}")
        print(contents, end="")
    files = sorted(line.split()[-1].removeprefix("./") for line in contents.splitlines() if not line.startswith("d"))
    want = sorted("usr/" + f for f in FILES)
    if files != want:
        problems.append(f"{name} installs {files}, expected {want}")
    for line in contents.splitlines():
        if line.split()[1] != "root/root":
            problems.append(f"{name}: not owned by root: {line}")
    fields = run(["dpkg-deb", "--field", path]).stdout
    for field in ("Package: inbreed", f"Version: {version()}", "Architecture: amd64", "Depends: libc6", "Maintainer: "):
        if field not in fields:
            problems.append(f"{name}: its control fields lack {field!r}:\n{fields}")

    root = os.path.join(work, "root")
    os.mkdir(root)
    unpacked = run(["dpkg", "-x", path, root])
    if unpacked.returncode != 0:
        problems.append(f"dpkg -x {name}: {unpacked.stderr}")
        return
    program = os.path.join(root, "usr", "bin", "inbreed")
    got = run([program, "--version"])
    if got.returncode != 0 or got.stdout != f"inbreed {version()}\n":
        problems.append(f"the installed inbreed --version gave {got.returncode}, {got.stdout!r}")
    got = run([program, "--help"])
    doc = os.path.join(root, "usr", DOC)
    for guide in ("guide.en.txt", "guide.ja.txt"):
        if f"  {os.path.join(doc, guide)}  " not in got.stdout:
            problems.append(f"the installed inbreed --help does not name {os.path.join(doc, guide)}:\n{got.stdout}")
    # A copy of the program alone in a folder says where the packages put the guides.
    alone = os.path.join(work, "alone")
    os.mkdir(alone)
    shutil.copy(program, alone)
    got = run([os.path.join(alone, "inbreed"), "--help"])
    if "in the Debian package in /usr/share/doc/inbreed" not in got.stdout or doc in got.stdout:
        problems.append(f"inbreed --help away from the guides does not say where they come:\n{got.stdout}")
    with open(os.path.join(doc, "guide.en.txt"), "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf") or b"\r" in data or b"<!--" in data:
        problems.append("the installed guide.en.txt is not plain UTF-8 text with LF line ends")
    with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
        if not f.read().startswith(f"inbreed ({version()}) "):
            problems.append("changelog.gz does not begin with this version's entry")
    # The bundled example runs with the unpacked program.
    example = run(["bash", os.path.join(doc, "examples", "run_example.sh"), program])
    if example.returncode != 0 or "--- herd.rel ---" not in example.stdout:
        problems.append(f"the installed run_example.sh gave {example.returncode}: {example.stdout}{example.stderr}")

    page = os.path.join(root, "usr", "share", "man", "man1", "inbreed.1.gz")
    shown = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8", MANPAGER="cat",
                                                           PAGER="cat"))
    if shown.returncode != 0 or shown.stderr.strip():
        problems.append(f"man -l {page} gave {shown.returncode}: {shown.stderr}")
    for wanted in MANUAL:
        if wanted not in shown.stdout:
            problems.append(f"the manual page does not tell {wanted!r}")

    if shutil.which("lintian"):
        started = time.monotonic()
        checked = run(["lintian", "--fail-on", "error", path])
        print(f"lintian: {time.monotonic() - started:.1f} s, {len(checked.stdout.splitlines())} tags below errors")
        if checked.returncode != 0:
            problems.append(f"lintian finds errors in {name}:\n{checked.stdout}{checked.stderr}")
    else:
        print("lintian is not installed: the package's lint check is left out (tools/debian_packages.sh tests installs it)")


def main():
    build = os.path.abspath(sys.argv[1])
    listing = "--listing" in sys.argv[2:]
    problems = []
    with tempfile.TemporaryDirectory(prefix="inbreed-package-") as work:
        started = time.monotonic()
        made = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work])
        print(f"cpack: {time.monotonic() - started:.1f} s")
        if made.returncode != 0:
            print(made.stdout + made.stderr)
            return 1
        packages = sorted(f for f in os.listdir(work) if f.endswith((".tar.gz", ".deb")))
        want = [f"inbreed-{version()}-Linux.tar.gz", f"inbreed_{version()}_amd64.deb"]
        if packages != want:
            print(f"cpack made {packages}, expected {want}")
            return 1
        check_tarball(os.path.join(work, want[0]), problems, listing)
        check_deb(os.path.join(work, want[1]), work, problems, listing)
    for p in problems:
        print(p)
    print("0 passed, 1 failed" if problems else "1 passed, 0 failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
