#!/usr/bin/env python3
"""Runs clang-tidy-16 over the given source files, several at a time, and
remembers each file that came out clean.

A clean result is kept under a key made of everything that decides it: the
clang-tidy version, the .clang-tidy configuration, the extra arguments, the
file's compile command, and the file as the compiler sees it after
preprocessing with its comments kept (so every header it includes, every
macro, and every NOLINT are part of it). The checkout's own path is replaced
by a placeholder in the command and the preprocessed text, so a fresh clone
of the same code finds the same keys. A file whose key is known is not run
again; findings, failures and timeouts are never kept, so they show on every
run until mended.

Usage: clang-tidy-files.py BUILD-DIR JOBS FILE...
The cache folder is $QUORVEL_TIDY_CACHE, else ~/.cache/quorvel/clang-tidy;
QUORVEL_TIDY_CACHE=off runs every file.
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
import time

TIMEOUT = 600  # seconds per file
EXTRA = ["--extra-arg=-std=c++2b", "--extra-arg=-U__cpp_concepts", "--extra-arg=-D__cpp_concepts=202002L"]


def cache_folder():
    named = os.environ.get("QUORVEL_TIDY_CACHE")
    if named == "off":
        return None
    if named:
        return named
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quorvel", "clang-tidy")


def preprocess_argv(entry):
    """The compile command turned into one that writes the preprocessed text
    with comments to standard output."""
    argv = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    skip = False
    for arg in argv:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg == "-c":
            continue
        out.append(arg)
    return out[:1] + ["-E", "-C"] + out[1:], argv


def key_of(entry, root, common):
    argv, compile_argv = preprocess_argv(entry)
    pre = subprocess.run(argv, cwd=entry["directory"], capture_output=True, timeout=TIMEOUT)
    if pre.returncode != 0:
        return None
    digest = hashlib.sha256(common)
    digest.update(" ".join(compile_argv).replace(root, "@ROOT@").encode())
    digest.update(b"\0")
    digest.update(pre.stdout.replace(root.encode(), b"@ROOT@"))
    return digest.hexdigest()


def check(path, entry, build, root, common, cache):
    key = None
    if cache and entry is not None:
        try:
            key = key_of(entry, root, common)
        except (OSError, subprocess.TimeoutExpired):
            key = None
        if key and os.path.exists(os.path.join(cache, key)):
            os.utime(os.path.join(cache, key))
            return path, "cached", ""
    started = time.monotonic()
    try:
        run = subprocess.run(["clang-tidy-16", "-p", build, "--quiet", *EXTRA, path], capture_output=True,
                             text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return path, "failed", f"clang-tidy: {path} took over {TIMEOUT // 60} minutes\n"
    took = time.monotonic() - started
    if run.returncode != 0:
        lines = [l for l in (run.stdout + run.stderr).splitlines() if not l.endswith("warnings generated.")]
        return path, "failed", "\n".join(lines) + f"\nclang-tidy: {path} failed\n"
    if key:
        os.makedirs(cache, exist_ok=True)
        with open(os.path.join(cache, key), "w", encoding="utf-8") as mark:
            mark.write(f"{path} clean in {took:.0f} s\n")
    return path, "ran", ""


def main():
    build, jobs, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    root = os.getcwd()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    version = subprocess.run(["clang-tidy-16", "--version"], capture_output=True, text=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        config = f.read()
    common = version.encode() + b"\0" + config + b"\0" + " ".join(EXTRA).encode() + b"\0"
    cache = cache_folder()
    if cache:
        # Keys not used for two months belong to code long gone.
        subprocess.run(["find", cache, "-type", "f", "-mtime", "+60", "-delete"], capture_output=True)
    counts = {"cached": 0, "ran": 0, "failed": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(check, p, entries.get(os.path.realpath(p)), build, root, common, cache) for p in files]
        for future in concurrent.futures.as_completed(futures):
            path, outcome, text = future.result()
            counts[outcome] += 1
            if text:
                print(text, end="", flush=True)
    print(f"clang-tidy: {len(files)} files: {counts['ran']} checked, {counts['cached']} unchanged since a clean check, "
          f"{counts['failed']} with findings or failed")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
