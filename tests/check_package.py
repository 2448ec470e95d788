#!/usr/bin/env python3
"""Builds the package of a configured and built tree with cpack into a
temporary folder and checks that it holds the program, the README, the user
guides and the example."""
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

WANTED = [
    "bin/inbreed",
    "share/doc/inbreed/README.md",
    "share/doc/inbreed/guide.en.md",
    "share/doc/inbreed/guide.ja.md",
    "share/doc/inbreed/examples/herd.ped",
    "share/doc/inbreed/examples/herd.pairs",
    "share/doc/inbreed/examples/answers.txt",
    "share/doc/inbreed/examples/run_example.sh",
]


def main():
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                       check=True, stdout=subprocess.DEVNULL)
        packages = [f for f in os.listdir(out) if f.endswith((".tar.gz", ".zip"))]
        if len(packages) != 1:
            print(f"expected one package, found {packages}")
            return 1
        path = os.path.join(out, packages[0])
        if path.endswith(".zip"):
            names = zipfile.ZipFile(path).namelist()
        else:
            names = tarfile.open(path).getnames()
        top = packages[0].rsplit(".tar.gz", 1)[0].rsplit(".zip", 1)[0]
        inside = {n[len(top) + 1:] for n in names if n.startswith(top + "/")}
        missing = [w for w in WANTED if w not in inside and w + ".exe" not in inside]
        if missing:
            print(f"{packages[0]} lacks {missing}")
            return 1
        print(f"{packages[0]}: {len(names)} entries, all wanted files present")
        print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
