#!/usr/bin/env python3
"""Every sound the shipped products play exists, and every label button speaks about its label.

For each product in data/products: every asset a component names as a sound (an AudioSource's
clip, an InterchangeAudioClip's clips, a press binding's ChangeAudioClipAndPlay argument) is a
file under assets/ or a sound made from sounds.json; and a button whose press speaks a narration
has a caption whose words appear in that narration's text (a wrong clip, such as the kidney's
narration on the Cortex button, fails). Exit 1 naming each fault.
"""

import json
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PRODUCTS = os.path.join(ROOT, "data", "products")


def sounds_of(product_dir):
    path = os.path.join(product_dir, "sounds.json")
    if not os.path.exists(path):
        return {}
    doc = json.load(open(path))
    made = {"assets/" + s["file"]: s.get("text", "") for s in doc.get("speech", [])}
    made.update({"assets/" + t["file"]: None for t in doc.get("tones", [])})
    return made


def walk(obj, path, out):
    here = path + "/" + obj.get("name", "?")
    out.append((here, obj))
    for child in obj.get("children", []):
        walk(child, here, out)


def caption(obj):
    for child in obj.get("children", []):
        for c in child.get("components", []):
            if c.get("type") == "Text":
                return c.get("fields", {}).get("text")
    return None


def sound_assets(value):
    """Asset paths of .wav sounds in a field value ({"asset": ...} or lists of them)."""
    if isinstance(value, dict) and isinstance(value.get("asset"), str) and value["asset"].endswith(".wav"):
        yield value["asset"]
    elif isinstance(value, list):
        for v in value:
            yield from sound_assets(v)


def check(key):
    product_dir = os.path.join(PRODUCTS, key)
    made = sounds_of(product_dir)
    faults = []
    objects = []
    for name in sorted(os.listdir(os.path.join(product_dir, "objects"))):
        walk(json.load(open(os.path.join(product_dir, "objects", name)))["object"], "", objects)

    def exists(asset):
        return asset in made or os.path.isfile(os.path.join(product_dir, asset))

    checked = 0
    for path, obj in objects:
        for comp in obj.get("components", []):
            fields = comp.get("fields", {})
            for field, value in fields.items():
                if field == "onClick":
                    continue
                for asset in sound_assets(value):
                    if not exists(asset):
                        faults.append(f"{key}{path}: {comp['type']}.{field} names {asset}, which no file or sounds.json makes")
            for binding in fields.get("onClick", []) if comp.get("type") == "Button" else []:
                if binding.get("operation") != "ChangeAudioClipAndPlay":
                    continue
                asset = binding.get("argument", "")
                checked += 1
                if not exists(asset):
                    faults.append(f"{key}{path}: the button plays {asset}, which no file or sounds.json makes")
                    continue
                text, label = made.get(asset), caption(obj)
                if text is None or not label:
                    continue
                # Each word of the caption, by its first five letters, is in the narration.
                missing = [w for w in label.lower().split() if w[:5] not in text.lower()]
                if missing:
                    faults.append(f"{key}{path}: the button \"{label}\" plays {asset}, which says \"{text}\"")
    return faults, checked


def main():
    faults, checked = [], 0
    for key in sorted(os.listdir(PRODUCTS)):
        if os.path.isdir(os.path.join(PRODUCTS, key, "objects")):
            f, n = check(key)
            faults += f
            checked += n
    for f in faults:
        print(f)
    if checked == 0:
        print("no label button speaks a narration: the check found nothing to check")
        return 1
    print(f"{checked} label buttons checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
