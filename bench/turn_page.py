#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a page read by hand, for the page finder's figures on turned pages.

  turn_page.py TRUTH.json OUT-DIR

Writes into OUT-DIR the truth's picture turned 2, -2, 3, -3, 5 and -5 degrees, and at half size
turned 3 (anticlockwise for a positive angle, onto a sheet that holds all of it, the corners the
picture's edge colour), each NAME.jpg with NAME.json beside it: the truth with every box the box
around its corners turned the same way. Also spread-turned.jpg: the picture beside its mirror
image, turned 3 degrees on a sheet of its size (for timing a turned spread).
"""
import json
import math
import os
import sys

import numpy
from PIL import Image, ImageOps

TURNS = [("turned+2", 2, 1), ("turned-2", -2, 1), ("turned+3", 3, 1), ("turned-3", -3, 1),
         ("turned+5", 5, 1), ("turned-5", -5, 1), ("half-turned+3", 3, 2)]


def main():
    truth_path, out = sys.argv[1], sys.argv[2]
    truth = json.load(open(truth_path))
    picture = Image.open(os.path.join(os.path.dirname(truth_path), truth["image"])).convert("RGB")
    pixels = numpy.asarray(picture)
    edge = numpy.concatenate([pixels[0], pixels[-1], pixels[:, 0], pixels[:, -1]])
    fill = tuple(int(v) for v in numpy.median(edge, axis=0))
    for name, angle, shrink in TURNS:
        image = picture
        amounts = [dict(a) for a in truth["amounts"]]
        if shrink > 1:
            image = image.resize((image.width // shrink, image.height // shrink), Image.LANCZOS)
            for a in amounts:
                a["box"] = [v // shrink for v in a["box"]]
        w, h = image.size
        turned = image.rotate(angle, resample=Image.BICUBIC, expand=True, fillcolor=fill)
        tw, th = turned.size
        c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

        def moved(x, y):
            dx, dy = x - w / 2, y - h / 2
            return tw / 2 + dx * c + dy * s, th / 2 - dx * s + dy * c

        for a in amounts:
            x, y, bw, bh = a["box"]
            corners = [moved(px, py) for px in (x, x + bw) for py in (y, y + bh)]
            xs = [p[0] for p in corners]
            ys = [p[1] for p in corners]
            a["box"] = [round(min(xs)), round(min(ys)), round(max(xs) - min(xs)),
                        round(max(ys) - min(ys))]
        turned.save(os.path.join(out, name + ".jpg"), quality=92)
        json.dump(dict(truth, image=name + ".jpg", width=tw, height=th, amounts=amounts),
                  open(os.path.join(out, name + ".json"), "w"), ensure_ascii=False)
    spread = Image.new("RGB", (picture.width * 2, picture.height))
    spread.paste(picture, (0, 0))
    spread.paste(ImageOps.mirror(picture), (picture.width, 0))
    spread.rotate(3, resample=Image.BICUBIC, fillcolor=fill).save(
        os.path.join(out, "spread-turned.jpg"), quality=92)


main()
