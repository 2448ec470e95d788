"""The checks of result files' contents that end-to-end cases ask for
(run_e2e.py lists the keys): lines encoded as the program writes them,
differences shown readably, counts of a result file against a description
(stats), columns that hold what another file's columns hold (same_column),
a comma-separated file against its fixed-layout twin (csv_of) and a summary
against the results it sums up (summary_of); and the checks of the files a
case leaves: its inputs unchanged, its result files, the temporary files of
results and files no one expected."""
import difflib
import hashlib
import os
import re

TEMPORARY = re.compile(r"^(.*)\.tmp-\d+-\d+$")  # the name of a result's temporary file
ACTUAL = {}  # what the last case's run gave: status, stdout (time stamps masked), files



def encode_lines(text, encoding="cp932"):
    """Readable expected text to the bytes the program writes."""
    if text.startswith("\n"):
        text = text[1:]
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return b"".join(line.encode(encoding) + b"\r\n" for line in lines)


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


def check_same_column(workdir, want):
    """Columns of one result file against columns of another (see same_column)."""
    def lines(fname):
        with open(os.path.join(workdir, fname), "rb") as f:
            return f.read().splitlines()
    try:
        mine, theirs = lines(want["file"]), lines(want["as_in"])[want.get("from_line", 1) - 1:]
    except OSError as e:
        return [f"same_column: {e}"]
    (a0, a1), (b0, b1) = want["columns"], want["at"]
    if not mine or len(mine) != len(theirs):
        return [f"{want['file']} has {len(mine)} lines to compare, {want['as_in']} {len(theirs)}"]
    for k, (x, y) in enumerate(zip(mine, theirs), 1):
        if x[a0 - 1:a1] != y[b0 - 1:b1]:
            return [f"{want['file']} line {k}: {x[a0 - 1:a1]!r}, {want['as_in']} has {y[b0 - 1:b1]!r}"]
    return []


def check_csv(workdir, want):
    """A comma-separated result file against a fixed-layout one (see csv_of)."""
    try:
        with open(os.path.join(workdir, want["file"]), "rb") as f:
            csv = f.read()
        with open(os.path.join(workdir, want["fixed"]), "rb") as f:
            fixed = f.read()
    except OSError as e:
        return [f"csv_of: {e}"]
    if b"\r" in csv or not csv.endswith(b"\n"):
        return [f"{want['file']} does not end every line with LF alone"]
    lines = csv.split(b"\n")[:-1]
    if lines[0] != want["header"].encode():
        return [f"{want['file']} begins with {lines[0]!r}, not {want['header']!r}"]
    rows = fixed.split(b"\r\n")[:-1]
    if len(rows) != len(lines) - 1:
        return [f"{want['file']} has {len(lines) - 1} lines after its header, {want['fixed']} {len(rows)}"]
    for k, (a, b) in enumerate(zip(lines[1:], rows), 1):
        if a.split(b",") != b.split():
            return [f"{want['file']} line {k + 1} is {a!r}, {want['fixed']} line {k} {b!r}"]
    return []


