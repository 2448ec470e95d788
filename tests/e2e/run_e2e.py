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
                                $E2E_DIR (this folder), $GENERATE_PEDIGREE (the seeded
                                pedigree generator, from --generator) and $INBREED (the program
                                under test, on Linux) are set; files that
                                the commands create count as inputs, which must stay unchanged;
                                links they create do not)
    args = ["--version"]                     (command-line arguments of the program)
    dialogue = "answers\n"                  (with args of a run without questions: the same run
                                              through the dialogue, without arguments and with these
                                              answers, in a copy of the folder as it was before the
                                              run, must give the same status, leave the same files
                                              byte for byte, and write the same console after its
                                              last prompt)
    env = { INBREED_CONSOLE = "utf-8" }      (environment variables set for the run)
    also_utf8 = true                         (the case runs a second time with INBREED_CONSOLE=utf-8:
                                              the same, its console in UTF-8, so its bytes are the
                                              Shift-JIS console converted)
    run_as = "nobody"                        (run the program unprivileged)
    limit_memory_mb = 200                    (address-space limit; not under the sanitizers)
    limit_file_kb = 64                       (file-size limit, as ulimit -f sets it)
    stdout_file = "/dev/full"                (standard output goes to this file instead)
    tmpfs = { "full" = 16 }                  (a file system of that many KiB mounted on a new
                                              directory, so that writing there fills it; needs root)
    change = { file = "ped.txt", opening = 3, to = "1 0 0\n" }
                                (the file gets the contents given right before the program's
                                 3rd opening of it, through the preloaded --change-shim
                                 library; afterwards it must hold exactly those contents)
    change = { file = "out.txt", at = "out.txt.SORT.tmp-", opening = 1, to = "x\n", through = "spare" }
                                (at: right before the 1st opening of a name beginning so;
                                 through: the file's name removed, the contents written into
                                 its second name, a hard link made by 'prepare', which then
                                 takes the file's name: another file with the same file number)
    pause = "out.txt.SORT.tmp-" (the first write to a file whose name begins so is made,
                                 then the program waits, for an interrupt to come then)
    full = "out.txt.SORT.tmp-"  (every write to a file whose name begins so fails: no space
                                 left on the device, for that file only)
    interrupt = { signal = "TERM", after = "近交係数の算出開始" }
    interrupt = { signal = "INT", file = "*.tmp-*" }
                                (the signal is sent to the program once its standard output
                                 holds that text, or once a file of that pattern is in the
                                 directory, or both; a run that ends before fails the case)
    together = ["answers\n"]    (more runs at the same time in the one directory, one with each
                                 of these standard inputs; every expectation holds for each run)

    [case.expect]
    status = 0
    status_in = [0, 12]         (the status is one of these; with together)
    stdout = '''
    lines as they read (UTF-8); each is compared as its CP932 bytes + CR LF;
    time-stamp lines are written ##時##分##.###秒
    '''
    stdout_prefix = true       (stdout need only start with the lines given)
                                (a line @dialogue in stdout stands for the prompts of a
                                 dialogue with new names and answers taken at once: steps
                                 1 to 6, and 7 and 8 when the fifth answer is yes)
    stdout_encoding = "utf-8"  (the expected lines are compared as UTF-8 bytes + CR LF
                                instead of CP932: the console of INBREED_CONSOLE=utf-8)
    stdout_exact = "text\n"    (stdout is exactly this text, UTF-8, for the output of
                                --version and --help; {project_version} stands for the
                                version in CMakeLists.txt, {program_folder} for the folder of
                                the program as it names it, a separator at its end
                                (Z:\\...\\ under Wine); under Wine CR LF reads as LF)
    stderr = ["text that must appear on standard error", ...]
    no_stderr = true           (standard error must be empty)
    stderr_exact = "lines\n"   (standard error is exactly this, UTF-8)
    stderr_lines = ["regex", ...]   (every line of standard error must match one of
                                     them in full, e.g. progress notes that a slow
                                     machine may print; none at all passes too)
    files = { "out.txt" = "lines\n" }   (CR LF added to each line)
    file_bytes = { "x" = "hex" }        (exact bytes, as hexadecimal)
    lf_files = { "out.csv" = "a,b\n" }   (exact text, UTF-8, line ends as given: LF)
    summary_of = [{ summary = "sum.txt", results = "out.txt", relationships = "rel.txt", matings = "mat.txt" }]
                                (the figures of a summary against those computed here from the
                                 inbreeding result file in file order, and from the relationship
                                 and mating results when given)
    csv_of = [{ file = "out.csv", fixed = "out.txt", header = "animal,sire,dam,inbreeding" }]
                                (a comma-separated result file: the header, then line by line
                                 the fields of the fixed-layout file, without their blanks;
                                 LF line ends)
    file_lines = { "big.out" = 20000000 }   (only the number of lines checked)
    file_sha256 = { "big.out" = "hex" }     (the SHA-256 of the file's bytes)
    seconds = 60                (the run must end within that many seconds)
    timeout = 60                (a run still going then is killed and the case fails; the
                                 default is `seconds` when given, else 60 s)
    stats = [{ file = "out.txt", inbred = 374, mean = 0.430155, max = 0.628906 }]
    same_column = [{ file = "mat.txt", columns = [61, 80], as_in = "rel.txt", at = [61, 80] }]
                                (columns (1-based, both ends included) of every line of a result
                                 file hold what other columns of another hold, line by line;
                                 from_line = N compares with the lines of as_in from its N-th on)
                                (counts of a result file against a description)
    removed = ["old.txt"]       (input files that the run must remove)
    any_files = true            (do not require the set of files to match)
    temporary_left = ["out.txt"]   (one temporary file of each of these result files stays,
                                 holding what is expected of the result file (without an
                                 expectation, the same bytes as it), and standard error names it)
    temporary_left = { "out.txt" = "lines\n" }   (the same, the temporary file holding these lines)
    modes = { "out.txt" = "600" }   (the permission bits of files left, in octal)
    platform = "windows"        (only for the Windows executable; "linux": only
                                 for the Linux one)
    not_under_wine = "why"      (skipped under Wine, for the reason given)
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
be unchanged) or the expected files, unless any_files is set.  No temporary
file of a result (a name ending in .tmp-<process>-<serial>) may be left,
whatever any_files says, unless temporary_left names it.
"""
import argparse
import difflib
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import tomllib

# The steps of a case and the checks of the files it leaves, beside this
# file (also when it is loaded by path from another folder).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from case_runs import (expect_of, mount_file_systems, prepare_inputs, run_program, run_together,  # noqa: E402
                       write_inputs)
from result_checks import (ACTUAL, TEMPORARY, check_inputs, check_left, check_results, check_temporaries,  # noqa: E402
                           diff_text, encode_lines, expected_files_of, files_in)

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIME_LINE = re.compile(rb"\d\d\x8e\x9e\d\d\x95\xaa\d\d\.\d\d\d\x95\x62")
MASK = "##時##分##.###秒".encode("cp932")
TIME_LINE_UTF8 = re.compile(r"\d\d時\d\d分\d\d\.\d\d\d秒".encode("utf-8"))
MASK_UTF8 = "##時##分##.###秒".encode("utf-8")


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(inbreed [^)]*VERSION ([0-9.]+)", f.read()).group(1)
WINE = None  # the Wine loader, when the program is the Windows executable
GENERATOR = ""  # the pedigree generator for 'prepare' commands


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
        # The first program a Wine server runs starts its background services,
        # which keep that program's standard output and error open for as long
        # as the server lives: a run would then seem to last until the server
        # goes (3 s after its last program).  So a server that outlives the
        # runs of this harness is started here, its services with their output
        # elsewhere; a server already running stays as it is.
        server = os.path.join(os.path.dirname(WINE), "wineserver")
        if os.access(server, os.X_OK):
            quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            subprocess.run([server, "-p30"], **quiet)
            subprocess.run([WINE, "cmd", "/c", "exit"], **quiet)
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
        if case.get("not_under_wine"):
            return case["not_under_wine"]
        if case.get("run_as"):
            return "runs the program as another user (setpriv), which Wine cannot"
        if case.get("limit_memory_mb"):
            return "limits the address space of the process, which Wine needs whole"
        if case.get("change"):
            return "changes a file through a preloaded library (LD_PRELOAD), which a Windows program does not load"
        if case.get("pause"):
            return "holds the program in a write through a preloaded library (LD_PRELOAD), which a Windows program does not load"
        if case.get("full"):
            return "fails writes through a preloaded library (LD_PRELOAD), which a Windows program does not load"
        if case.get("limit_file_kb"):
            return "limits the size of files, which Wine's own processes would meet too"
        if case.get("interrupt"):
            return "sends a POSIX signal, which Wine does not hand to a Windows program as a console Ctrl-C"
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


# The last prompts a dialogue can end with.
LAST_PROMPTS = [text.encode("cp932") + b"\r\n" for text in
                ("血縁係数を算出しますか(Y/N).", "出力先のファイル名を入力して下さい.", "ファイルを上書きしてもよろしいですか(Y/N).")]


def same_as_dialogue(case, argv, env, workdir, twin, scripted):
    """Runs the case's answers through the dialogue in the twin folder and
    compares with the run without questions (see 'dialogue')."""
    status, out, err, problem = run_program(argv, case["dialogue"].encode("utf-8"), twin, env,
                                            case.get("timeout", 600), None, None)
    failures = [f"the dialogue run: {problem}"] if problem else []
    if status != scripted[0]:
        failures.append(f"exit status {scripted[0]}, the dialogue's {status}")
    got, dialogue_out = TIME_LINE.sub(MASK, scripted[1]), TIME_LINE.sub(MASK, out)
    head = dialogue_out[: len(dialogue_out) - len(got)]
    if not dialogue_out.endswith(got) or not any(head.endswith(p) for p in LAST_PROMPTS):
        failures.append("the console is not the dialogue's after its last prompt:\n" + diff_text(dialogue_out, got))
    mine, theirs = files_in(workdir), files_in(twin)
    if mine != theirs:
        failures.append(f"files left {sorted(mine)}, by the dialogue {sorted(theirs)}")
    for fname in sorted(mine & theirs):
        with open(os.path.join(workdir, fname), "rb") as a, open(os.path.join(twin, fname), "rb") as b:
            if a.read() != b.read():
                failures.append(f"file {fname} differs from the dialogue's")
    if failures:
        failures.append("the dialogue's stderr was:\n" + err.decode("utf-8", "backslashreplace"))
    return failures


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


def program_environment(case, change_shim, inputs):
    """The environment of the program's runs (None: the harness's own).  A
    file that the shim changes is an input with its changed contents."""
    env = wine_environment() if WINE else None
    if "change" in case or "pause" in case or "full" in case:
        if not change_shim:
            raise RuntimeError("the case changes a file, pauses the program or fails its writes but no --change-shim was given")
        env = dict(os.environ)
        env["LD_PRELOAD"] = os.path.abspath(change_shim)
        # The sanitizer runtime then is not the first library loaded.
        asan = env.get("ASAN_OPTIONS", "")
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    if "pause" in case:
        env["E2E_PAUSE_AT"] = case["pause"]
    if "full" in case:
        env["E2E_FULL_AT"] = case["full"]
    if "change" in case:
        change = case["change"]
        env["E2E_CHANGE_FILE"] = change["file"]
        env["E2E_CHANGE_OPENING"] = str(change["opening"])
        env["E2E_CHANGE_CONTENTS"] = change["to"]
        if "at" in change:
            env["E2E_CHANGE_AT"] = change["at"]
        if "through" in change:
            env["E2E_CHANGE_THROUGH"] = change["through"]
            inputs.pop(change["through"], None)
        inputs[change["file"]] = hashlib.sha256(change["to"].encode("utf-8")).hexdigest()
    if case.get("env"):
        env = dict(env if env is not None else os.environ, **case["env"])
    return env


def check_run(case, binary, expect, which, status, stdout, stderr):
    """The failures of one run's status, standard output and standard error."""
    failures = []
    if "status" in expect and status != expect["status"]:
        failures.append(f"{which}exit status {status}, expected {expect['status']}")
    if "status_in" in expect and status not in expect["status_in"]:
        failures.append(f"{which}exit status {status}, expected one of {expect['status_in']}")
    if "stdout_exact" in expect:
        folder = os.path.dirname(os.path.realpath(binary)) + "/"
        if WINE:
            folder = "Z:" + folder.replace("/", "\\")
        want = (expect["stdout_exact"].replace("{project_version}", project_version())
                .replace("{program_folder}", folder).encode("utf-8"))
        got = stdout.replace(b"\r\n", b"\n") if WINE else stdout
        if got != want:
            failures.append(f"{which}standard output is {got!r}, expected {want!r}")
    if "stdout" in expect:
        utf8 = expect.get("stdout_encoding", "cp932") == "utf-8"
        want = encode_lines(expand_dialogue(expect["stdout"], case.get("stdin", "")), "utf-8" if utf8 else "cp932")
        got = TIME_LINE_UTF8.sub(MASK_UTF8, stdout) if utf8 else TIME_LINE.sub(MASK, stdout)
        if expect.get("stdout_prefix"):
            got = got[: len(want)]
        if got != want:
            failures.append(which + "standard output differs:\n" + diff_text(want, got))
    for text in expect.get("stderr", []):
        if text.encode("utf-8") not in stderr:
            failures.append(f"{which}standard error lacks {text!r}")
    if "stderr_exact" in expect and stderr != expect["stderr_exact"].encode("utf-8"):
        failures.append(which + "standard error differs:\n" + "".join(difflib.unified_diff(
            expect["stderr_exact"].splitlines(True), stderr.decode("utf-8", "backslashreplace").splitlines(True),
            "expected", "actual")))
    if expect.get("no_stderr") and stderr:
        failures.append(which + "standard error is not empty")
    if "stderr_lines" in expect:
        for line in stderr.decode("utf-8", "backslashreplace").splitlines():
            if not any(re.fullmatch(p, line) for p in expect["stderr_lines"]):
                failures.append(f"{which}standard error has an unexpected line {line!r}")
    return failures


