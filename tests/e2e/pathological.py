#!/usr/bin/env python3
"""Writes pedigree files of awkward shapes for the end-to-end cases.

    pathological.py sire-line N OUT [--loop]   animal k by sire k-1 (oldest first);
                                               with --loop animal 1's sire is animal N
    pathological.py one-sire N OUT             every animal by one sire, listed last: N/10
                                               cows without parents, then as many calves
                                               out of them, then as many again out of
                                               those daughters (sire x daughter: 0.25)
    pathological.py chain N OUT                a sire line of N animals, youngest first
    pathological.py reverse N OUT              N animals with parents among the 20,000
                                               born just before, youngest first
    pathological.py deep N OUT G               N animals in G generations of N/G, each
                                               by a sire and out of a dam of the one
                                               before, in random order
    pathological.py two-lines N OUT            two sire lines of N animals each, listed
                                               youngest first, their rows in turn
    pathological.py against-sort N OUT         N animals (no parents) whose numbers, in
                                               file order, make the partition-exchange sort
                                               split off a row or two at a time; rows 3 and
                                               N-1 share a number
    pathological.py against-renumbering M OUT  M animals without parents, then M more, each
                                               by one of them, whose sire positions in file
                                               order defeat the sort in the same way; the
                                               first of these is listed before its sire
    pathological.py loop IN OUT SEED [ROW]     the pedigree IN with one animal's sire
                                               replaced by one of its descendants (the
                                               animal of file row ROW, or one drawn with
                                               SEED among those with grandchildren; the
                                               descendant drawn with SEED); prints the rows
                                               concerned

Animal numbers are ear-tag-like (15 digits and more) except where the shape needs
them as they are.
"""
import heapq
import random
import sys

TAG = 276000000000000  # a 15-digit base for animal numbers


def write(path, rows):
    with open(path, "w") as f:
        f.write("".join(f"{a} {s} {d}\n" for a, s, d in rows))


def sire_line(n, loop):
    rows = [(TAG + k, TAG + k - 1 if k > 1 else 0, 0) for k in range(1, n + 1)]
    if loop:
        rows[0] = (TAG + 1, TAG + n, 0)
    return rows


def one_sire(n):
    cows = n // 10
    calves = (n - 1 - cows) // 2
    sire = TAG + n
    rows = [(TAG + k, 0, 0) for k in range(1, cows + 1)]
    rows += [(TAG + cows + k, sire, TAG + 1 + (k - 1) % cows) for k in range(1, calves + 1)]
    rows += [(TAG + cows + calves + k, sire, TAG + cows + 1 + (k - 1) % calves) for k in range(1, calves + 1)]
    return rows + [(sire, 0, 0)]


def chain(n):
    # Row r holds the animal of generation n - r + 1; its sire is in row r + 1.
    return [(TAG + n - r + 1, TAG + n - r if r < n else 0, 0) for r in range(1, n + 1)]


def reverse(n, seed=7):
    rng = random.Random(seed)
    rows = []
    for k in range(1, n + 1):
        s = k - rng.randint(1, min(k - 1, 20000)) if k > 1 and rng.random() < 0.9 else 0
        d = k - rng.randint(1, min(k - 1, 20000)) if k > 1 and rng.random() < 0.8 else 0
        if s == d:
            d = 0
        rows.append((TAG + k, TAG + s if s else 0, TAG + d if d else 0))
    return rows[::-1]


def deep(n, generations, seed=9):
    rng = random.Random(seed)
    size = n // generations
    rows = []
    for k in range(n):
        g = k // size
        if g == 0:
            s = d = 0
        else:
            s, d = rng.sample(range((g - 1) * size + 1, g * size + 1), 2)
        rows.append((TAG + k + 1, TAG + s if s else 0, TAG + d if d else 0))
    rng.shuffle(rows)
    return rows


def two_lines(n):
    rows = []
    for k in range(n, 0, -1):
        for line in (0, 1):
            a = TAG + 2 * k - line
            rows.append((a, a - 2 if k > 1 else 0, 0))
    return rows


