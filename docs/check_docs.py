#!/usr/bin/env python3
"""Checks the user guides against the program.

    docs/check_docs.py --binary build/inbreed [--update] [--skip-large] [--plain DIR] [GUIDE.md ...]

Every example the guides show is run here: the real program, its dialogue
answered on standard input, in a fresh temporary folder holding the example's
input files.  A guide marks each block that the program produces with an HTML
comment on the line right before the block's opening fence:

    <!-- run: EXAMPLE KIND -->
    ```text
    ...
    ```

KIND is one of
    transcript   the console, converted to UTF-8 without CR, with each answer
                 shown as "> answer" on the line where the program read it
    dialogue     the transcript up to the end of the dialogue
    console      the whole console (standard output)
    report       the console from the first separating line on (after the dialogue)
    answers      the answers typed, one per line
    stderr       standard error
    file:NAME    the file NAME as the run left it (CR LF shown as a line end)
    files        the names of the files the run left, one per line
    command      the command line of an example run without questions
                 ("inbreed" and its options), as the shell takes it

and an exit status stands inline as <!--status:EXAMPLE-->N<!--/-->.  Text in
backquotes that holds other than ASCII characters quotes the program: it
must stand in the console of one of the examples.
Time stamps are shown as ##時##分##.###秒.  Without --update the blocks must
match exactly (status 1 on any difference, with a diff); with --update they
are rewritten from the runs.  The English and the Japanese guide must show the
same examples in the same order.

With --plain DIR, the plain-text guides that the build made in DIR
(guide.en.txt, guide.ja.txt, by docs/plain_text.py) are checked too: each
must be its Markdown guide as plain text, with the blocks the program gives,
and hold no HTML comment and no Markdown marks.
"""
import argparse
import difflib
import os
import re
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile

import plain_text

