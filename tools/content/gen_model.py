"""Procedural models for the products: signed-distance shapes meshed with marching cubes,
sweeps of a circle along a curve, procedural textures, and a writer of binary glTF (.glb).

A shape is a function of three coordinate arrays (numpy) that returns the signed distance to
its surface: negative inside, positive outside. Shapes combine with `union`, `smooth_union`
and `subtract`; `mesh_shape` samples one on a grid and meshes its zero surface with
scikit-image's marching cubes. Positions, normals and UVs are rounded before they are
written, so the same inputs always give the same bytes.

Needs Debian's python3-numpy and python3-skimage (tools/setup.sh installs them).
"""

import json
import math
import struct
import zlib

try:
    import numpy as np
    from skimage import measure
except ImportError as e:  # pragma: no cover - a clear line instead of a trace
    raise SystemExit(f"tools/content needs numpy and scikit-image ({e}); run tools/setup.sh, "
                     "or use Debian's /usr/bin/python3") from e


# ---------------------------------------------------------------- distance shapes

def sphere(c, r):
    c = np.asarray(c, float)
    return lambda x, y, z: np.sqrt((x - c[0]) ** 2 + (y - c[1]) ** 2 + (z - c[2]) ** 2) - r


def ellipsoid(c, radii):
    """An ellipsoid (a close bound of its distance, good enough for meshing)."""
    c = np.asarray(c, float)
    rx, ry, rz = radii
    k = min(radii)

    def f(x, y, z):
        q = np.sqrt(((x - c[0]) / rx) ** 2 + ((y - c[1]) / ry) ** 2 + ((z - c[2]) / rz) ** 2)
        return (q - 1.0) * k
    return f


def box(c, half, rounding=0.0):
    c = np.asarray(c, float)
    hx, hy, hz = (h - rounding for h in half)

    def f(x, y, z):
        qx, qy, qz = np.abs(x - c[0]) - hx, np.abs(y - c[1]) - hy, np.abs(z - c[2]) - hz
        outside = np.sqrt(np.maximum(qx, 0) ** 2 + np.maximum(qy, 0) ** 2 + np.maximum(qz, 0) ** 2)
        inside = np.minimum(np.maximum(qx, np.maximum(qy, qz)), 0)
        return outside + inside - rounding
    return f


