#!/usr/bin/env python3
"""End-to-end cases: the real program, run in a fresh temporary directory with
its answers scripted on standard input.

Each case file (TOML) holds [[case]] tables:

    name   = "what the case shows"
    stdin  = "answers, one per line\n"      (bytes as typed; default empty)
    files  = { "ped.txt" = "1 0 0\n" }      (input files, written as given)
    copy   = { "ped.txt" = "real/arrui.ped" }   (from the shared data folder)
    copy_source = { "herd.ped" = "examples/herd.ped" }   (from the source tree)
    stdin_source = "examples/answers.txt"   (standard input from the source tree)
    repeat = { "big.txt" = { line = "1 0 0", count = 20000000 } }
    sequence = { "ped.txt" = { format = "{i} 0 0", count = 100000, tail = "last line\n" } }
    prepare = ["mkdir sub", "chmod 444 out.txt"]   (shell, in the directory)
    run_as = "nobody"                        (run the program unprivileged)
    limit_memory_mb = 200                    (address-space limit; not under the sanitizers)

    [case.expect]
    status = 0
    stdout = '''
    lines as they read (UTF-8); each is compared as its CP932 bytes + CR LF;
    time-stamp lines are written ##時##分##.###秒
    '''
    stdout_prefix = true       (stdout need only start with the lines given)
    stderr = ["text that must appear on standard error", ...]
    no_stderr = true           (standard error must be empty)
    files = { "out.txt" = "lines\n" }   (CR LF added to each line)
    file_bytes = { "x" = "hex" }        (exact bytes, as hexadecimal)
    file_lines = { "big.out" = 20000000 }   (only the number of lines checked)
    stats = [{ file = "out.txt", inbred = 374, mean = 0.430155, max = 0.628906 }]
                                (counts of a result file against a description)
    removed = ["old.txt"]       (input files that the run must remove)
    any_files = true            (do not require the set of files to match)

Every file left in the directory must be listed among the inputs (which must
be unchanged) or the expected files, unless any_files is set.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIME_LINE = re.compile(rb"\d\d\x8e\x9e\d\d\x95\xaa\d\d\.\d\d\d\x95\x62")
MASK = "##時##分##.###秒".encode("cp932")


def encode_lines(text):
    """Readable expected text to the bytes the program writes."""
    if text.startswith("\n"):
        text = text[1:]
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return b"".join(line.encode("cp932") + b"\r\n" for line in lines)


def readable(data):
    return data.decode("cp932", errors="backslashreplace").replace("\r\n", "\n")


def diff_text(expected, actual):
    import difflib

    return "".join(
        difflib.unified_diff(
            readable(expected).splitlines(True),
            readable(actual).splitlines(True),
            "expected",
            "actual",
        )
    )


def check_stats(path, spec):
    """Counts of inbred animals, mean and largest coefficient of a result file,
    against a pedigree's published description (rounded to six decimals)."""
    if not os.path.isfile(path):
        return [f"file {spec['file']} missing"]
    values = []
    with open(path, "rb") as f:
        for line in f:
            values.append(float(line[60:80]))
    problems = []
    inbred = sum(1 for v in values if v > 0)
    if "records" in spec and len(values) != spec["records"]:
        problems.append(f"{spec['file']}: {len(values)} records, expected {spec['records']}")
    if inbred != spec["inbred"]:
        problems.append(f"{spec['file']}: {inbred} inbred animals, expected {spec['inbred']}")
    mean = sum(values) / len(values) if values else 0.0
    if abs(mean - spec["mean"]) > 2e-6:
        problems.append(f"{spec['file']}: mean F {mean:.7f}, expected {spec['mean']}")
    if abs(max(values, default=0.0) - spec["max"]) > 1.5e-6:
        problems.append(f"{spec['file']}: largest F {max(values):.6f}, expected {spec['max']}")
    return problems


