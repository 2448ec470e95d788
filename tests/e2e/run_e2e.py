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
    sequence = { "pairs.txt" = { head = "1 3\n1\n", format = "{i}", count = 3 } }
                                (head: text before the numbered lines)
    prepare = ["mkdir sub", "chmod 444 out.txt"]   (shell, in the directory; $PYTHON,
                                $E2E_DIR (this folder) and $GENERATE_PEDIGREE (the seeded
                                pedigree generator, from --generator) are set; files that
                                the commands create count as inputs, which must stay unchanged)
    run_as = "nobody"                        (run the program unprivileged)
    limit_memory_mb = 200                    (address-space limit; not under the sanitizers)
    tmpfs = { "full" = 16 }                  (a file system of that many KiB mounted on a new
                                              directory, so that writing there fills it; needs root)
    change = { file = "ped.txt", opening = 3, to = "1 0 0\n" }
                                (the file gets the contents given right before the program's
                                 3rd opening of it, through the preloaded --change-shim
                                 library; afterwards it must hold exactly those contents)

    [case.expect]
    status = 0
    stdout = '''
    lines as they read (UTF-8); each is compared as its CP932 bytes + CR LF;
    time-stamp lines are written ##時##分##.###秒
    '''
    stdout_prefix = true       (stdout need only start with the lines given)
                                (a line @dialogue in stdout stands for the prompts of a
                                 dialogue with new names and answers taken at once: steps
                                 1 to 6, and 7 and 8 when the fifth answer is yes)
    stderr = ["text that must appear on standard error", ...]
    no_stderr = true           (standard error must be empty)
    files = { "out.txt" = "lines\n" }   (CR LF added to each line)
    file_bytes = { "x" = "hex" }        (exact bytes, as hexadecimal)
    file_lines = { "big.out" = 20000000 }   (only the number of lines checked)
    file_sha256 = { "big.out" = "hex" }     (the SHA-256 of the file's bytes)
    seconds = 60                (the run must end within that many seconds)
    stats = [{ file = "out.txt", inbred = 374, mean = 0.430155, max = 0.628906 }]
                                (counts of a result file against a description)
    removed = ["old.txt"]       (input files that the run must remove)
    any_files = true            (do not require the set of files to match)
    platform = "windows"        (only for the Windows executable; "linux": only
                                 for the Linux one)
    cp932 = true                (standard input is typed in Shift-JIS, and the
                                 names of files are those bytes: on Linux the
                                 name on disk is the very bytes; under Wine, in
                                 the Japanese code page, the name that Wine
                                 stores for them, their UTF-8 form)

With --wine, the Windows executable runs under that Wine loader; cases that
need what Wine cannot give (another user, an address-space limit, a preloaded
library) are skipped with the reason printed.  Run by a user other than root,
the cases that need root (run_as, tmpfs) are skipped the same way.

With --update, a failing case's file gets what the run gave (status, console,
result files written on one line each), to be reviewed with git diff; what
cannot be written so is named, to be mended by hand.

