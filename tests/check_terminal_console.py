#!/usr/bin/env python3
"""The console on a terminal, as a user sees it.

On Linux the program runs with its standard output on a pseudo-terminal, a
pipe or a file, under various locales and values of INBREED_CONSOLE: a
terminal whose locale is UTF-8 gets UTF-8, any other terminal, every pipe and
every file Shift-JIS, and INBREED_CONSOLE=utf-8 or shift_jis overrides each;
the bytes are compared exactly.  Diagnostics quoting Japanese text of a file
follow standard error: a terminal as it needs, a pipe as the console lines.

With --wine, the Windows program runs in Wine's console on a
pseudo-terminal, in a locale whose code page (437) has no Japanese: the
lines (and the Japanese text that diagnostics quote) reach the terminal
right through the console's Unicode interface;
started alone, the program waits for Enter at the end with one line saying
so, and started from cmd it does not; INBREED_CONSOLE=shift_jis or utf-8
then writes those bytes, which the console shows in its code page.

    tests/check_terminal_console.py --binary build/inbreed [--wine WINE --windows-exe EXE]
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time
import tty

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROMPT = "血統ファイル名を入力して下さい."
NO_FILE = "指定したファイルが存在しません."
# A run that asks for the pedigree file, is given a name that does not exist,
# asks again and meets the end of its input.
SHORT_RUN = [PROMPT, NO_FILE, PROMPT]
WAIT_LINE = "Enter キーを押すと, このウィンドウを閉じます."
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
LOCALE = ("LC_ALL", "LC_CTYPE", "LANG", "INBREED_CONSOLE")

# Where standard output goes, the environment, and the encoding it must get.
LINUX_CASES = [
    ("terminal", {"LANG": "ja_JP.UTF-8"}, "utf-8"),
    ("terminal", {"LANG": "C.UTF-8"}, "utf-8"),
    ("terminal", {"LC_CTYPE": "en_US.UTF-8", "LANG": "C"}, "utf-8"),
    ("terminal", {"LC_ALL": "C", "LANG": "ja_JP.UTF-8"}, "cp932"),
    ("terminal", {"LC_CTYPE": "C", "LANG": "ja_JP.UTF-8"}, "cp932"),
    ("terminal", {"LANG": "C"}, "cp932"),
    ("terminal", {"LANG": "ja_JP.eucJP"}, "cp932"),
    ("terminal", {}, "cp932"),
    ("pipe", {"LANG": "ja_JP.UTF-8"}, "cp932"),
    ("file", {"LC_ALL": "C.UTF-8"}, "cp932"),
    ("terminal", {"LANG": "ja_JP.UTF-8", "INBREED_CONSOLE": "shift_jis"}, "cp932"),
    ("terminal", {"LANG": "C", "INBREED_CONSOLE": "UTF-8"}, "utf-8"),
    ("pipe", {"LANG": "C", "INBREED_CONSOLE": "utf-8"}, "utf-8"),
    ("file", {"INBREED_CONSOLE": "Utf-8"}, "utf-8"),
    ("pipe", {"LANG": "ja_JP.UTF-8", "INBREED_CONSOLE": "Shift_JIS"}, "cp932"),
    # Any other value counts as unset.
    ("terminal", {"LANG": "ja_JP.UTF-8", "INBREED_CONSOLE": "sjis"}, "utf-8"),
    ("terminal", {"LANG": "C", "INBREED_CONSOLE": "utf8"}, "cp932"),
]


def lines(texts, encoding):
    return b"".join(t.encode(encoding) + b"\r\n" for t in texts)


def read_terminal(master, proc, until=None, seconds=60):
    """What the program writes to the terminal until it ends (or, with until,
    until those bytes appear)."""
    out = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                break
            if not data:
                break
            out += data
            if until is not None and until in ESCAPE.sub(b"", out):
                return out
        elif proc.poll() is not None:
            break
    return out


def run_linux(binary, where, env, workdir):
    """Standard output on a terminal, a pipe or a file; standard error apart."""
    full = {k: v for k, v in os.environ.items() if k not in LOCALE}
    full.update(env)
    stdin = b"nothere.ped\n"
    if where == "terminal":
        master, slave = pty.openpty()
        tty.setraw(slave)  # the program's bytes unchanged
        proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=slave, stderr=subprocess.PIPE,
                                env=full, cwd=workdir)
        os.close(slave)
        proc.stdin.write(stdin)
        proc.stdin.close()
        out = read_terminal(master, proc)
        os.close(master)
        proc.wait(timeout=60)
    elif where == "pipe":
        proc = subprocess.run([binary], input=stdin, capture_output=True, env=full, cwd=workdir, timeout=60)
        out = proc.stdout
    else:
        with tempfile.TemporaryFile(dir=workdir) as f:
            proc = subprocess.run([binary], input=stdin, stdout=f, stderr=subprocess.PIPE, env=full, cwd=workdir,
                                  timeout=60)
            f.seek(0)
            out = f.read()
    return proc.returncode, out


# The Japanese text that diagnostics quote from a file: standard error on a
# terminal gets it as the terminal needs it; to a pipe, as the console lines.
HEADER = "個体 父 母"
DIAGNOSTICS_CASES = [
    # standard output, standard error, environment, encoding of the quote
    ("pipe", "terminal", {"LANG": "ja_JP.UTF-8"}, "utf-8"),
    ("pipe", "terminal", {"LANG": "C"}, "cp932"),
    ("terminal", "pipe", {"LANG": "ja_JP.UTF-8"}, "utf-8"),
    ("pipe", "pipe", {"LANG": "ja_JP.UTF-8"}, "cp932"),
    ("pipe", "terminal", {"LANG": "ja_JP.UTF-8", "INBREED_CONSOLE": "shift_jis"}, "cp932"),
]


def run_diagnostics(binary, out_where, err_where, env, workdir):
    """A run whose pedigree file has a header line in Japanese (UTF-8): what
    standard error shows of it."""
    full = {k: v for k, v in os.environ.items() if k not in LOCALE}
    full.update(env)
    with open(os.path.join(workdir, "head.ped"), "w", encoding="utf-8") as f:
        f.write(HEADER + "\n1 0 0\n2 1 0\n")
    result = os.path.join(workdir, "head.out")
    if os.path.exists(result):
        os.remove(result)
    master, slave = pty.openpty()
    tty.setraw(slave)
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE,
                            stdout=slave if out_where == "terminal" else subprocess.DEVNULL,
                            stderr=slave if err_where == "terminal" else subprocess.PIPE, env=full, cwd=workdir)
    os.close(slave)
    proc.stdin.write(b"head.ped\n1\n1\nhead.out\nn\n")
    proc.stdin.close()
    shown = read_terminal(master, proc)
    os.close(master)
    if err_where != "terminal":
        shown = proc.stderr.read()
    proc.wait(timeout=60)
    return shown


def wine_environment(wine):
    """The end-to-end harness's Wine: its prefix and its lasting server."""
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
    import run_e2e
    run_e2e.WINE = wine
    return run_e2e.wine_environment()