def check_summary(workdir, want):
    """A summary's figures against a reference computed from the result files
    (see summary_of)."""
    def lines(fname):
        with open(os.path.join(workdir, fname), "rb") as f:
            return f.read().decode("utf-8").splitlines()
    try:
        text = "\n".join(lines(want["summary"]))
        rows = [(int(l[0:20]), int(l[20:40]), int(l[40:60]), l[60:80].strip()) for l in lines(want["results"])]
    except (OSError, ValueError) as e:
        return [f"summary_of: {e}"]
    n = len(rows)
    micro = [round(float(f) * 1e6) for *_, f in rows]
    inbred = [m for m in micro if m > 0]
    top = max(micro, default=0)
    generation = {animal: None for animal, *_ in rows}
    parents = {animal: (sire, dam) for animal, sire, dam, _ in rows}

    def gen(a):
        stack = [a]
        while stack:
            x = stack[-1]
            if generation[x] is not None:
                stack.pop()
                continue
            todo = [p for p in parents[x] if p in parents and generation[p] is None]
            if todo:
                stack.extend(todo)
                continue
            generation[x] = max([generation[p] for p in parents[x] if p in parents], default=-1) + 1
            stack.pop()
        return generation[a]

    by_generation = {}
    for (animal, *_), m in zip(rows, micro):
        by_generation.setdefault(gen(animal), []).append(m)
    expected = {
        "Animals in the results:": str(n),
        "Inbred animals:": f"{len(inbred)} ({100.0 * len(inbred) / n:.2f} %)",
        "Mean coefficient, all:": f"{sum(micro) / n / 1e6:.6f}",
        "Mean coefficient, inbred:": f"{(sum(inbred) / len(inbred) if inbred else 0) / 1e6:.6f}",
        "Largest coefficient:": (f"{top / 1e6:.6f} (animal {rows[micro.index(top)][0]})" if top > 0
                                 else "0.000000 (no animal is inbred)"),
        "Generations:": str(max(by_generation) + 1),
    }
    bounds = [("0", lambda m: m <= 0), ("(0, 1/16]", lambda m: 0 < m <= 62500),
              ("(1/16, 1/8]", lambda m: 62500 < m <= 125000), ("(1/8, 1/4]", lambda m: 125000 < m <= 250000),
              ("above 1/4", lambda m: m > 250000)]
    problems = []

    def close(got, want_text):
        """Equal, or numbers equal within the rounding of a mean of printed values."""
        if got == want_text:
            return True
        a, b = re.findall(r"-?\d+\.\d+|\d+", got), re.findall(r"-?\d+\.\d+|\d+", want_text)
        return len(a) == len(b) and all(abs(float(x) - float(y)) <= 1.5e-6 for x, y in zip(a, b))

    for head, value in expected.items():
        m = re.search("^" + re.escape(head) + r" +(.*?)(?: \(an animal.*)?$", text, re.M)
        if not m or not close(m.group(1), value):
            problems.append(f"summary: {head} {m.group(1) if m else 'missing'!r}, expected {value!r}")
    for name, test in bounds:
        count = sum(1 for m in micro if test(m))
        m = re.search("^  " + re.escape(name) + r" +(\d+) +(\S+) %$", text, re.M)
        if not m or int(m.group(1)) != count:
            problems.append(f"summary: class {name}: {m.group(0) if m else 'missing'!r}, expected {count}")
    for g, ms in sorted(by_generation.items()):
        m = re.search(rf"^ +{g} +(\d+) +(\d+\.\d+)(?:  #+)?$", text, re.M)
        if not m or int(m.group(1)) != len(ms) or abs(float(m.group(2)) - sum(ms) / len(ms) / 1e6) > 1.5e-6:
            problems.append(f"summary: generation {g}: {m.group(0) if m else 'missing'!r}, expected {len(ms)} "
                            f"animals, mean {sum(ms) / len(ms) / 1e6:.6f}")
    for key, what, label, column in (("relationships", "Pairs", "relationship", 60),
                                     ("matings", "Matings", "relationship", 60),
                                     ("matings", "Matings", "offspring inbreeding", 40)):
        if key not in want:
            continue
        values = [(int(l[0:20]), int(l[20:40]), float(l[column:column + 20])) for l in lines(want[key])]
        m = re.search(rf"^{what} \(.*\): (\d+)$", text, re.M)
        if not m or int(m.group(1)) != len(values):
            problems.append(f"summary: {what}: {m.group(0) if m else 'missing'!r}, expected {len(values)}")
            continue
        best = max(values, key=lambda v: v[2]) if values else None
        mean = re.search(rf"^  Mean {label}: +(\S+)$", text[m.end():], re.M)
        largest = re.search(rf"^  Largest {label}: +(\S+) \(\D+ (-?\d+) and (-?\d+)\)$", text[m.end():], re.M)
        if values and (not mean or abs(float(mean.group(1)) - sum(v[2] for v in values) / len(values)) > 1.5e-6):
            problems.append(f"summary: {what}: mean {label} {mean.group(0) if mean else 'missing'!r}")
        if values and (not largest or (float(largest.group(1)), int(largest.group(2)), int(largest.group(3)))
                       != (best[2], best[0], best[1])):
            problems.append(f"summary: {what}: largest {label} {largest.group(0) if largest else 'missing'!r}, "
                            f"expected {best}")
    return problems


