#!/usr/bin/env python3
"""Compresses a file as Debian packages want it (gzip -9n: the highest level,
no name and no time stamp in the header, so the bytes depend on the contents
only).

    packaging/gzip_file.py IN OUT.gz
"""
import gzip
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
with open(sys.argv[2], "wb") as f:
    f.write(gzip.compress(data, compresslevel=9, mtime=0))