def run_wine_console(argv, env, workdir, answers, wait_expected):
    """The program in Wine's console on a terminal: the answers typed, and
    Enter once the wait line shows (when it is expected)."""
    result = os.path.join(workdir, "out.txt")
    if os.path.exists(result):
        os.remove(result)
    master, slave = pty.openpty()
    tty.setraw(slave)
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=workdir,
                            start_new_session=True)
    os.close(slave)
    os.write(master, answers)
    out = read_terminal(master, proc, until=WAIT_LINE.encode("utf-8") if wait_expected else None)
    waited = proc.poll() is None and wait_expected
    if waited:
        time.sleep(0.5)
        waited = proc.poll() is None  # still there, waiting
        os.write(master, b"\r")
        out += read_terminal(master, proc)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    os.close(master)
    return proc.returncode, ESCAPE.sub(b"", out), waited


def in_order(shown, texts):
    at = 0
    for t in texts:
        at = shown.find(t, at)
        if at < 0:
            return False
        at += len(t)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--windows-exe")
    args = parser.parse_args()
    problems = []
    passed = 0
    with tempfile.TemporaryDirectory(prefix="inbreed-terminal-") as workdir:
        for where, env, encoding in LINUX_CASES:
            status, out = run_linux(os.path.abspath(args.binary), where, env, workdir)
            want = lines(SHORT_RUN, encoding)
            label = f"standard output a {where}, {env or 'no locale variables'}"
            if status != 16 or out != want:
                problems.append(f"{label}: status {status}, console {out!r}, expected {encoding}: {want!r}")
            else:
                passed += 1

        for out_where, err_where, env, encoding in DIAGNOSTICS_CASES:
            shown = run_diagnostics(os.path.abspath(args.binary), out_where, err_where, env, workdir)
            want = f'(the line reads "{HEADER}")'.encode(encoding)
            if want not in shown:
                problems.append(f"standard output a {out_where}, standard error a {err_where}, {env}: the quote is "
                                f"not in {encoding}: {shown!r}")
            else:
                passed += 1

        if args.wine and args.windows_exe:
            env = dict(wine_environment(args.wine), LANG="C.UTF-8")
            exe = os.path.abspath(args.windows_exe)
            with open(os.path.join(workdir, "ped.txt"), "w") as f:
                f.write("1 0 0\n2 0 0\n3 1 2\n")
            answers = b"ped.txt\r1\r1\rout.txt\rn\r"
            dialogue = ["血統ファイル名を入力して下さい.", "近交係数の出力ファイル名を入力して下さい.",
                        "全個体数                =         3", "近交係数の演算終了"]
            for label, argv, waits in (("started alone", [args.wine, exe], True),
                                       ("started from cmd", [args.wine, "cmd", "/c", exe], False)):
                status, shown, waited = run_wine_console(argv, env, workdir, answers, waits)
                expected = [t.encode("utf-8") for t in dialogue + ([WAIT_LINE] if waits else [])]
                failed = []
                if status != 0:
                    failed.append(f"status {status}")
                if not in_order(shown, expected):
                    failed.append("the lines do not show in UTF-8 on the terminal")
                if (WAIT_LINE.encode("utf-8") in shown) != waits or waited != waits:
                    failed.append("it waited for Enter" if not waits else "it did not wait for Enter")
                if not os.path.exists(os.path.join(workdir, "out.txt")):
                    failed.append("no result file")
                if failed:
                    problems.append(f"Wine console, {label}, code page 437: {'; '.join(failed)}:\n"
                                    f"{shown.decode('utf-8', 'replace')}")
                else:
                    passed += 1
            # A diagnostic's Japanese text from a file, through the Unicode
            # interface too.
            with open(os.path.join(workdir, "head.ped"), "w", encoding="utf-8") as f:
                f.write(HEADER + "\n1 0 0\n2 1 0\n")
            status, shown, _ = run_wine_console([args.wine, exe], env, workdir, b"head.ped\r1\r1\rout.txt\rn\r", True)
            if f'"{HEADER}"'.encode("utf-8") not in shown.replace(b"\r\n", b""):
                problems.append(f"Wine console, code page 437: the diagnostic's Japanese text does not show:\n"
                                f"{shown.decode('utf-8', 'replace')}")
            else:
                passed += 1
            # The variable's bytes, shown in the console's code page.
            for value, encoding in (("shift_jis", "cp932"), ("utf-8", "utf-8")):
                status, shown, _ = run_wine_console([args.wine, exe], dict(env, INBREED_CONSOLE=value), workdir,
                                                    answers, True)
                want = PROMPT.encode(encoding).decode("cp437").encode("utf-8")
                if status != 0 or want not in shown or PROMPT.encode("utf-8") in shown:
                    problems.append(f"Wine console, INBREED_CONSOLE={value}: the {encoding} bytes are not what the "
                                    f"console shows:\n{shown.decode('utf-8', 'replace')}")
                else:
                    passed += 1
    for p in problems:
        print(p)
    print(f"{passed} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