Every file left in the directory must be listed among the inputs (which must
be unchanged) or the expected files, unless any_files is set.
"""
import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIME_LINE = re.compile(rb"\d\d\x8e\x9e\d\d\x95\xaa\d\d\.\d\d\d\x95\x62")
MASK = "##時##分##.###秒".encode("cp932")
WINE = None  # the Wine loader, when the program is the Windows executable
GENERATOR = ""  # the pedigree generator for 'prepare' commands
ACTUAL = {}  # what the last case's run gave: status, stdout (time stamps masked), files


def wine_environment():
    """Environment for Wine: a prefix of its own (made once, under a lock, as
    cases run in parallel), no display, no debugging output."""
    # The Japanese code page comes from the locale (ja_JP.UTF-8 must exist).
    env = dict(os.environ, WINEDEBUG="-all", DISPLAY="", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="ja_JP.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    prefix = env.get("WINEPREFIX") or os.path.join(tempfile.gettempdir(), f"inbreed-wine-{os.getuid()}")
    env["WINEPREFIX"] = prefix
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if "ja_JP.utf8" not in locales:
        raise RuntimeError("Wine needs the ja_JP.UTF-8 locale: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8")
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isfile(os.path.join(prefix, "system.reg")):
            subprocess.run([WINE, "wineboot", "--init"], env=env, capture_output=True, check=True)
    return env


def not_applicable(case):
    """Why a case cannot run on the platform at hand, or None."""
    wanted = case.get("platform")
    if wanted and wanted != ("windows" if WINE else "linux"):
        return f"for {wanted} only"
    if os.geteuid() != 0:
        # Another user's view of the files, and a file system of our own, need
        # root; CI runs as root and so runs these cases too.
        if case.get("run_as"):
            return "runs the program as another user (setpriv), which needs root"
        if case.get("tmpfs"):
            return "mounts a small file system to fill it, which needs root"
    if WINE:
        if case.get("run_as"):
            return "runs the program as another user (setpriv), which Wine cannot"
        if case.get("limit_memory_mb"):
            return "limits the address space of the process, which Wine needs whole"
        if case.get("change"):
            return "changes a file through a preloaded library (LD_PRELOAD), which a Windows program does not load"
    return None


# The prompts of a dialogue in which every name is new and every answer is
# taken at once; an expected stdout may stand for them with the line @dialogue.
PROMPTS_START = """血統ファイル名を入力して下さい.
個体の親番号が個体番号の列にない場合の処理方法を選択して下さい(1-2).
   1. 共通な親番号を持つ個体間の血縁関係を無視する.
   2. 共通な親番号を持つ個体間の血縁関係を考慮する.
近交係数のファイルへの出力形態を選択して下さい(1-3).
   1. 血統ファイルの個体順に出力する.
   2. ソートした個体番号順に出力する.
   3. １および２のファイルを出力する.
近交係数の出力ファイル名を入力して下さい.
血縁係数を算出しますか(Y/N).
"""
PROMPTS_PAIRS = """血縁ファイル名を入力して下さい.
出力先のファイル名を入力して下さい.
"""


def expand_dialogue(text, stdin):
    """The line @dialogue of an expected stdout, written out: the prompts of
    steps 1 to 6, and of steps 7 and 8 when the fifth answer is yes."""
    if "@dialogue\n" not in text:
        return text
    answers = stdin.split("\n")
    prompts = PROMPTS_START
    if len(answers) > 4 and answers[4].strip()[:1] in ("y", "Y"):
        prompts += PROMPTS_PAIRS
    return text.replace("@dialogue\n", prompts, 1)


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


def check_stats(path, want):
    """Counts of inbred animals, mean and largest coefficient of a result file,
    against a pedigree's published description (rounded to six decimals)."""
    if not os.path.isfile(path):
        return [f"file {want['file']} missing"]
    values = []
    with open(path, "rb") as f:
        for line in f:
            values.append(float(line[60:80]))
    problems = []
    inbred = sum(1 for v in values if v > 0)
    if "records" in want and len(values) != want["records"]:
        problems.append(f"{want['file']}: {len(values)} records, expected {want['records']}")
    if inbred != want["inbred"]:
        problems.append(f"{want['file']}: {inbred} inbred animals, expected {want['inbred']}")
    mean = sum(values) / len(values) if values else 0.0
    if abs(mean - want["mean"]) > 2e-6:
        problems.append(f"{want['file']}: mean F {mean:.7f}, expected {want['mean']}")
    if abs(max(values, default=0.0) - want["max"]) > 1.5e-6:
        problems.append(f"{want['file']}: largest F {max(values):.6f}, expected {want['max']}")
    return problems