DOCS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(DOCS)
GUIDES = [os.path.join(DOCS, "guide.en.md"), os.path.join(DOCS, "guide.ja.md")]
TIME_STAMP = re.compile(r"\d\d時\d\d分\d\d\.\d\d\d秒")
MARKER = re.compile(r"^<!-- run: (\S+) (\S+) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)
INLINE_CODE = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
STATUS = re.compile(r"<!--status:(\S+?)-->(\d+)<!--/-->")


def answers(*lines):
    return [str(x) for x in lines]


def pedigree_run(name, option=1, form=1, **extra):
    """A run on docs/examples/NAME.ped without relationship coefficients."""
    return dict(inputs={f"{name}.ped": f"docs/examples/{name}.ped"},
                answers=answers(f"{name}.ped", option, form, f"{name}.out", "n"), **extra)


def sequence(first, count, fmt):
    """Lines fmt % i for i = first .. first + count - 1, as bytes, in chunks."""
    step = 500000
    for start in range(first, first + count, step):
        yield b"".join(fmt % i for i in range(start, min(start + step, first + count)))


def repeat(line, count):
    step = 500000
    chunk = line * step
    while count >= step:
        yield chunk
        count -= step
    yield line * count


HERD = {"herd.ped": "examples/herd.ped", "herd.pairs": "examples/herd.pairs"}
SCRIPT = ["--pedigree", "herd.ped", "--unlisted", "common", "--output", "herd.out", "--order", "both",
          "--pairs", "herd.pairs", "--relationships", "herd.rel"]

EXAMPLES = {
    # The bundled example: option 2, both output forms, relationship coefficients.
    "herd": dict(inputs=HERD, answers_file="examples/answers.txt"),
    # Answers the dialogue refuses, and files that already exist.
    "mistakes": dict(
        inputs=HERD,
        texts={"herd.out": "old results\n", "herd.out.SORT": "old sorted results\n", "old.dat": "old data\n"},
        answers=answers("nofile.ped", "herd.ped", 3, 2, 4, 3, "herd.ped", "herd.out", "y", "n",
                        "old.dat", "y", "y", "herd.ped", "old.dat", "new.out", "y", "herd.pairs",
                        "herd.pairs", "new.out", "herd.rel")),
    "own-parent": pedigree_run("own_parent"),
    "not-positive": pedigree_run("not_positive"),
    "duplicate": pedigree_run("duplicate"),
    "sire-loop": pedigree_run("sire_loop"),
    "dam-loop": pedigree_run("dam_loop"),
    "mixed-loop": pedigree_run("mixed_loop"),
    "renumber": pedigree_run("renumber"),
    "unlisted-1": pedigree_run("unlisted", option=1),
    "unlisted-2": pedigree_run("unlisted", option=2),
    "missing-pair": dict(
        inputs={"herd.ped": "examples/herd.ped", "missing.pairs": "docs/examples/missing.pairs"},
        answers=answers("herd.ped", 1, 1, "herd.out", "y", "missing.pairs", "herd.rel")),
    "stray": pedigree_run("stray"),
    "range": pedigree_run("range"),
    "short": pedigree_run("short"),
    # Files as spreadsheets and editors save them, and names typed without quotes.
    "sheet": dict(inputs={"sheet.csv": "docs/examples/sheet.csv"},
                  answers=answers("sheet.csv", 1, 1, "sheet.out", "n")),
    "unicode": dict(generated={"unicode.txt": lambda: ["1 0 0\r\n2 1 0\r\n".encode("utf-16")]},
                    inputs={"herd.ped": "examples/herd.ped"},
                    answers=answers("unicode.txt", "herd.ped", 1, 1, "herd.out", "n")),
    "numbers": dict(inputs={"numbers.csv": "docs/examples/numbers.csv"},
                    answers=answers("numbers.csv", 1, 1, "numbers.out", "n")),
    "semicolon": dict(inputs={"semicolon.csv": "docs/examples/semicolon.csv"},
                      answers=answers("semicolon.csv", 1, 1, "semicolon.out", "n")),
    "blank": pedigree_run("blank"),
    "codes": pedigree_run("codes", option=2),
    "blank-name": dict(inputs={"my herd.ped": "examples/herd.ped"},
                       answers=answers("my herd.ped", '"my herd.ped"', 1, 1, "herd.out", "n")),
    "cut-name": dict(inputs={"sub/herd.ped": "examples/herd.ped"},
                     answers=answers("./sub/herd.ped", '"./sub/herd.ped"', 1, 1, '"herd.out"', "n")),
    "progress": dict(generated={"big.ped": lambda: sequence(1, 200000, b"%d 0 0\n")},
                     answers=answers("big.ped", 1, 1, "big.out", "n")),
    "storage": dict(generated={"big.ped": lambda: sequence(1, 3000000, b"%d 0 0\n")},
                    answers=answers("big.ped", 1, 1, "big.out", "n"), memory_mb=90),
    "limit": dict(generated={"big.ped": lambda: repeat(b"1 0 0\n", 20000000)},
                  answers=answers("big.ped", 1, 1, "big.out", "n"), large=True),
    # Runs without questions: the answers as options (args); `before` are
    # runs made first in the same folder.
    "script": dict(inputs=HERD, args=SCRIPT + ["--overwrite"], before=[SCRIPT + ["--overwrite"]]),
    "script-exists": dict(inputs=HERD, args=SCRIPT, before=[SCRIPT]),
    "script-matings": dict(
        inputs={"herd.ped": "examples/herd.ped", "plan.txt": "docs/examples/plan.txt"},
        args=["--pedigree", "herd.ped", "--unlisted", "common", "--output", "herd.out", "--matings", "plan.txt",
              "--mating-results", "plan.out"]),
    "script-csv": dict(
        inputs=HERD,
        args=["--pedigree", "herd.ped", "--unlisted", "common", "--output", "herd.csv", "--pairs", "herd.pairs",
              "--relationships", "herd.rel.csv", "--format", "csv"]),
    "script-summary": dict(
        inputs={"herd.ped": "examples/herd.ped", "plan.txt": "docs/examples/plan.txt"},
        args=["--pedigree", "herd.ped", "--unlisted", "common", "--output", "herd.out", "--matings", "plan.txt",
              "--mating-results", "plan.out", "--summary", "-"]),
    "limit-added": dict(
        generated={"big.ped": lambda: [*sequence(1, 19999996, b"%d 900000001 900000002\n"),
                                       b"19999997 900000003 0\n19999998 900000003 0\n"]},
        answers=answers("big.ped", 2, 1, "big.out", "n"), large=True),
}


class Run:
    def __init__(self, stdout, stderr, status, files):
        self.stdout, self.stderr, self.status, self.files = stdout, stderr, status, files


def run_program(binary, example, given):
    work = tempfile.mkdtemp(prefix="inbreed-docs-")
    try:
        for name, rel in example.get("inputs", {}).items():
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            shutil.copyfile(os.path.join(SOURCE, rel), os.path.join(work, name))
        for name, text in example.get("texts", {}).items():
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        for name, chunks in example.get("generated", {}).items():
            with open(os.path.join(work, name), "wb") as f:
                for chunk in chunks():
                    f.write(chunk)
        limit = example.get("memory_mb")

        def apply_limit():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))

        stdin = "".join(a + "\n" for a in given).encode()
        # A run that hangs fails the check within two minutes: an example
        # takes under a second, one of twenty million records about 20 s on
        # two cores.
        seconds = 120 if example.get("large") else 60
        try:
            for args in example.get("before", []):
                subprocess.run([binary] + args, stdin=subprocess.DEVNULL, cwd=work, capture_output=True,
                               timeout=seconds)
            proc = subprocess.run([binary] + example.get("args", []), input=stdin, cwd=work, capture_output=True,
                                  timeout=seconds, preexec_fn=apply_limit)
        except subprocess.TimeoutExpired:
            sys.exit(f"an example's run took more than {seconds} s and was killed (answers {given})")
        files = {}
        for name in os.listdir(work):
            path = os.path.join(work, name)
            if name not in example.get("generated", {}) and os.path.isfile(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
        return Run(proc.stdout, proc.stderr.decode(), proc.returncode, files)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def console_text(data, what):
    """The console bytes as the guides show them; every line must end in CR LF."""
    if data and not data.endswith(b"\r\n"):
        raise ValueError(f"{what}: the console does not end with CR LF")
    lines = data.split(b"\r\n")[:-1] if data else []
    if any(b"\n" in line or b"\r" in line for line in lines):
        raise ValueError(f"{what}: a console line without CR LF")
    return "".join(TIME_STAMP.sub("##時##分##.###秒", line.decode("cp932")) + "\n" for line in lines)


def file_text(data, what):
    if data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""):
        data = data.replace(b"\r\n", b"\n")  # result files: CR LF on every line
    elif b"\r" in data:
        raise ValueError(f"{what}: mixed line ends")
    return data.decode("cp932")