def against_sort(n):
    """Keys 1 .. n (a permutation) in an order on which every partition of the
    sort splits off one or two rows.  The sort is run on rows whose keys are
    given when it first looks at them: the row at lo and the one at lo+m of
    each range get the largest keys not yet given, so the dividing value is
    the largest key of the range; every other key is compared only with a
    dividing value, and rows never looked at get the smallest keys."""
    given = [0] * (n + 1)  # 0: not given yet
    row = list(range(n + 1))  # row[position] = the row standing there
    where = list(range(n + 1))
    nxt = n
    frozen = []  # (-key, row) for the rows with keys inside the current range
    lo, hi = 1, n

    def key_at(pos):
        return given[row[pos]]

    while hi - lo + 1 >= 2:
        m = (hi - lo + 1) // 2
        for pos in (lo, lo + m):
            r = row[pos]
            if given[r] == 0:
                given[r] = nxt
                nxt -= 1
                heapq.heappush(frozen, (-given[r], r))
        p = max(key_at(lo), key_at(lo + m))
        # The rows at or above p: the largest keys of the range.
        top = []
        while frozen and -frozen[0][0] >= p:
            top.append(heapq.heappop(frozen)[1])
        positions = sorted(where[r] for r in top)
        # The partition: each row at or above p from the left is exchanged
        # with the next row below p from the right.
        i = hi
        while key_at(i) >= p:
            i -= 1
        for j in positions:
            if j > i:
                break
            a, b = row[j], row[i]
            row[j], row[i] = b, a
            where[b], where[a] = j, i
            i -= 1
            while key_at(i) >= p:
                i -= 1
        # The rows at or above p now fill the end of the range; the method
        # sorts them (their keys are all given) and goes on with the rest.
        split = hi - len(top) + 1
        part = sorted(row[split:hi + 1], key=lambda r: given[r])
        for k, r in enumerate(part):
            row[split + k] = r
            where[r] = split + k
        hi = split - 1
    small = 1
    keys = [0] * (n + 1)
    for r in range(1, n + 1):
        if given[r]:
            keys[r] = given[r]
    left = sorted((r for r in range(1, n + 1) if not given[r]))
    base = n - nxt  # keys given: n .. nxt+1; the rest get 1 .. nxt
    for r in left:
        keys[r] = small
        small += 1
    assert small - 1 + base == n
    return keys


def against_sort_file(n):
    keys = against_sort(n)
    rows = [(TAG + keys[r], 0, 0) for r in range(1, n + 1)]
    rows[n - 2] = rows[2]  # file rows 3 and n-1: one number twice
    return rows


def against_renumbering(m):
    # File rows 1 .. m: animals without parents.  Rows m+1 .. 2m: the sire of
    # the k-th has the k-th key of the order above, as a position: the animal
    # with the largest key (row m+1, the first the sort looks at) is by the
    # animal of key 1 further down, every other one by the parentless animal
    # at the position of its key.
    keys = against_sort(m)
    rows = [(TAG + k, 0, 0) for k in range(1, m + 1)]
    first_key = keys.index(1)  # the row of the tail whose key is 1
    for r in range(1, m + 1):
        sire = m + first_key if keys[r] == m else keys[r]
        rows.append((TAG + m + r, TAG + sire, 0))
    return rows


def loop(src, seed, row=None):
    rows = [line.split() for line in open(src)]
    pos = {r[0]: i for i, r in enumerate(rows)}
    children = {}
    for i, r in enumerate(rows):
        for p in (r[1], r[2]):
            if p in pos:
                children.setdefault(pos[p], []).append(i)
    rng = random.Random(seed)
    candidates = sorted(i for i in children if any(c in children for c in children[i]))
    a = rng.choice(candidates) if row is None else row - 1
    seen, stack = set(), [a]
    while stack:
        x = stack.pop()
        for c in children.get(x, []):
            if c not in seen:
                seen.add(c)
                stack.append(c)
    deeper = sorted(c for c in seen if c not in children[a])
    d = rng.choice(deeper)
    rows[a][1] = rows[d][0]
    print(f"row {a + 1} (descendants {len(seen)}) now by the animal of row {d + 1}")
    return [tuple(r) for r in rows]


def main(argv):
    what = argv[1]
    if what == "loop":
        write(argv[3], loop(argv[2], int(argv[4]), int(argv[5]) if len(argv) > 5 else None))
        return
    n, out = int(argv[2]), argv[3]
    if what == "sire-line":
        rows = sire_line(n, "--loop" in argv[4:])
    elif what == "one-sire":
        rows = one_sire(n)
    elif what == "chain":
        rows = chain(n)
    elif what == "reverse":
        rows = reverse(n)
    elif what == "deep":
        rows = deep(n, int(argv[4]))
    elif what == "two-lines":
        rows = two_lines(n)
    elif what == "against-sort":
        rows = against_sort_file(n)
    elif what == "against-renumbering":
        rows = against_renumbering(n)
    else:
        sys.exit(f"pathological.py: unknown shape {what}")
    write(out, rows)


if __name__ == "__main__":
    main(sys.argv)
