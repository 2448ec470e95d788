#!/usr/bin/env python3
"""Writes a user guide (Markdown) as plain text that any text viewer shows as
it is meant: Notepad on Windows, less on Linux.

    docs/plain_text.py GUIDE.md OUT.txt [--windows]

Headings are underlined, tables are set in columns (or, when too wide, as
one entry per row), links keep their text (a link to the other guide names
its text file), emphasis and code quotes lose their marks (a quoted console
text in Japanese stands between 「 and 」), HTML comments go, and examples
are indented by four blanks, exactly as the program writes them.  With
--windows the text gets CR LF line ends and a UTF-8 byte-order mark, which
Notepad needs to know the encoding; otherwise LF and no mark.
"""
import re
import sys
import unicodedata

WIDTH = 78  # widest table set in columns
COMMENT = re.compile(r"<!--.*?-->", re.S)
FENCE = re.compile(r"^(\s*)```")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
TABLE_RULE = re.compile(r"^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
LINK = re.compile(r"\[([^\]]+)\]\(([^)\s]+)\)")
BOLD = re.compile(r"\*\*([^\s*](?:.*?[^\s*])??)\*\*", re.S)
ITALIC = re.compile(r"(?<![\w*])\*([^\s*](?:.*?[^\s*])??)\*(?![\w*])", re.S)
ESCAPE = re.compile(r"\\([\\`*_\[\]()#+\-.!|<>])")


def width(text):
    """Columns the text takes in a fixed-width font: East Asian wide and
    full-width characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def plain_link(m):
    text, target = m.group(1), m.group(2)
    if target.startswith("#"):
        return text
    if target.endswith(".md") and "/" not in target:
        return f"{text}: {target[:-3]}.txt" if text.endswith(")") else f"{text} ({target[:-3]}.txt)"
    if re.match(r"[a-z]+://", target):
        return f"{text} ({target})"
    return text


def inline(text):
    """Markdown marks taken out of running text (a paragraph, its line breaks kept)."""
    codes = []

    def hold(m):
        code = m.group(2)
        if code.strip():
            code = code.strip()
        codes.append(code if code.isascii() else f"「{code}」")
        return f"\ue000{len(codes) - 1}\ue001"

    text = CODE_SPAN.sub(hold, text)
    text = LINK.sub(plain_link, text)
    text = BOLD.sub(r"\1", text)
    text = ITALIC.sub(r"\1", text)
    text = ESCAPE.sub(r"\1", text)
    return re.sub("\ue000(\\d+)\ue001", lambda m: codes[int(m.group(1))], text)


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|"):
        row = row[:-1]
    return [inline(c.strip()) for c in row.split("|")]


def wrap(text, room):
    """Lines of at most room columns, broken at blanks (and between wide
    characters, which take no blanks)."""
    tokens = re.findall(r"[^\s]+|\s+", text)
    words = []
    for t in tokens:
        if t.isspace():
            words.append(" ")
        elif any(width(c) == 2 for c in t):
            words.extend(re.findall(r"[^\x00-\x7f]|[\x00-\x7f]+", t))
        else:
            words.append(t)
    lines, line = [], ""
    for w in words:
        if w == " ":
            if line:
                line += " "
            continue
        if line and width(line.rstrip() + w) > room and width(line) > 0:
            lines.append(line.rstrip())
            line = ""
        line += w
    if line.strip():
        lines.append(line.rstrip())
    return lines or [""]


def table(rows):
    head, body = cells(rows[0]), [cells(r) for r in rows[2:]]
    columns = len(head)
    body = [r + [""] * (columns - len(r)) for r in body]
    widths = [max(width(r[k]) for r in [head] + body) for k in range(columns)]
    # Columns, the last one wrapped when it would reach too far.
    lead = 2 + sum(widths[:-1]) + 2 * (columns - 1)
    if WIDTH - lead >= min(widths[-1], 30):
        out = []
        rule = ["-" * w for w in widths[:-1]] + ["-" * min(widths[-1], WIDTH - lead)]
        for r in [head, rule] + body:
            start = "  " + "".join(c + " " * (widths[k] - width(c) + 2) for k, c in enumerate(r[:-1]))
            for n, piece in enumerate(wrap(r[-1], WIDTH - lead)):
                out.append(((start if n == 0 else " " * lead) + piece).rstrip())
        return out
    # Too wide for columns: each row as an entry, its cells under the headings.
    out = []
    for r in body:
        for k, c in enumerate(r):
            first = ("* " if k == 0 else "  ") + f"{head[k]}: "
            for n, piece in enumerate(wrap(c, WIDTH - 2 - width(first))):
                out.append("  " + (first if n == 0 else " " * width(first)) + piece)
        out.append("")
    return out[:-1]


def convert(markdown):
    text = COMMENT.sub("", markdown.replace("\r\n", "\n"))
    lines = text.split("\n")
    out = []
    k = 0
    blank_before = True
    while k < len(lines):
        line = lines[k]
        fence = FENCE.match(line)
        if fence:
            indent = fence.group(1)
            k += 1
            while k < len(lines) and not FENCE.match(lines[k]):
                body = lines[k][len(indent):] if lines[k].startswith(indent) else lines[k].lstrip()
                out.append((indent + "    " + body).rstrip() if body.strip() else "")
                k += 1
            k += 1
            blank_before = False
            continue
        if blank_before and line.startswith("    ") and not (out and re.match(r"\s*([-*]|\d+\.)\s", out[-1] or "")):
            # An indented example: as it stands.
            while k < len(lines) and (lines[k].startswith("    ") or not lines[k].strip()):
                if not lines[k].strip() and (k + 1 >= len(lines) or not lines[k + 1].startswith("    ")):
                    break
                out.append(lines[k].rstrip())
                k += 1
            blank_before = False
            continue
        heading = HEADING.match(line)
        if heading:
            level, title = len(heading.group(1)), inline(heading.group(2))
            while out and out[-1] == "":
                out.pop()
            if out:
                out += ["", ""] if level <= 2 else [""]
            rule = "=" if level <= 2 else "-" if level == 3 else ""
            if level == 1:
                out += ["=" * width(title), title, "=" * width(title)]
            elif rule:
                out += [title, rule * width(title)]
            else:
                out.append(title)
            k += 1
            blank_before = False
            continue
        if line.lstrip().startswith("|") and k + 1 < len(lines) and TABLE_RULE.match(lines[k + 1]):
            rows = []
            while k < len(lines) and lines[k].lstrip().startswith("|"):
                rows.append(lines[k])
                k += 1
            out += table(rows)
            blank_before = False
            continue
        if not line.strip():
            # A comment on a line of its own leaves no line behind.
            if not (out and out[-1] == ""):
                out.append("")
            blank_before = True
            k += 1
            continue
        # Running text up to a blank line or another kind of block.
        paragraph = []
        while k < len(lines) and lines[k].strip() and not FENCE.match(lines[k]) and not HEADING.match(lines[k]) \
                and not (lines[k].lstrip().startswith("|") and paragraph == []):
            paragraph.append(lines[k])
            k += 1
        out += [piece.rstrip() for piece in inline("\n".join(paragraph)).split("\n")]
        blank_before = False
    while out and out[-1] == "":
        out.pop()
    while out and out[0] == "":
        out.pop(0)
    return "\n".join(out) + "\n"


def encoded(text, windows):
    if windows:
        return b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")
    return text.encode("utf-8")


def main():
    args = [a for a in sys.argv[1:] if a != "--windows"]
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as f:
        text = convert(f.read())
    with open(args[1], "wb") as f:
        f.write(encoded(text, "--windows" in sys.argv[1:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