class Example:
    """Runs an example once (and, for a transcript, once per prefix of its answers)."""

    def __init__(self, binary, name):
        self.binary, self.name, self.setup = binary, name, EXAMPLES[name]
        if "args" in self.setup:
            self.answers = []
        elif "answers_file" in self.setup:
            with open(os.path.join(SOURCE, self.setup["answers_file"])) as f:
                self.answers = f.read().splitlines()
        else:
            self.answers = self.setup["answers"]
        self.full = run_program(binary, self.setup, self.answers)
        self._transcript = None

    def transcript(self, dialogue_only=False):
        if self._transcript is None:
            # The run that got the first k answers ends at its next read of the
            # console: what it wrote is what stood on the screen before answer k+1.
            shown = [console_text(run_program(self.binary, self.setup, self.answers[:k]).stdout,
                                  f"{self.name} with {k} answers") for k in range(len(self.answers))]
            shown.append(console_text(self.full.stdout, self.name))
            parts = [shown[0]]
            for k, answer in enumerate(self.answers, start=1):
                if not shown[k].startswith(shown[k - 1]):
                    raise ValueError(f"{self.name}: the console after answer {k} does not continue the earlier one")
                parts.append(f"> {answer}\n")
                parts.append(shown[k][len(shown[k - 1]):])
            self._transcript = parts
        if not dialogue_only:
            return "".join(self._transcript)
        text = "".join(self._transcript)
        cut = text.find("\n \n")
        return text if cut < 0 else text[:cut + 1]

    def render(self, kind):
        if kind == "transcript":
            return self.transcript()
        if kind == "dialogue":
            return self.transcript(dialogue_only=True)
        if kind == "answers":
            return "".join(a + "\n" for a in self.answers)
        if kind == "command":
            if "args" not in self.setup:
                raise ValueError(f"{self.name}: not a run without questions")
            return "inbreed " + " ".join(shlex.quote(a) for a in self.setup["args"]) + "\n"
        if kind == "console":
            return console_text(self.full.stdout, self.name)
        if kind == "report":
            text = "\n" + console_text(self.full.stdout, self.name)
            cut = text.find("\n \n")
            return "" if cut < 0 else text[cut + 1:]
        if kind == "stderr":
            return self.full.stderr
        if kind == "files":
            return "".join(name + "\n" for name in sorted(self.full.files))
        if kind.startswith("file:"):
            name = kind[5:]
            if name not in self.full.files:
                raise ValueError(f"{self.name}: the run left no file {name}")
            data = self.full.files[name]
            written = name not in self.setup.get("inputs", {}) and name not in self.setup.get("texts", {})
            # Comma-separated results end their lines with LF.
            written = written and not name.endswith(".csv")
            if written and data and (not data.endswith(b"\r\n") or b"\n" in data.replace(b"\r\n", b"")):
                raise ValueError(f"{self.name}: {name} has a line that does not end in CR LF")
            return file_text(data, f"{self.name} {name}")
        raise ValueError(f"unknown kind {kind}")


# What a plain-text guide must not hold: HTML comments, code fences, Markdown
# emphasis, links and code quotes outside its examples.
MARKDOWN_LEFT = re.compile(r"<!--|-->|^\s*```|\*\*|\]\(|`", re.M)


