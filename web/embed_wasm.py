#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the core's loader with its WebAssembly in it, in base64, where "@QUENZAR_CORE_WASM@" stands."""
import argparse
import base64
import pathlib
import sys

PLACE = "@QUENZAR_CORE_WASM@"

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--loader", required=True, type=pathlib.Path)
parser.add_argument("--wasm", required=True, type=pathlib.Path)
parser.add_argument("--out", required=True, type=pathlib.Path)
arguments = parser.parse_args()
loader = arguments.loader.read_text(encoding="utf-8")
if loader.count(PLACE) != 1:
    sys.exit(f"embed_wasm.py: {arguments.loader} must hold {PLACE} once")
encoded = base64.b64encode(arguments.wasm.read_bytes()).decode("ascii")
arguments.out.write_text(loader.replace(PLACE, encoded), encoding="utf-8")