def check_case(case, binary, runs, took, argv, env, workdir, twin, inputs):
    """The failures of the case's runs and of the files they left."""
    failures = []
    ACTUAL.clear()
    ACTUAL.update(status=runs[0][0], stdout=TIME_LINE.sub(MASK, runs[0][1]), files={})
    expect = case.get("expect", {})
    if "seconds" in expect and took > expect["seconds"]:
        failures.append(f"the run took {took:.1f} s, more than {expect['seconds']} s")
    all_stderr = b""
    for k, (status, stdout, stderr, problem) in enumerate(runs):
        which = f"run {k + 1}: " if len(runs) > 1 else ""
        all_stderr += stderr
        if problem:
            failures.append(which + problem)
        failures += check_run(case, binary, expect, which, status, stdout, stderr)
    if twin:
        failures += same_as_dialogue(case, argv, env, workdir, twin, runs[0])
    left = files_in(workdir)
    expected_files = expected_files_of(expect)
    failures += check_inputs(expect, workdir, inputs, expected_files)
    failures += check_results(expect, workdir, expected_files)
    failures += check_temporaries(expect, workdir, left, expected_files, all_stderr)
    failures += check_left(expect, workdir, left, inputs, expected_files)
    if failures:
        failures.append("stderr was:\n" + all_stderr.decode("utf-8", "backslashreplace"))
    return failures


