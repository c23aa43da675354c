#!/usr/bin/env python3
"""Writes compare_bench's output into docs/performance.md, so that the document quotes the program instead
of copies made by hand. Each block between

    <!-- begin output: compare_bench ARGS -->
    <!-- end output -->

is replaced by what `build/bench/bench/compare_bench ARGS` prints: its lines before the first table in a
text block (they keep their line breaks), the rest as it is. A run without --list or --quick takes about a
minute.

    python3 bench/fill_performance_doc.py [--doc docs/performance.md] [--program build/bench/bench/compare_bench]
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

BLOCK = re.compile(r"(<!-- begin output: compare_bench(?P<args>[^>]*?) -->\n)(?P<body>.*?)(<!-- end output -->)", re.S)


def as_markdown(output: str) -> str:
    lines = output.rstrip("\n").split("\n")
    first_table = next((i for i, line in enumerate(lines) if line.startswith("|")), 0)
    intro = [line for line in lines[:first_table] if line.strip()]
    fenced = ["```text", *intro, "```", ""] if intro else []
    return "\n".join(fenced + lines[first_table:]) + "\n"


def main() -> int:
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--doc", type=Path, default=root / "docs/performance.md")
    parser.add_argument("--program", type=Path, default=root / "build/bench/bench/compare_bench")
    options = parser.parse_args()

    text = options.doc.read_text()
    if not BLOCK.search(text):
        sys.exit(f"{options.doc}: no '<!-- begin output: compare_bench ... -->' block to fill")

    def fill(block: re.Match) -> str:
        command = [str(options.program), *block["args"].split()]
        print("running", " ".join(command), file=sys.stderr)
        output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        return block.group(1) + as_markdown(output) + block.group(4)

    options.doc.write_text(BLOCK.sub(fill, text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