def run_case(case, binary, data_dir, keep):
    name = case["name"]
    workdir = tempfile.mkdtemp(prefix="inbreed-e2e-")
    failures = []
    try:
        inputs = {}
        for fname, text in case.get("files", {}).items():
            data = text.encode("utf-8")
            with open(os.path.join(workdir, fname), "wb") as f:
                f.write(data)
            inputs[fname] = hashlib.sha256(data).hexdigest()
        for fname, rel in case.get("copy", {}).items():
            src = os.path.join(data_dir, rel)
            shutil.copyfile(src, os.path.join(workdir, fname))
            with open(src, "rb") as f:
                inputs[fname] = hashlib.sha256(f.read()).hexdigest()
        for fname, rel in case.get("copy_source", {}).items():
            src = os.path.join(SOURCE_DIR, rel)
            shutil.copyfile(src, os.path.join(workdir, fname))
            with open(src, "rb") as f:
                inputs[fname] = hashlib.sha256(f.read()).hexdigest()
        if "stdin_source" in case:
            with open(os.path.join(SOURCE_DIR, case["stdin_source"]), "rb") as f:
                case = dict(case, stdin=f.read().decode("utf-8"))
        for fname, spec in case.get("repeat", {}).items():
            h = hashlib.sha256()
            chunk = (spec["line"] + "\n").encode() * 100000
            count = spec["count"]
            with open(os.path.join(workdir, fname), "wb") as f:
                while count >= 100000:
                    f.write(chunk)
                    h.update(chunk)
                    count -= 100000
                rest = (spec["line"] + "\n").encode() * count
                f.write(rest)
                h.update(rest)
            inputs[fname] = h.hexdigest()
        for fname, spec in case.get("sequence", {}).items():
            fmt, count = spec["format"], spec["count"]
            data = ("".join(fmt.format(i=i) + "\n" for i in range(1, count + 1)) + spec.get("tail", "")).encode()
            with open(os.path.join(workdir, fname), "wb") as f:
                f.write(data)
            inputs[fname] = hashlib.sha256(data).hexdigest()
        for command in case.get("prepare", []):
            subprocess.run(command, shell=True, cwd=workdir, check=True)
        if case.get("run_as"):
            os.chmod(workdir, 0o777)

        argv = [binary]
        if case.get("run_as"):
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary]
        stdin = case.get("stdin", "").encode("utf-8")
        limit = case.get("limit_memory_mb")

        def apply_limit():
            if limit:
                import resource

                resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))

        proc = subprocess.run(argv, input=stdin, cwd=workdir, capture_output=True,
                              timeout=case.get("timeout", 600), preexec_fn=apply_limit)

        expect = case.get("expect", {})
        if "status" in expect and proc.returncode != expect["status"]:
            failures.append(f"exit status {proc.returncode}, expected {expect['status']}")
        if "stdout" in expect:
            want = encode_lines(expect["stdout"])
            got = TIME_LINE.sub(MASK, proc.stdout)
            if expect.get("stdout_prefix"):
                got = got[: len(want)]
            if got != want:
                failures.append("standard output differs:\n" + diff_text(want, got))
        for text in expect.get("stderr", []):
            if text.encode("utf-8") not in proc.stderr:
                failures.append(f"standard error lacks {text!r}")
        if expect.get("no_stderr") and proc.stderr:
            failures.append("standard error is not empty")

        left = set()
        for root, dirs, names in os.walk(workdir):
            for n in names:
                left.add(os.path.relpath(os.path.join(root, n), workdir))
        expected_files = {}
        for fname, text in expect.get("files", {}).items():
            expected_files[fname] = encode_lines(text)
        for fname, hexbytes in expect.get("file_bytes", {}).items():
            expected_files[fname] = bytes.fromhex(hexbytes)
        line_counts = expect.get("file_lines", {})
        removed = set(expect.get("removed", []))
        for fname in removed:
            if os.path.exists(os.path.join(workdir, fname)):
                failures.append(f"file {fname} should have been removed")
        for fname, digest in inputs.items():
            if fname in removed or fname in expected_files or fname in line_counts:
                continue
            path = os.path.join(workdir, fname)
            if not os.path.exists(path):
                failures.append(f"input file {fname} is gone")
                continue
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != digest:
                    failures.append(f"input file {fname} was changed")
        for fname, want in expected_files.items():
            path = os.path.join(workdir, fname)
            if not os.path.isfile(path):
                failures.append(f"file {fname} missing")
                continue
            with open(path, "rb") as f:
                got = f.read()
            if got != want:
                failures.append(f"file {fname} differs:\n" + diff_text(want, got))
        for fname, count in line_counts.items():
            path = os.path.join(workdir, fname)
            if not os.path.isfile(path):
                failures.append(f"file {fname} missing")
                continue
            with open(path, "rb") as f:
                got = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
            if got != count:
                failures.append(f"file {fname} has {got} lines, expected {count}")
        for spec in expect.get("stats", []):
            failures += check_stats(os.path.join(workdir, spec["file"]), spec)
        if not expect.get("any_files"):
            known = set(inputs) | set(expected_files) | set(line_counts)
            known |= set(expect.get("other_files", []))
            known |= {spec["file"] for spec in expect.get("stats", [])}
            extra = sorted(left - known)
            if extra:
                failures.append(f"unexpected files left: {extra}")
        if failures:
            failures.append("stderr was:\n" + proc.stderr.decode("utf-8", "backslashreplace"))
    finally:
        if keep:
            print(f"  kept {workdir}")
        else:
            subprocess.run(["chmod", "-R", "u+rwx", workdir], check=False)
            shutil.rmtree(workdir, ignore_errors=True)
    return name, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--data-dir", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--sanitized", action="store_true", help="the program is built with the sanitizers")
    parser.add_argument("--only", default="", help="run only cases whose name contains this")
    parser.add_argument("case_files", nargs="+")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    data_dir = args.data_dir or os.environ.get("INBREED_DATA_DIR", "")
    passed = failed = 0
    for path in args.case_files:
        with open(path, "rb") as f:
            cases = tomllib.load(f).get("case", [])
        for case in cases:
            if args.only and args.only not in case["name"]:
                continue
            if args.sanitized and case.get("limit_memory_mb"):
                continue  # the sanitizers' shadow memory does not fit under a limit
            name, failures = run_case(case, binary, data_dir, args.keep)
            if failures:
                failed += 1
                print(f"FAIL {os.path.basename(path)}: {name}")
                for msg in failures:
                    print("  " + msg.replace("\n", "\n  "))
            else:
                passed += 1
                print(f"ok   {os.path.basename(path)}: {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