def run_case(case, binary, data_dir, keep, change_shim=""):
    """Runs one case in a fresh folder: (its name, its failures)."""
    name = case["name"]
    if case.get("cp932"):
        case = typed_in_cp932(case)
    workdir = tempfile.mkdtemp(prefix="inbreed-e2e-")
    mounted = []
    twin = None
    try:
        case, inputs = write_inputs(case, workdir, data_dir)
        mount_file_systems(case, workdir, mounted)
        if case.get("prepare"):
            failure = prepare_inputs(case, workdir, binary, GENERATOR, inputs)
            if failure:
                return name, [failure]
        if case.get("run_as"):
            os.chmod(workdir, 0o777)
        if "dialogue" in case:
            twin = tempfile.mkdtemp(prefix="inbreed-e2e-dialogue-")
            shutil.copytree(workdir, twin, symlinks=True, dirs_exist_ok=True)
        argv = [WINE, binary] if WINE else [binary]
        if case.get("run_as"):
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary]
        argv += case.get("args", [])
        env = program_environment(case, change_shim, inputs)
        runs, took = run_together(case, argv, workdir, env)
        dialogue_argv = [WINE, binary] if WINE else [binary]
        return name, check_case(case, binary, runs, took, dialogue_argv, env, workdir, twin, inputs)
    finally:
        if twin:
            shutil.rmtree(twin, ignore_errors=True)
        for point in mounted:
            subprocess.run(["umount", point], check=False)
        if keep:
            print(f"  kept {workdir}")
        else:
            subprocess.run(["chmod", "-R", "u+rwx", workdir], check=False)
            shutil.rmtree(workdir, ignore_errors=True)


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
        variants = []  # with the place (from 1) of each case in its file
        for place, case in enumerate(cases, 1):
            variants.append((place, case))
            if case.get("also_utf8"):
                utf8 = dict(case, name=case["name"] + " (UTF-8 console)",
                            env=dict(case.get("env", {}), INBREED_CONSOLE="utf-8"),
                            expect=dict(case.get("expect", {}), stdout_encoding="utf-8"))
                variants.append((place, utf8))
        for place, case in variants:
            if args.only and args.only not in case["name"]:
                continue
            if args.index and args.index != place:
                continue
            reason = not_applicable(case)
            if args.sanitized and case.get("limit_memory_mb"):
                reason = "limits the address space, which the sanitizers' shadow memory does not fit"
            if reason:
                skipped += 1
                print(f"skip {os.path.basename(path)}: {case['name']} ({reason})")
                continue
            ACTUAL.clear()
            try:
                name, failures = run_case(case, binary, data_dir, args.keep, args.change_shim)
                if WINE and any("wine client error" in f for f in failures):
                    # Wine's own server went away under the program (seen on busy
                    # machines): the run says nothing of the program; once more.
                    print(f"again {os.path.basename(path)}: {case['name']} (Wine's server went away)")
                    ACTUAL.clear()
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