def typed_in_cp932(case):
    """The case with its names of files as they stand on disk when the program
    was given their Shift-JIS bytes (see cp932 above)."""
    def on_disk(fname):
        return fname if WINE else os.fsdecode(fname.encode("cp932"))

    def renamed(table):
        return {on_disk(k): v for k, v in table.items()}

    case = dict(case)
    for key in ("files", "copy", "copy_source"):
        if key in case:
            case[key] = renamed(case[key])
    expect = dict(case.get("expect", {}))
    for key in ("files", "file_bytes", "file_lines"):
        if key in expect:
            expect[key] = renamed(expect[key])
    for key in ("removed", "other_files"):
        if key in expect:
            expect[key] = [on_disk(k) for k in expect[key]]
    case["expect"] = expect
    return case


def run_case(case, binary, data_dir, keep, change_shim=""):
    name = case["name"]
    if case.get("cp932"):
        case = typed_in_cp932(case)
    workdir = tempfile.mkdtemp(prefix="inbreed-e2e-")
    failures = []
    mounted = []
    try:
        inputs = {}
        for fname, text in case.get("files", {}).items():
            data = text.encode("utf-8")
            with open(os.path.join(workdir, fname), "wb") as f:
                f.write(data)
            inputs[fname] = hashlib.sha256(data).hexdigest()
        for fname, rel in case.get("copy", {}).items():
            if not data_dir:
                raise RuntimeError(f"{fname} is copied from the data folder: give --data-dir or INBREED_DATA_DIR")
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
        for fname, want in case.get("repeat", {}).items():
            h = hashlib.sha256()
            chunk = (want["line"] + "\n").encode() * 100000
            count = want["count"]
            with open(os.path.join(workdir, fname), "wb") as f:
                while count >= 100000:
                    f.write(chunk)
                    h.update(chunk)
                    count -= 100000
                rest = (want["line"] + "\n").encode() * count
                f.write(rest)
                h.update(rest)
            inputs[fname] = h.hexdigest()
        for fname, want in case.get("sequence", {}).items():
            fmt, count = want["format"], want["count"]
            data = ("".join(fmt.format(i=i) + "\n" for i in range(1, count + 1)) + want.get("tail", "")).encode()
            data = want.get("head", "").encode() + data
            with open(os.path.join(workdir, fname), "wb") as f:
                f.write(data)
            inputs[fname] = hashlib.sha256(data).hexdigest()
        for dname, size_kb in case.get("tmpfs", {}).items():
            point = os.path.join(workdir, dname)
            os.mkdir(point)
            done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_kb}k,mode=0777", "tmpfs", point],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"cannot mount a file system of {size_kb} KiB on {dname} (root needed): "
                                   + done.stderr.strip())
            mounted.append(point)
        if case.get("prepare"):
            tools = dict(os.environ, PYTHON=sys.executable, E2E_DIR=os.path.dirname(os.path.abspath(__file__)),
                         GENERATE_PEDIGREE=GENERATOR)
            for command in case["prepare"]:
                done = subprocess.run(command, shell=True, cwd=workdir, env=tools, capture_output=True, text=True)
                if done.returncode != 0:
                    return name, [f"preparing the case failed (status {done.returncode}): {command}\n" + done.stderr]
            for made in sorted(os.listdir(workdir)):
                path = os.path.join(workdir, made)
                if made not in inputs and os.path.isfile(path):
                    with open(path, "rb") as f:
                        inputs[made] = hashlib.sha256(f.read()).hexdigest()
        if case.get("run_as"):
            os.chmod(workdir, 0o777)

        argv = [WINE, binary] if WINE else [binary]
        if case.get("run_as"):
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary]
        stdin = case.get("stdin", "").encode("cp932" if case.get("cp932") else "utf-8")
        limit = case.get("limit_memory_mb")
        env = wine_environment() if WINE else None
        if "change" in case:
            change = case["change"]
            if not change_shim:
                raise RuntimeError("the case changes a file but no --change-shim was given")
            env = dict(os.environ)
            env["LD_PRELOAD"] = os.path.abspath(change_shim)
            env["E2E_CHANGE_FILE"] = change["file"]
            env["E2E_CHANGE_OPENING"] = str(change["opening"])
            env["E2E_CHANGE_CONTENTS"] = change["to"]
            # The sanitizer runtime then is not the first library loaded.
            asan = env.get("ASAN_OPTIONS", "")
            env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
            inputs[change["file"]] = hashlib.sha256(change["to"].encode("utf-8")).hexdigest()

        def apply_limit():
            if limit:
                import resource

                resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))

        started = time.monotonic()
        proc = subprocess.run(argv, input=stdin, cwd=workdir, capture_output=True,
                              env=env,
                              timeout=case.get("timeout", 600), preexec_fn=apply_limit)
        took = time.monotonic() - started

        ACTUAL.clear()
        ACTUAL.update(status=proc.returncode, stdout=TIME_LINE.sub(MASK, proc.stdout), files={})
        expect = case.get("expect", {})
        if "seconds" in expect and took > expect["seconds"]:
            failures.append(f"the run took {took:.1f} s, more than {expect['seconds']} s")
        if "status" in expect and proc.returncode != expect["status"]:
            failures.append(f"exit status {proc.returncode}, expected {expect['status']}")
        if "stdout" in expect:
            want = encode_lines(expand_dialogue(expect["stdout"], case.get("stdin", "")))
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
        def result_file(fname):
            """The path of a result file that must be there, or None (noted)."""
            path = os.path.join(workdir, fname)
            if os.path.isfile(path):
                return path
            failures.append(f"file {fname} missing")
            return None

        for fname, want in expected_files.items():
            if path := result_file(fname):
                with open(path, "rb") as f:
                    got = f.read()
                ACTUAL["files"][fname] = got
                if got != want:
                    failures.append(f"file {fname} differs:\n" + diff_text(want, got))
        for fname, count in line_counts.items():
            if path := result_file(fname):
                with open(path, "rb") as f:
                    got = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
                if got != count:
                    failures.append(f"file {fname} has {got} lines, expected {count}")
        for fname, digest in expect.get("file_sha256", {}).items():
            if path := result_file(fname):
                with open(path, "rb") as f:
                    got = hashlib.sha256(f.read()).hexdigest()
                if got != digest:
                    failures.append(f"file {fname} has SHA-256 {got}, expected {digest}")
        for want in expect.get("stats", []):
            failures += check_stats(os.path.join(workdir, want["file"]), want)
        if not expect.get("any_files"):
            known = set(inputs) | set(expected_files) | set(line_counts) | set(expect.get("file_sha256", {}))
            known |= set(expect.get("other_files", []))
            known |= {want["file"] for want in expect.get("stats", [])}
            extra = sorted(left - known)
            if extra:
                failures.append(f"unexpected files left: {extra}")
        if failures:
            failures.append("stderr was:\n" + proc.stderr.decode("utf-8", "backslashreplace"))
    finally:
        for point in mounted:
            subprocess.run(["umount", point], check=False)
        if keep:
            print(f"  kept {workdir}")
        else:
            subprocess.run(["chmod", "-R", "u+rwx", workdir], check=False)
            shutil.rmtree(workdir, ignore_errors=True)
    return name, failures


