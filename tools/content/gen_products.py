#!/usr/bin/env python3
"""Writes the sources of the shipped products into data/products/KEY/: the root object
template, animation graphs, materials, meshes, pictures, the lung video and the recipes of
the narration and sounds (sounds.json, spoken and synthesised when packing).

    python3 tools/content/gen_products.py            # (re)write data/products
    python3 tools/content/gen_products.py --check    # fail if data/products differs

The output is deterministic, so the written files are committed and the check guards them.
Edit the content here, not in data/products.
"""

import argparse
import filecmp
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_model  # noqa: E402,F401  (first: it says what to install when numpy or scikit-image is missing)
import gen_anatomy  # noqa: E402
import gen_demo  # noqa: E402
import gen_galaxy  # noqa: E402
import gen_traffic  # noqa: E402
from gen_lib import Output  # noqa: E402

PRODUCTS = {
    "zv_demo": gen_demo.build,
    "zv_galaxy": gen_galaxy.build,
    "zv_human_anatomy": gen_anatomy.build,
    "zv_traffic_light": gen_traffic.build,
}


def write_all(root):
    for key, build in sorted(PRODUCTS.items()):
        out = Output(os.path.join(root, key))
        out.write_json("product.json", {"name": key, "version": "1"}, indent=None)
        build(out, key)


def differences(a, b):
    diff = []
    cmp = filecmp.dircmp(a, b)
    stack = [("", cmp)]
    while stack:
        prefix, c = stack.pop()
        diff += [os.path.join(prefix, n) for n in c.left_only + c.right_only + c.diff_files + c.funny_files]
        for name, sub in c.subdirs.items():
            stack.append((os.path.join(prefix, name), sub))
    return sorted(diff)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with data/products instead of writing")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "data", "products"))
    args = parser.parse_args()
    target = os.path.abspath(args.out)
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "products")
        write_all(fresh)
        if args.check:
            if not os.path.isdir(target):
                print(f"{target} is missing; run tools/content/gen_products.py", file=sys.stderr)
                return 1
            diff = []
            for key in sorted(PRODUCTS):
                if not os.path.isdir(os.path.join(target, key)):
                    diff.append(key)
                else:
                    diff += [os.path.join(key, d) for d in differences(os.path.join(fresh, key), os.path.join(target, key))]
            if diff:
                print("data/products differs from tools/content/gen_products.py in: " + ", ".join(diff), file=sys.stderr)
                return 1
            return 0
        for key in PRODUCTS:
            shutil.rmtree(os.path.join(target, key), ignore_errors=True)
        os.makedirs(target, exist_ok=True)
        for key in PRODUCTS:
            shutil.copytree(os.path.join(fresh, key), os.path.join(target, key))
    return 0


if __name__ == "__main__":
    sys.exit(main())