def capsule(a, b, ra, rb=None):
    """A segment from a to b, thick ra at a and rb at b (a cone with round ends)."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    rb = ra if rb is None else rb
    ab = b - a
    ll = float(ab @ ab)

    def f(x, y, z):
        px, py, pz = x - a[0], y - a[1], z - a[2]
        t = np.clip((px * ab[0] + py * ab[1] + pz * ab[2]) / ll, 0.0, 1.0)
        dx, dy, dz = px - ab[0] * t, py - ab[1] * t, pz - ab[2] * t
        return np.sqrt(dx * dx + dy * dy + dz * dz) - (ra + (rb - ra) * t)
    return f


def torus(c, major, minor, axis="y"):
    c = np.asarray(c, float)

    def f(x, y, z):
        p = {"x": (y - c[1], z - c[2], x - c[0]), "y": (x - c[0], z - c[2], y - c[1]), "z": (x - c[0], y - c[1], z - c[2])}[axis]
        q = np.sqrt(p[0] ** 2 + p[1] ** 2) - major
        return np.sqrt(q * q + p[2] ** 2) - minor
    return f


def along(points, radius, smooth=0.0):
    """A chain of capsules through the points; `radius` is a number or one per point."""
    radii = radius if isinstance(radius, (list, tuple)) else [radius] * len(points)
    parts = [capsule(points[i], points[i + 1], radii[i], radii[i + 1]) for i in range(len(points) - 1)]
    return smooth_union(*parts, k=smooth) if smooth > 0 else union(*parts)


def union(*shapes):
    def f(x, y, z):
        d = shapes[0](x, y, z)
        for s in shapes[1:]:
            d = np.minimum(d, s(x, y, z))
        return d
    return f


def smooth_union(*shapes, k=0.05):
    """A union whose seams are filleted over a width of about k."""
    def f(x, y, z):
        d = shapes[0](x, y, z)
        for s in shapes[1:]:
            e = s(x, y, z)
            h = np.clip(0.5 + 0.5 * (e - d) / k, 0.0, 1.0)
            d = e + (d - e) * h - k * h * (1.0 - h)
        return d
    return f


def subtract(shape, *cut, k=0.0):
    def f(x, y, z):
        d = shape(x, y, z)
        for c in cut:
            e = -c(x, y, z)
            if k > 0:
                h = np.clip(0.5 - 0.5 * (e - d) / k, 0.0, 1.0)
                d = e + (d - e) * h + k * h * (1.0 - h)
            else:
                d = np.maximum(d, e)
        return d
    return f


def intersect(*shapes):
    def f(x, y, z):
        d = shapes[0](x, y, z)
        for s in shapes[1:]:
            d = np.maximum(d, s(x, y, z))
        return d
    return f


def warped(shape, warp):
    """The shape seen through a deformation of space: warp(x, y, z) returns the new x, y, z."""
    return lambda x, y, z: shape(*warp(x, y, z))


# ---------------------------------------------------------------- meshes

class Mesh:
    """Triangles with one normal and one UV per vertex (numpy arrays)."""

    def __init__(self, positions, normals, uvs, indices):
        self.positions = np.asarray(positions, np.float64)
        self.normals = np.asarray(normals, np.float64)
        self.uvs = np.asarray(uvs, np.float64)
        self.indices = np.asarray(indices, np.int64).reshape(-1)

    def __add__(self, other):
        n = len(self.positions)
        return Mesh(np.vstack([self.positions, other.positions]), np.vstack([self.normals, other.normals]),
                    np.vstack([self.uvs, other.uvs]), np.concatenate([self.indices, other.indices + n]))


def _normalise(v):
    n = np.linalg.norm(v, axis=1, keepdims=True)
    return v / np.where(n > 1e-12, n, 1.0)


def spherical_uvs(positions, centre):
    d = _normalise(positions - np.asarray(centre, float))
    u = 0.5 + np.arctan2(d[:, 0], -d[:, 2]) / (2 * math.pi)
    v = 0.5 + np.arcsin(np.clip(d[:, 1], -1, 1)) / math.pi
    return np.stack([u, v], axis=1)


def mesh_shape(shape, lo, hi, cell, smoothing=1):
    """Meshes the zero surface of `shape` inside the box lo..hi with cubes of side `cell`.

    The surface is smoothed by `smoothing` rounds of Laplacian relaxation (which keeps the
    marching-cubes terraces out of the shading); normals are the shape's own gradient, UVs a
    projection on the sphere around the box centre."""
    lo, hi = np.asarray(lo, float), np.asarray(hi, float)
    counts = np.maximum(np.ceil((hi - lo) / cell).astype(int) + 1, 3)
    axes = [lo[i] + np.arange(counts[i]) * cell for i in range(3)]
    x, y, z = np.meshgrid(*axes, indexing="ij")
    field = shape(x, y, z)
    # Closed surfaces: the outside border of the box is always outside.
    field[0, :, :] = field[-1, :, :] = field[:, 0, :] = field[:, -1, :] = field[:, :, 0] = field[:, :, -1] = cell
    verts, faces, _, _ = measure.marching_cubes(field, 0.0, spacing=(cell, cell, cell), gradient_direction="descent")
    verts = verts + lo
    verts = _relax(verts, faces, smoothing)
    normals = _gradient_normals(shape, verts, cell * 0.5)
    return Mesh(verts, normals, spherical_uvs(verts, (lo + hi) / 2), faces)


def _relax(verts, faces, rounds):
    if rounds <= 0:
        return verts
    n = len(verts)
    edges = np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]])
    edges = np.concatenate([edges, edges[:, ::-1]])
    degree = np.bincount(edges[:, 0], minlength=n).astype(float)[:, None]
    for _ in range(rounds):
        acc = np.zeros_like(verts)
        np.add.at(acc, edges[:, 0], verts[edges[:, 1]])
        verts = 0.5 * verts + 0.5 * acc / np.maximum(degree, 1)
    return verts


def _gradient_normals(shape, p, h):
    x, y, z = p[:, 0], p[:, 1], p[:, 2]
    g = np.stack([shape(x + h, y, z) - shape(x - h, y, z), shape(x, y + h, z) - shape(x, y - h, z),
                  shape(x, y, z + h) - shape(x, y, z - h)], axis=1)
    return _normalise(g)


def catmull_rom(points, steps=8):
    """A smooth curve through the points (the ends are kept)."""
    pts = [np.asarray(p, float) for p in points]
    out = []
    for i in range(len(pts) - 1):
        p0, p1, p2, p3 = pts[max(i - 1, 0)], pts[i], pts[i + 1], pts[min(i + 2, len(pts) - 1)]
        for s in range(steps):
            t = s / steps
            out.append(0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (-p0 + 3 * p1 - 3 * p2 + p3) * t ** 3))
    out.append(pts[-1])
    return np.array(out)


def sweep(points, radius, sides=16, steps=8, caps=True):
    """A tube: a circle swept along the smooth curve through `points`, with parallel-transport
    frames (no twist); `radius` is a number or a function of the curve parameter 0..1.
    U goes round the tube, V along it."""
    path = catmull_rom(points, steps)
    n = len(path)
    rad = (lambda t: radius) if not callable(radius) else radius
    tangents = np.gradient(path, axis=0)
    tangents = _normalise(tangents)
    ref = np.array([0.0, 0.0, 1.0]) if abs(tangents[0][2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    normal = np.cross(tangents[0], ref)
    normal /= np.linalg.norm(normal)
    pos, nor, uv = [], [], []
    length = np.concatenate([[0], np.cumsum(np.linalg.norm(np.diff(path, axis=0), axis=1))])
    for i in range(n):
        t = tangents[i]
        normal = normal - t * (normal @ t)
        normal /= np.linalg.norm(normal)
        binormal = np.cross(t, normal)
        r = rad(i / (n - 1))
        for s in range(sides + 1):
            a = 2 * math.pi * s / sides
            d = normal * math.cos(a) + binormal * math.sin(a)
            pos.append(path[i] + d * r)
            nor.append(d)
            uv.append((s / sides, length[i] / max(length[-1], 1e-9)))
    idx = []
    ring = sides + 1
    for i in range(n - 1):
        for s in range(sides):
            a, b, c, d = i * ring + s, i * ring + s + 1, (i + 1) * ring + s, (i + 1) * ring + s + 1
            idx += [a, b, c, b, d, c]
    mesh = Mesh(pos, nor, uv, idx)
    if caps:
        for end, sign in ((0, -1.0), (n - 1, 1.0)):
            centre = path[end]
            t = tangents[end] * sign
            ring_pos = mesh.positions[end * ring:end * ring + ring]
            cap_pos = np.vstack([[centre], ring_pos])
            cap_nor = np.tile(t, (len(cap_pos), 1))
            cap_uv = np.full((len(cap_pos), 2), 0.5)
            tri = []
            for s in range(sides):
                tri += [0, s + 1, s + 2] if sign > 0 else [0, s + 2, s + 1]
            # The ring's winding is fixed by the frame; flip the cap if it faces inwards.
            p0, p1, p2 = cap_pos[tri[0]], cap_pos[tri[1]], cap_pos[tri[2]]
            if np.cross(p1 - p0, p2 - p0) @ t < 0:
                tri = [tri[i + j] for i in range(0, len(tri), 3) for j in (0, 2, 1)]
            mesh = mesh + Mesh(cap_pos, cap_nor, cap_uv, tri)
    return mesh


def transformed(mesh, matrix):
    m = np.asarray(matrix, float)
    p = mesh.positions @ m[:3, :3].T + m[:3, 3]
    n = _normalise(mesh.normals @ np.linalg.inv(m[:3, :3]))
    idx = mesh.indices
    if np.linalg.det(m[:3, :3]) < 0:
        idx = idx.reshape(-1, 3)[:, [0, 2, 1]].reshape(-1)
    return Mesh(p, n, mesh.uvs, idx)


def mirrored_x(mesh):
    return transformed(mesh, np.diag([-1.0, 1.0, 1.0, 1.0]))


# ---------------------------------------------------------------- glTF

def glb(name, mesh, color=(1, 1, 1, 1), metallic=0.0, roughness=0.7):
    """One mesh with one material as a binary glTF 2.0 file (bytes)."""
    pos = np.round(mesh.positions, 4).astype("<f4")
    nor = np.round(mesh.normals, 3).astype("<f4")
    uv = np.round(mesh.uvs, 4).astype("<f4")
    count = len(pos)
    index_type = "<u2" if count < 65536 else "<u4"
    idx = mesh.indices.astype(index_type)
    chunks = [pos.tobytes(), nor.tobytes(), uv.tobytes(), idx.tobytes()]
    views, offset, binary = [], 0, b""
    for i, data in enumerate(chunks):
        pad = (-len(data)) % 4
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(data),
                      "target": 34963 if i == 3 else 34962})
        binary += data + b"\0" * pad
        offset += len(data) + pad
    lo = [float(v) for v in pos.min(axis=0)]
    hi = [float(v) for v in pos.max(axis=0)]
    doc = {
        "asset": {"version": "2.0", "generator": "tools/content/gen_model.py"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": name, "mesh": 0}],
        "meshes": [{"name": name, "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3,
                                                   "material": 0}]}],
        "materials": [{"name": name, "pbrMetallicRoughness": {"baseColorFactor": [round(c, 4) for c in color],
                                                                "metallicFactor": metallic, "roughnessFactor": roughness}}],
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": views,
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3", "min": lo, "max": hi},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": count, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123 if index_type == "<u2" else 5125, "count": len(idx), "type": "SCALAR"},
        ],
    }
    text = json.dumps(doc, separators=(",", ":"), sort_keys=True).encode("utf-8")
    text += b" " * ((-len(text)) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    return (struct.pack("<4sII", b"glTF", 2, total) + struct.pack("<I4s", len(text), b"JSON") + text +
            struct.pack("<I4s", len(binary), b"BIN\0") + binary)


# ---------------------------------------------------------------- textures

def png_rgba(pixels):
    """A PNG of an array of shape (height, width, 4) with values 0..255."""
    img = np.clip(np.round(pixels), 0, 255).astype(np.uint8)
    h, w, _ = img.shape
    raw = b"".join(b"\0" + img[y].tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def value_noise(width, height, cells, seed, wrap_x=True):
    """Smooth noise 0..1 on a grid of `cells` squares across, repeating left to right."""
    rng = np.random.default_rng(seed)
    cy = max(1, int(round(cells * height / width)))
    lattice = rng.random((cy + 1, cells + 1))
    if wrap_x:
        lattice[:, -1] = lattice[:, 0]
    u = np.linspace(0, cells, width, endpoint=False) if wrap_x else np.linspace(0, cells, width)
    v = np.linspace(0, cy, height)
    iu, iv = np.minimum(u.astype(int), cells - 1), np.minimum(v.astype(int), cy - 1)
    fu, fv = u - iu, v - iv
    fu, fv = fu * fu * (3 - 2 * fu), fv * fv * (3 - 2 * fv)
    a = lattice[iv][:, iu]
    b = lattice[iv][:, iu + 1]
    c = lattice[iv + 1][:, iu]
    d = lattice[iv + 1][:, iu + 1]
    top = a + (b - a) * fu[None, :]
    bottom = c + (d - c) * fu[None, :]
    return top + (bottom - top) * fv[:, None]


def fractal_noise(width, height, seed, base=4, octaves=4):
    out = np.zeros((height, width))
    amp, total = 1.0, 0.0
    for o in range(octaves):
        out += amp * value_noise(width, height, base << o, seed + o)
        total += amp
        amp *= 0.5
    return out / total


def tinted(noise, dark, light, alpha=255):
    """An RGBA picture blending two colours by the noise."""
    dark, light = np.asarray(dark, float), np.asarray(light, float)
    rgb = dark[None, None, :] + (light - dark)[None, None, :] * noise[:, :, None]
    a = np.full(noise.shape + (1,), float(alpha))
    return np.concatenate([rgb, a], axis=2)