def readable_text(data):
    """Bytes as the readable text a case holds (CR LF as line ends), or None
    when that form cannot show them."""
    try:
        text = data.decode("cp932")
    except UnicodeDecodeError:
        return None
    if text and not text.endswith("\r\n"):
        return None
    text = text.replace("\r\n", "\n")
    return None if "\r" in text else text


def update_case(path, place, case):
    """Writes what the last run gave into case `place` (from 1) of its file:
    the status, the console (kept as @dialogue where the prompts are those)
    and each result file given on a line of its own.  Returns what could not
    be written so and must be mended by hand."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    heads = [m.start() for m in re.finditer(r"(?m)^\[\[case\]\]\s*$", text)]
    start = heads[place - 1]
    end = heads[place] if place < len(heads) else len(text)
    chunk = text[start:end]
    by_hand = []
    expect = case.get("expect", {})
    if "status" in expect:
        chunk = re.sub(r"(?m)^status = -?\d+$", f"status = {ACTUAL['status']}", chunk, count=1)
    if "stdout" in expect:
        new = readable_text(ACTUAL["stdout"])
        old = re.search(r'(?ms)^stdout = """\n(.*?)"""', chunk)
        if new is None or old is None or expect.get("stdout_prefix") or '"""' in new:
            by_hand.append("stdout")
        else:
            prompts = expand_dialogue("@dialogue\n", case.get("stdin", ""))
            if old.group(1).startswith("@dialogue\n") and new.startswith(prompts):
                new = "@dialogue\n" + new[len(prompts):]
            new = new.replace("\\", "\\\\")
            chunk = chunk[: old.start(1)] + new + chunk[old.end(1):]
    for fname in expect.get("files", {}):
        new = readable_text(ACTUAL["files"].get(fname, b"\xff"))
        line = re.compile(r'(?m)^' + re.escape(json.dumps(fname)) + r' = ".*"$')
        if new is None or len(line.findall(chunk)) != 1:
            by_hand.append(fname)
        else:
            chunk = line.sub(lambda m: json.dumps(fname) + " = " + json.dumps(new, ensure_ascii=False), chunk)
    text = text[:start] + chunk + text[end:]
    tomllib.loads(text)  # still a case file
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return by_hand


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--data-dir", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--change-shim", default="", help="the library that the cases with 'change' preload")
    parser.add_argument("--sanitized", action="store_true", help="the program is built with the sanitizers")
    parser.add_argument("--only", default="", help="run only cases whose name contains this")
    parser.add_argument("--index", type=int, default=0, help="run only the case at this place (from 1) of each file")
    parser.add_argument("--update", action="store_true",
                        help="write what a failing case gave into its case file, for review with git diff")
    parser.add_argument("--wine", default="", help="run the Windows executable under this Wine loader")
    parser.add_argument("--generator", default="", help="the pedigree generator that 'prepare' commands may run")
    parser.add_argument("case_files", nargs="+")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    global WINE, GENERATOR
    WINE = args.wine or None
    GENERATOR = os.path.abspath(args.generator) if args.generator else ""
    skipped = 0
    data_dir = args.data_dir or os.environ.get("INBREED_DATA_DIR", "")
    if data_dir and not os.path.isdir(data_dir):
        print(f"the data folder {data_dir} (--data-dir or INBREED_DATA_DIR) is not there", file=sys.stderr)
        return 2
    passed = failed = 0
    for path in args.case_files:
        with open(path, "rb") as f:
            cases = tomllib.load(f).get("case", [])
        for place, case in enumerate(cases, 1):
            if args.only and args.only not in case["name"]:
                continue
            if args.index and args.index != place:
                continue
            if args.sanitized and case.get("limit_memory_mb"):
                continue  # the sanitizers' shadow memory does not fit under a limit
            reason = not_applicable(case)
            if reason:
                skipped += 1
                print(f"skip {os.path.basename(path)}: {case['name']} ({reason})")
                continue
            ACTUAL.clear()
            try:
                name, failures = run_case(case, binary, data_dir, args.keep, args.change_shim)
            except RuntimeError as e:  # the case cannot be set up here: said, not a traceback
                name, failures = case["name"], [str(e)]
            if failures and args.update and ACTUAL:
                by_hand = update_case(path, place, case)
                print(f"updated {os.path.basename(path)}: {name}"
                      + (f" (mend by hand: {', '.join(by_hand)})" if by_hand else ""))
            if failures:
                failed += 1
                print(f"FAIL {os.path.basename(path)}: {name}")
                for msg in failures:
                    print("  " + msg.replace("\n", "\n  "))
            else:
                passed += 1
                print(f"ok   {os.path.basename(path)}: {name}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if passed + failed + skipped == 0:
        print("no case was selected")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
