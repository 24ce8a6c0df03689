"""Building blocks of the product generator: scene-file objects and references, meshes in
the zarvik-mesh format, PNG images, a raw video, and deterministic file writing.

Everything here is pure Python with no outside packages; the same inputs always give the
same bytes (fixed rounding, sorted keys where order does not matter, no time stamps).
"""

import json
import math
import os
import struct
import zlib

# ---------------------------------------------------------------- files

class Output:
    """Writes the files of one product folder and remembers what it wrote."""

    def __init__(self, root):
        self.root = root
        self.written = []

    def write_bytes(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        self.written.append(rel)

    def write_json(self, rel, doc, indent=1):
        text = json.dumps(doc, indent=indent, ensure_ascii=False) + "\n"
        self.write_bytes(rel, text.encode("utf-8"))


# ---------------------------------------------------------------- scene objects

def obj(name, components=(), children=(), active=True, position=None, euler=None, scale=None, tag=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if not active:
        o["active"] = False
    if position is not None:
        o["position"] = [round(v, 4) for v in position]
    if euler is not None:
        o["euler"] = [round(v, 4) for v in euler]
    if scale is not None:
        o["scale"] = [round(v, 4) for v in scale] if isinstance(scale, (list, tuple)) else [scale] * 3
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def comp(type_name, enabled=True, **fields):
    c = {"type": type_name}
    if not enabled:
        c["enabled"] = False
    if fields:
        c["fields"] = fields
    return c


def ref(path, component=None):
    r = {"object": path}
    if component:
        r["component"] = component
    return r


def asset(path):
    return {"asset": path}


def bind(target, component, operation, argument=None, object_argument=None):
    b = {"target": ref(target), "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    if object_argument is not None:
        b["objectArgument"] = ref(object_argument)
    return b


def text(name, value, position=(0, 0), size=(300, 40), font=22, color=(1, 1, 1, 1), active=True):
    return obj(name, [comp("RectTransform", anchoredPosition=list(position), sizeDelta=list(size)),
                      comp("Text", text=value, fontSize=font, color=list(color))], active=active)


# The button and panel pictures are rounded squares drawn in nine slices (gen_common.write_ui):
# their 40-pixel borders are the corners, two pixels to a canvas unit.
SLICED = {"type": "Sliced", "border": [40, 40, 40, 40], "pixelsPerUnit": 2}


def scaler():
    """Screen canvases are laid out for 1280 x 720 and scaled so that rectangle fits any window;
    on a screen taller than wide it is measured against 720 x 1280, so the interface keeps its
    size when a phone turns, and elements with a NarrowLayout (`narrow`) take their upright place."""
    return comp("CanvasScaler", referenceResolution=[1280, 720], screenMatchMode="Expand", referenceFollowsOrientation=True)


def narrow(position=(0, 0), size=(180, 52), anchor=(0.5, 0.5), pivot=None, scale=None):
    """Where an element lies on an upright (narrow) canvas: `anchor` is a point of the parent, or
    a pair of points (min, max) to stretch between."""
    lo, hi = (anchor, anchor) if not isinstance(anchor[0], (list, tuple)) else anchor
    fields = dict(anchorMin=list(lo), anchorMax=list(hi), pivot=list(pivot or (0.5, 0.5)), anchoredPosition=list(position),
                  sizeDelta=list(size))
    if scale is not None:
        fields["scale"] = scale
    return comp("NarrowLayout", **fields)


# Upright, a view that covers the landscape canvas covers the whole upright canvas instead.
NARROW_FULL = dict(position=(0, 0), size=(0, 0), anchor=((0, 0), (1, 1)))

# Upright, the buttons beside the model stand in rows of three under it, just above the hint
# that sits on the AR scene's recording bar; `row` 0 is the lowest.
def narrow_menu_slot(index, size=(180, 52)):
    row, col = divmod(index, 3)
    return narrow(position=((col - 1) * 200, 215 + row * 62), size=size, anchor=(0.5, 0))


def button(name, on_click, label=None, position=(0, 0), size=(180, 52), active=True, sprite="assets/ui/button.png",
           color=(0.16, 0.45, 0.75, 1), extra=()):
    children = [text("Label", label, size=size, font=20)] if label else []
    return obj(name, [comp("RectTransform", anchoredPosition=list(position), sizeDelta=list(size)),
                      comp("Image", sprite=asset(sprite), color=list(color), **SLICED),
                      comp("Button", onClick=list(on_click))] + list(extra), children, active=active)


def view(name, children=(), active=False, duration=0.25, position=(0, 0), size=(400, 300), extra=()):
    return obj(name, [comp("RectTransform", anchoredPosition=list(position), sizeDelta=list(size)),
                      comp("View", duration=duration)] + list(extra), children, active=active)


def renderer(mesh, material):
    return comp("Renderer", mesh=mesh, sharedMaterials=[asset(material)])


def animator(controller):
    return comp("Animator", controller=asset(controller))


def layer(states, default=None, name="Base"):
    """An animator controller of one layer. A state is (name, duration, loop) or
    (name, duration, loop, clip) with a clip made by `clip` (docs/animation-format.md)."""
    out_states = []
    for st in states:
        n, d, loop = st[:3]
        state = {"name": n, "duration": d, "loop": loop}
        if len(st) > 3 and st[3] is not None:
            state["keyframes"] = st[3]
        out_states.append(state)
    out = {"name": name, "states": out_states}
    if default:
        out["defaultState"] = default
    return {"layers": [out]}


def _key(v):
    if isinstance(v, bool):
        return v
    if isinstance(v, (int, float)):
        return round(float(v), 4)
    return [round(float(x), 4) for x in v]


def chan(path, prop, times, values, interpolation=None):
    """A channel of a keyframe clip: `prop` of the object at `path` under the animated one."""
    c = {"path": path, "property": prop, "times": [round(t, 4) for t in times], "values": [_key(v) for v in values]}
    if interpolation:
        c["interpolation"] = interpolation
    return c


def clip(*channels, length=None):
    c = {"channels": list(channels)}
    if length is not None:
        c["length"] = length
    return c


def quat(axis, degrees):
    """A rotation of `degrees` about the unit axis "x", "y" or "z", as x, y, z, w."""
    h = math.radians(degrees) / 2
    q = [0.0, 0.0, 0.0, math.cos(h)]
    q["xyz".index(axis)] = math.sin(h)
    return q


def pulse(path, prop, rest, peak, period, beats=1):
    """A looping swell: rest, peak half-way through each beat, rest again."""
    times, values = [], []
    for b in range(beats):
        t0 = period * b / beats
        times += [t0, t0 + period / beats / 2]
        values += [rest, peak]
    times.append(period)
    values.append(rest)
    return chan(path, prop, times, values)


def scaled(v, f):
    return [x * f for x in v] if isinstance(v, (list, tuple)) else [v * f] * 3


def material(color, shader="Standard", emission=None, texture=None, keywords=None):
    m = {"shader": shader, "color": [round(c, 4) for c in color]}
    if emission is not None:
        m["emissionColor"] = [round(c, 4) for c in emission]
    if texture:
        m["texture"] = texture
    if keywords:
        m["keywords"] = keywords
    return m


# ---------------------------------------------------------------- meshes

def _r(v):
    # Four decimals keep the files small and the bytes stable across platforms.
    r = round(v, 4)
    return 0.0 if r == 0 else r


def mesh_doc(name, positions, indices, uvs=None):
    doc = {"format": "zarvik-mesh", "version": 1, "name": name,
           "source": "tools/content/gen_products.py",
           "positions": [_r(c) for p in positions for c in p],
           "indices": list(indices)}
    if uvs is not None:
        doc["uvs"] = [_r(c) for uv in uvs for c in uv]
    return doc


def grid_indices(rows, cols, wrap=True):
    """Triangles of a (rows+1) x (cols+1) vertex grid whose rows go up and whose columns turn
    counter-clockwise seen from above: the faces look outwards."""
    idx = []
    stride = cols + 1
    for r in range(rows):
        for c in range(cols):
            a = r * stride + c
            b = a + 1
            d = a + stride
            e = d + 1
            idx += [a, b, d, b, e, d]
    return idx


def lathe(name, profile, segments=20):
    """Turns a profile of (radius, y) points, from bottom to top, about the Y axis."""
    positions, uvs = [], []
    n = len(profile)
    for i, (radius, y) in enumerate(profile):
        for s in range(segments + 1):
            a = 2 * math.pi * s / segments
            positions.append((radius * math.cos(a), y, -radius * math.sin(a)))
            uvs.append((s / segments, i / (n - 1)))
    return mesh_doc(name, positions, grid_indices(n - 1, segments), uvs)


def deformed_sphere(name, shape, segments=20, rings=12):
    """A sphere of radius 0.5 whose points are moved by shape(x, y, z) -> (x, y, z)."""
    positions, uvs = [], []
    for r in range(rings + 1):
        v = r / rings
        phi = math.pi * (1 - v)  # from the bottom pole up
        for s in range(segments + 1):
            u = s / segments
            theta = 2 * math.pi * u
            x = 0.5 * math.sin(phi) * math.cos(theta)
            y = 0.5 * math.cos(phi)
            z = -0.5 * math.sin(phi) * math.sin(theta)
            positions.append(shape(x, y, z))
            uvs.append((u, v))
    return mesh_doc(name, positions, grid_indices(rings, segments), uvs)


def tube(name, path, radius, sides=10, radius_at=None):
    """A tube along a polyline of points; radius_at(t) with t in 0..1 varies its thickness."""
    positions, uvs = [], []
    n = len(path)
    for i, p in enumerate(path):
        a = path[max(i - 1, 0)]
        b = path[min(i + 1, n - 1)]
        t = [b[k] - a[k] for k in range(3)]
        tl = math.sqrt(sum(c * c for c in t)) or 1.0
        t = [c / tl for c in t]
        # A side vector that is never parallel to the tangent.
        up = (0.0, 0.0, 1.0) if abs(t[2]) < 0.9 else (1.0, 0.0, 0.0)
        n1 = [t[1] * up[2] - t[2] * up[1], t[2] * up[0] - t[0] * up[2], t[0] * up[1] - t[1] * up[0]]
        l1 = math.sqrt(sum(c * c for c in n1))
        n1 = [c / l1 for c in n1]
        n2 = [t[1] * n1[2] - t[2] * n1[1], t[2] * n1[0] - t[0] * n1[2], t[0] * n1[1] - t[1] * n1[0]]
        rad = radius * (radius_at(i / (n - 1)) if radius_at else 1.0)
        for s in range(sides + 1):
            ang = 2 * math.pi * s / sides
            c, sn = math.cos(ang), math.sin(ang)
            positions.append(tuple(p[k] + rad * (c * n1[k] + sn * n2[k]) for k in range(3)))
            uvs.append((s / sides, i / (n - 1)))
    idx = []
    stride = sides + 1
    for i in range(n - 1):
        for s in range(sides):
            a = i * stride + s
            b = a + 1
            d = a + stride
            e = d + 1
            idx += [a, b, d, b, e, d]
    return mesh_doc(name, positions, idx, uvs)


def annulus(name, inner, outer, segments=48):
    """A flat ring in the XZ plane, facing both up and down."""
    positions, uvs = [], []
    for s in range(segments + 1):
        a = 2 * math.pi * s / segments
        for r in (inner, outer):
            positions.append((r * math.cos(a), 0.0, -r * math.sin(a)))
            uvs.append((s / segments, 0.0 if r == inner else 1.0))
    count = len(positions)
    positions += positions[:]  # the underside, wound the other way
    uvs += uvs[:]
    idx = []
    for s in range(segments):
        a, b, c, d = 2 * s, 2 * s + 1, 2 * s + 2, 2 * s + 3
        idx += [a, b, c, c, b, d]
        idx += [count + a, count + c, count + b, count + c, count + d, count + b]
    return mesh_doc(name, positions, idx, uvs)


def curve(points, steps=8):
    """A smooth path through the points (Catmull-Rom), `steps` pieces per span."""
    out = []
    p = [points[0]] + list(points) + [points[-1]]
    for i in range(1, len(p) - 2):
        p0, p1, p2, p3 = p[i - 1], p[i], p[i + 1], p[i + 2]
        for s in range(steps):
            t = s / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                                    (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3) for k in range(3)))
    out.append(tuple(points[-1]))
    return out


# ---------------------------------------------------------------- images

def png(width, height, pixel):
    """A truecolour-with-alpha PNG; pixel(x, y) -> (r, g, b, a) in 0..255, y = 0 at the top."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(max(0, min(255, int(c))) for c in pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Lcg:
    """A small fixed random sequence, so generated pictures are the same on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (1103515245 * self.state + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


# ---------------------------------------------------------------- video

def y4m(width, height, frames, fps, luma):
    """A raw 4:2:0 YUV4MPEG2 video; luma(x, y, frame) -> 0..255, grey chroma."""
    out = bytearray(f"YUV4MPEG2 W{width} H{height} F{fps}:1 Ip A1:1 C420jpeg\n".encode())
    chroma = bytes([128]) * ((width // 2) * (height // 2))
    for f in range(frames):
        out += b"FRAME\n"
        out += bytes(max(0, min(255, int(luma(x, y, f)))) for y in range(height) for x in range(width))
        out += chroma + chroma
    return bytes(out)