def check_plain(path, markdown):
    """The plain-text guide at path against its Markdown guide, whose blocks
    hold what the program gives."""
    label = os.path.relpath(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return [f"{label}: {e.strerror}"]
    text = data.removeprefix(b"\xef\xbb\xbf").replace(b"\r\n", b"\n").decode("utf-8")
    want = plain_text.convert(markdown)
    problems = []
    if text != want:
        diff = "".join(difflib.unified_diff(text.splitlines(True), want.splitlines(True), "built", "expected"))
        problems.append(f"{label} is not the guide as plain text with the program's blocks:\n{diff}")
    # Every example as the program gives it, indented, line for line.
    for m in MARKER.finditer(markdown):
        block = "".join(("    " + line).rstrip() + "\n" for line in m.group(3).splitlines())
        if block not in text:
            problems.append(f"{label}: the example {m.group(1)} {m.group(2)} is not shown as the program gives it")
    examples = "\n".join(m.group(3) for m in MARKER.finditer(markdown))
    for n, line in enumerate(text.splitlines(), start=1):
        found = MARKDOWN_LEFT.search(line)
        if found and not (line.startswith("    ") and line[4:] in examples):
            problems.append(f"{label}, line {n}: Markdown left: {line.strip()}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--update", action="store_true", help="rewrite the blocks from the runs")
    parser.add_argument("--skip-large", action="store_true",
                        help="leave the blocks of the examples of twenty million records as they are")
    parser.add_argument("--plain", metavar="DIR", help="also check the plain-text guides made in DIR")
    parser.add_argument("guides", nargs="*", default=GUIDES)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    texts = {}
    for path in args.guides:
        with open(path, encoding="utf-8") as f:
            texts[path] = f.read()
    shapes = {path: [(m.group(1), m.group(2)) for m in MARKER.finditer(t)] +
              [("status", m.group(1)) for m in STATUS.finditer(t)] for path, t in texts.items()}
    problems = []
    first = next(iter(shapes.values()), [])
    for path, shape in shapes.items():
        if shape != first:
            problems.append(f"{os.path.basename(path)} does not show the same examples as "
                            f"{os.path.basename(next(iter(shapes)))}")
    used = {name for shape in shapes.values() for kind, name in shape if kind == "status"}
    used |= {name for shape in shapes.values() for name, kind in shape if name != "status"}
    for name in sorted(used - EXAMPLES.keys()):
        problems.append(f"unknown example {name}")
    if len(args.guides) == len(GUIDES):
        for name in sorted(EXAMPLES.keys() - used):
            problems.append(f"example {name} is shown in no guide")

    runs = {}

    def example(name):
        if name not in runs:
            runs[name] = Example(binary, name)
        return runs[name]

    def skipped(name):
        return args.skip_large and EXAMPLES.get(name, {}).get("large")

    for path, text in texts.items():
        label = os.path.relpath(path, SOURCE)

        def block(m):
            name, kind, shown = m.group(1), m.group(2), m.group(3)
            if name not in EXAMPLES or skipped(name):
                return m.group(0)
            try:
                actual = example(name).render(kind)
            except ValueError as e:
                problems.append(f"{label}: {e}")
                return m.group(0)
            if actual != shown:
                if not args.update:
                    diff = "".join(difflib.unified_diff(shown.splitlines(True), actual.splitlines(True),
                                                        "guide", "program"))
                    problems.append(f"{label}: block {name} {kind} differs from the program:\n{diff}")
                whole = m.group(0)
                return whole[:m.start(3) - m.start(0)] + actual + whole[m.end(3) - m.start(0):]
            return m.group(0)

        def status(m):
            name, shown = m.group(1), m.group(2)
            if name not in EXAMPLES or skipped(name):
                return m.group(0)
            actual = str(example(name).full.status)
            if actual != shown and not args.update:
                problems.append(f"{label}: exit status of {name} is {actual}, the guide says {shown}")
            return f"<!--status:{name}-->{actual}<!--/-->"

        new = STATUS.sub(status, MARKER.sub(block, text))
        if args.plain:
            problems.extend(check_plain(os.path.join(args.plain, os.path.basename(path)[:-3] + ".txt"), new))
        if args.update and new != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print(f"updated {label}")

    if not args.skip_large:
        consoles = "\n".join(console_text(example(name).full.stdout, name) for name in EXAMPLES)
        for path, text in texts.items():
            for quoted in sorted(set(INLINE_CODE.findall(MARKER.sub("", text)))):
                if not quoted.isascii() and quoted not in consoles:
                    problems.append(f"{os.path.relpath(path, SOURCE)}: `{quoted}` is not what the program prints")

    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems and not args.update else 0


if __name__ == "__main__":
    sys.exit(main())
