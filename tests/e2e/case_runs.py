"""The steps of an end-to-end case before its checks (run_e2e.py lists the
keys): its input files written, small file systems mounted, its prepare
commands run, and the runs of the program (each with an interrupt sent when
asked, several at once when the case says so)."""
import fnmatch
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from result_checks import files_in

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def expect_of(case):
    return case.get("expect", {})


def write_inputs(case, workdir, data_dir):
    """Writes the case's input files into workdir: (the case, with stdin_source
    read, and the SHA-256 of every input file by name)."""
    inputs = {}

    def put(fname, data):
        with open(os.path.join(workdir, fname), "wb") as f:
            f.write(data)
        inputs[fname] = hashlib.sha256(data).hexdigest()

    def copied(fname, src):
        shutil.copyfile(src, os.path.join(workdir, fname))
        with open(src, "rb") as f:
            inputs[fname] = hashlib.sha256(f.read()).hexdigest()

    for fname, text in case.get("files", {}).items():
        put(fname, text.encode("utf-8"))
    for fname, rel in case.get("copy", {}).items():
        if not data_dir:
            raise RuntimeError(f"{fname} is copied from the data folder: give --data-dir or INBREED_DATA_DIR")
        copied(fname, os.path.join(data_dir, rel))
    for fname, rel in case.get("copy_source", {}).items():
        copied(fname, os.path.join(SOURCE_DIR, rel))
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
        put(fname, want.get("head", "").encode() + data)
    return case, inputs


def mount_file_systems(case, workdir, mounted):
    """Mounts the case's small file systems (tmpfs), each noted in mounted."""
    for dname, size_kb in case.get("tmpfs", {}).items():
        point = os.path.join(workdir, dname)
        os.mkdir(point)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_kb}k,mode=0777", "tmpfs", point],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"cannot mount a file system of {size_kb} KiB on {dname} (root needed): "
                               + done.stderr.strip())
        mounted.append(point)


def prepare_inputs(case, workdir, binary, generator, inputs):
    """Runs the case's prepare commands; the files they made become inputs.
    Returns the failure of a command that failed, else None."""
    tools = dict(os.environ, PYTHON=sys.executable, E2E_DIR=os.path.dirname(os.path.abspath(__file__)),
                 GENERATE_PEDIGREE=generator, INBREED=binary)
    for command in case["prepare"]:
        done = subprocess.run(command, shell=True, cwd=workdir, env=tools, capture_output=True, text=True)
        if done.returncode != 0:
            return f"preparing the case failed (status {done.returncode}): {command}\n" + done.stderr
    for root, _, names in os.walk(workdir):
        for n in sorted(names):
            path = os.path.join(root, n)
            made = os.path.relpath(path, workdir)
            if made not in inputs and os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    inputs[made] = hashlib.sha256(f.read()).hexdigest()
    return None


def run_program(argv, stdin, workdir, env, timeout, preexec, interrupt, stdout_file=None):
    """One run: (status, stdout, stderr, problem).  With interrupt, the signal
    is sent when its condition is met; problem says when it never was."""
    out = open(stdout_file, "wb") if stdout_file else subprocess.PIPE
    try:
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.PIPE,
                                cwd=workdir, env=env, preexec_fn=preexec)
    finally:
        if stdout_file:
            out.close()
    if not interrupt:
        try:
            out, err = proc.communicate(stdin, timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            return proc.returncode, out or b"", err, f"the run took more than {timeout} s and was killed"
        return proc.returncode, out or b"", err, None
    chunks = {"out": [], "err": []}

    def pump(stream, into):
        for chunk in iter(lambda: stream.read1(1 << 16), b""):
            into.append(chunk)

    pumps = [threading.Thread(target=pump, args=(proc.stdout, chunks["out"])),
             threading.Thread(target=pump, args=(proc.stderr, chunks["err"]))]
    for t in pumps:
        t.start()
    try:
        proc.stdin.write(stdin)
        proc.stdin.close()
    except BrokenPipeError:
        pass
    text = interrupt.get("after", "").encode("cp932")
    pattern = interrupt.get("file")
    number = getattr(signal, "SIG" + interrupt.get("signal", "INT"))
    deadline = time.monotonic() + timeout
    sent = False
    while proc.poll() is None and time.monotonic() < deadline:
        if (not text or text in b"".join(chunks["out"])) and (
                not pattern or any(fnmatch.fnmatch(n, pattern) for n in files_in(workdir))):
            os.kill(proc.pid, number)
            sent = True
            break
        time.sleep(0.002)
    try:
        proc.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for t in pumps:
        t.join()
    problem = None if sent else "the run ended before the interrupt could be sent"
    return proc.returncode, b"".join(chunks["out"]), b"".join(chunks["err"]), problem


def run_together(case, argv, workdir, env):
    """The case's runs, all at once (its stdin and each of 'together'):
    ([(status, stdout, stderr, problem) of each run], seconds taken)."""
    limit = case.get("limit_memory_mb")
    file_limit = case.get("limit_file_kb")

    def apply_limit():
        import resource

        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))
        if file_limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit << 10, file_limit << 10))

    encoding = "cp932" if case.get("cp932") else "utf-8"
    started = time.monotonic()
    stdins = [case.get("stdin", "").encode(encoding)] + [more.encode(encoding) for more in case.get("together", [])]
    runs = [None] * len(stdins)

    # A run that hangs fails the case within this time: the case's own
    # limit, else the time it must end within, else a minute (ten times
    # what the slowest small case takes under the sanitizers).
    timeout = case.get("timeout", expect_of(case).get("seconds", 60))

    def one_run(k):
        # No function runs in the child unless needed (runs may start from threads).
        runs[k] = run_program(argv, stdins[k], workdir, env, timeout,
                              apply_limit if limit or file_limit else None, case.get("interrupt"),
                              case.get("stdout_file"))

    threads = [threading.Thread(target=one_run, args=(k,)) for k in range(len(runs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return runs, time.monotonic() - started