def files_in(workdir):
    left = set()
    for root, dirs, names in os.walk(workdir):
        for n in names:
            left.add(os.path.relpath(os.path.join(root, n), workdir))
    return left


def expected_files_of(expect):
    """The bytes every result file must hold, by name."""
    expected_files = {}
    for fname, text in expect.get("files", {}).items():
        expected_files[fname] = encode_lines(text)
    for fname, hexbytes in expect.get("file_bytes", {}).items():
        expected_files[fname] = bytes.fromhex(hexbytes)
    for fname, text in expect.get("lf_files", {}).items():
        expected_files[fname] = text.encode("utf-8")
    return expected_files


def check_inputs(expect, workdir, inputs, expected_files):
    """The failures of files that had to be removed and of input files that
    had to stay as they were."""
    failures = []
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
    return failures


def check_results(expect, workdir, expected_files):
    """The failures of the result files: their bytes (noted in ACTUAL), line
    counts, digests and the checks of their contents."""
    failures = []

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
    for fname, count in expect.get("file_lines", {}).items():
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
    for want in expect.get("same_column", []):
        failures += check_same_column(workdir, want)
    for want in expect.get("csv_of", []):
        failures += check_csv(workdir, want)
    for want in expect.get("summary_of", []):
        failures += check_summary(workdir, want)
    return failures


def check_temporaries(expect, workdir, left, expected_files, all_stderr):
    """The failures of the temporary files of results: only those the case
    expects, each holding the complete results and named on standard error."""
    failures = []
    temporaries = {n for n in left if TEMPORARY.match(n)}
    kept = expect.get("temporary_left", [])
    for fname in kept:
        mine = [n for n in temporaries if TEMPORARY.match(n).group(1) == fname]
        if len(mine) != 1:
            failures.append(f"{len(mine)} temporary files of {fname} left, expected 1: {sorted(mine)}")
            continue
        with open(os.path.join(workdir, mine[0]), "rb") as f:
            got = f.read()
        want = encode_lines(kept[fname]) if isinstance(kept, dict) else expected_files.get(fname)
        if want is None and os.path.isfile(os.path.join(workdir, fname)):
            with open(os.path.join(workdir, fname), "rb") as f:
                want = f.read()
        if want is not None and got != want:
            failures.append(f"temporary file {mine[0]} differs:\n" + diff_text(want, got))
        if os.path.basename(mine[0]).encode() not in all_stderr:
            failures.append(f"standard error does not name {mine[0]}")
        temporaries.discard(mine[0])
    if temporaries:
        failures.append(f"temporary files left: {sorted(temporaries)}")
    return failures


def check_left(expect, workdir, left, inputs, expected_files):
    """The failures of the modes of files and of files no one expected."""
    failures = []
    for fname, mode in expect.get("modes", {}).items():
        path = os.path.join(workdir, fname)
        if os.path.exists(path) and oct(os.stat(path).st_mode & 0o7777)[2:] != mode:
            failures.append(f"file {fname} has mode {oct(os.stat(path).st_mode & 0o7777)[2:]}, expected {mode}")
    left = left - {n for n in left if TEMPORARY.match(n)}
    if not expect.get("any_files"):
        known = set(inputs) | set(expected_files) | set(expect.get("file_lines", {}))
        known |= set(expect.get("file_sha256", {}))
        known |= set(expect.get("other_files", []))
        known |= {want["file"] for want in expect.get("stats", [])}
        known |= {want["file"] for want in expect.get("csv_of", [])}
        known |= {want["summary"] for want in expect.get("summary_of", [])}
        extra = sorted(left - known)
        if extra:
            failures.append(f"unexpected files left: {extra}")
    return failures
