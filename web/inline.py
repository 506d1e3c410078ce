#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the page as one file: the style sheet and scripts that index.html links, put inside it.

A page opened from disk reads each file it links through the browser's network service, and a
script in the head holds up the page until it has come; one file is read in one go.
"""
import argparse
import pathlib
import re
import sys


def inline(html: str, files: dict[str, pathlib.Path]) -> str:
    used = set()

    def read(name: str) -> str:
        if name not in files:
            sys.exit(f"inline.py: index.html links {name}, which was not given")
        used.add(name)
        return files[name].read_text(encoding="utf-8")

    def style(match: re.Match) -> str:
        text = read(match.group(1))
        if "</style" in text.lower():
            sys.exit(f"inline.py: {match.group(1)} holds </style")
        return f"<style>\n{text}</style>"

    def script(match: re.Match) -> str:
        # Inside a script element, "</script" would end it and "<!--" would change how the
        # parser reads the rest.
        text = read(match.group(1))
        if "</script" in text.lower() or "<!--" in text:
            sys.exit(f"inline.py: {match.group(1)} holds </script or <!--")
        return f"<script>\n{text}</script>"

    html = re.sub(r'<link rel="stylesheet" href="([\w.-]+)">', style, html)
    html = re.sub(r'<script src="([\w.-]+)"></script>', script, html)
    if used != set(files):
        sys.exit(f"inline.py: index.html does not link {', '.join(sorted(set(files) - used))}")
    return html


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--html", required=True, type=pathlib.Path, help="the page's index.html")
    parser.add_argument("--file", action="append", required=True, metavar="NAME=PATH",
                        help="a file that index.html links by NAME, read from PATH (repeatable)")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    arguments = parser.parse_args()
    files = {}
    for item in arguments.file:
        name, _, path = item.partition("=")
        files[name] = pathlib.Path(path)
    arguments.out.write_text(inline(arguments.html.read_text(encoding="utf-8"), files),
                             encoding="utf-8")


if __name__ == "__main__":
    main()
