"""The anatomy models: one function per organ or group, each returning its meshes by file name
(binary glTF), and the procedural textures of their materials.

Model space: y up, the viewer in front at -z, so +x is the body's right side (drawn on the
viewer's left). Each model is about one unit tall around its origin, as its lesson scales it.

The marching-cubes cell of each shape is about the coarsest that still draws the same picture
in its lesson, even from close by: a phone draws every triangle, and the skeleton alone places
eighteen vertebrae, four long bones and four forearms. Thin parts (fingers, valves, rings) keep
finer cells than the large smooth organs.
"""

import math

import numpy as np

from gen_model import (along, box, capsule, ellipsoid, fractal_noise, glb, intersect, mesh_shape, mirrored_x, png_rgba, smooth_union,
                       sphere, subtract, sweep, tinted, torus, transformed, union, warped)

M = "assets/meshes/"


def _apex_warp(x, y, z):
    # The ventricles narrow to an apex that points down and to the body's left.
    s = np.clip(1.0 + (y + 0.05) * 0.9, 0.35, 1.2)
    return (x + 0.12 * np.clip(-y, 0, None)) / s, y, z / s


def heart():
    ventricles = warped(smooth_union(ellipsoid((-0.04, -0.1, 0.02), (0.26, 0.34, 0.22)),
                                     ellipsoid((0.1, -0.02, -0.06), (0.2, 0.26, 0.17)), k=0.08), _apex_warp)
    atria = smooth_union(ellipsoid((0.2, 0.2, 0.02), (0.15, 0.14, 0.14)), ellipsoid((-0.12, 0.24, 0.1), (0.15, 0.11, 0.12)),
                         ellipsoid((0.26, 0.26, -0.1), (0.07, 0.05, 0.06)),  # right auricle
                         ellipsoid((-0.2, 0.2, -0.08), (0.07, 0.05, 0.06)), k=0.05)  # left auricle
    body = smooth_union(ventricles, atria, k=0.06)
    # The grooves between the chambers: down the front between the ventricles, round the base.
    grooves = union(along([(0.08, 0.16, -0.22), (0.0, -0.05, -0.24), (-0.12, -0.3, -0.17), (-0.2, -0.45, -0.06)], 0.018),
                    torus((0.02, 0.12, 0.0), 0.3, 0.018, "y"))
    muscle = subtract(body, grooves, k=0.02)
    meshes = {"heart.glb": glb("Muscle", mesh_shape(muscle, (-0.5, -0.65, -0.4), (0.5, 0.45, 0.4), 0.025), (0.72, 0.12, 0.14, 1))}

    # The coronary arteries on the muscle: the left one down the groove between the ventricles,
    # the right one round the groove at the base. Each runs on the front surface, found by
    # walking in from the viewer's side until the muscle begins.
    def on_front(points, lift):
        out = []
        for x, y in points:
            lo, hi = -0.6, 0.0  # outside, inside
            for _ in range(30):
                mid = (lo + hi) / 2
                if float(muscle(np.array(x), np.array(y), np.array(mid))) > 0:
                    lo = mid
                else:
                    hi = mid
            out.append((x, y, lo - lift))
        return out
    left = on_front([(0.06, 0.14), (0.03, 0.02), (-0.03, -0.12), (-0.08, -0.24), (-0.12, -0.34)], 0.004)
    right = on_front([(0.0, 0.14), (0.1, 0.13), (0.18, 0.1), (0.24, 0.05)], 0.006)
    coronaries = sweep(left, lambda t: 0.014 - 0.006 * t, sides=10, steps=6) + sweep(right, lambda t: 0.013 - 0.005 * t, sides=10, steps=6)
    meshes["coronary_arteries.glb"] = glb("CoronaryArteries", coronaries, (0.85, 0.15, 0.12, 1))

    aorta = sweep([(-0.02, 0.1, 0.02), (0.0, 0.42, 0.0), (-0.08, 0.58, 0.05), (-0.2, 0.5, 0.12), (-0.22, 0.25, 0.14), (-0.2, -0.1, 0.14)],
                  lambda t: 0.06 - 0.015 * t, sides=18)
    for a, b in (((-0.03, 0.55, 0.04), (0.0, 0.78, 0.02)), ((-0.09, 0.58, 0.06), (-0.1, 0.78, 0.06)), ((-0.15, 0.55, 0.09), (-0.2, 0.74, 0.1))):
        aorta = aorta + sweep([a, b], 0.018, sides=10, steps=2)
    meshes["aorta.glb"] = glb("Aorta", aorta, (0.85, 0.15, 0.12, 1))

    trunk = sweep([(0.02, 0.05, -0.2), (-0.02, 0.3, -0.16), (-0.06, 0.42, -0.05)], 0.05, sides=16)
    trunk = trunk + sweep([(-0.06, 0.42, -0.05), (-0.2, 0.44, 0.02), (-0.38, 0.4, 0.05)], 0.03, sides=12)
    trunk = trunk + sweep([(-0.06, 0.42, -0.05), (0.08, 0.45, 0.06), (0.36, 0.42, 0.1)], 0.03, sides=12)
    meshes["pulmonary_artery.glb"] = glb("PulmonaryArtery", trunk, (0.3, 0.4, 0.85, 1))

    cava = sweep([(0.22, 0.2, 0.04), (0.23, 0.45, 0.05), (0.22, 0.75, 0.04)], 0.045, sides=14)
    cava = cava + sweep([(0.22, 0.1, 0.08), (0.22, -0.1, 0.12), (0.2, -0.35, 0.14)], 0.05, sides=14)
    meshes["vena_cava.glb"] = glb("VenaCava", cava, (0.22, 0.3, 0.75, 1))

    veins = None
    for side, ys in ((-1, (0.28, 0.18)), (1, (0.3, 0.2))):
        for y in ys:
            start = (-0.12 + side * 0.06, y, 0.16)
            v = sweep([start, (-0.12 + side * 0.22, y + 0.02, 0.2), (-0.12 + side * 0.36, y + 0.04, 0.2)], 0.022, sides=10, steps=4)
            veins = v if veins is None else veins + v
    meshes["pulmonary_veins.glb"] = glb("PulmonaryVeins", veins, (0.75, 0.2, 0.35, 1))

    # The aortic and pulmonary valves: pale rings where the great arteries leave the ventricles.
    valves = mesh_shape(union(torus((-0.02, 0.13, 0.02), 0.065, 0.014, "y"), torus((0.02, 0.08, -0.2), 0.055, 0.014, "y")),
                        (-0.15, 0.03, -0.32), (0.15, 0.22, 0.14), 0.011)
    meshes["valves.glb"] = glb("Valves", valves, (0.95, 0.9, 0.8, 1))
    return meshes


def _lung_lobes(side):
    """One lung (side +1 the body's right, -1 its left) as a shape: a tall half cone, flat on
    the inside, hollowed where the heart lies, split into lobes by fissures."""
    s = side

    def shape(x, y, z):
        # Taper from a broad base to a rounded apex.
        taper = np.clip(1.0 - 0.45 * (y + 0.1), 0.35, 1.25)
        return ellipsoid((0.0, 0.0, 0.0), (0.3, 0.72, 0.3))(x / taper, y, z / taper)
    lung = smooth_union(shape, ellipsoid((0, -0.45, 0.0), (0.32, 0.3, 0.3)), k=0.1)
    # The inner side is flat and (on the left) hollowed for the heart; the base sits on the diaphragm.
    lung = subtract(lung, box((-s * 0.45, 0, 0), (0.25, 1.5, 1.0)), k=0.05)
    lung = subtract(lung, ellipsoid((-s * 0.25, -0.35, -0.05), (0.2 if s < 0 else 0.12, 0.3, 0.25)), k=0.04)
    lung = subtract(lung, ellipsoid((0, -1.05, 0), (0.6, 0.35, 0.6)), k=0.05)
    # Fissures: an oblique one on both sides, a horizontal one on the right (three lobes there).
    oblique = lambda x, y, z: np.abs((y + 0.1) - 0.7 * z + 0.25 * s * x) - 0.014
    fissures = [oblique]
    if s > 0:
        fissures.append(lambda x, y, z: np.maximum(np.abs(y - 0.05) - 0.014, z + 0.0 - 0.7 * (y + 0.1) + 0.05))
    return subtract(lung, *fissures, k=0.02)


def lungs():
    meshes = {}
    for side, name in ((-1, "lung_left.glb"), (1, "lung_right.glb")):
        m = mesh_shape(_lung_lobes(side), (-0.4, -0.85, -0.4), (0.4, 0.8, 0.4), 0.032)
        meshes[name] = glb("LeftLung" if side < 0 else "RightLung", m, (0.93, 0.55, 0.6, 1))
    # The trachea comes down the middle and splits into the two main bronchi, each branching
    # into lobar bronchi inside its lung (the lungs sit at x = -0.3 and +0.3, 0.2 above it).
    tree = sweep([(0, 1.05, 0), (0, 0.75, 0), (0, 0.45, 0)], 0.045, sides=16)
    tree = tree + _rings((0, 0.45, 0), (0, 1.05, 0), 0.05, 10)
    for s in (-1, 1):
        main = [(0, 0.45, 0), (s * 0.1, 0.33, 0.0), (s * 0.22, 0.22, 0.0)]
        tree = tree + sweep(main, 0.032, sides=12)
        for end in ((s * 0.3, 0.45, -0.02), (s * 0.36, 0.12, 0.02), (s * 0.3, -0.12, 0.05)):
            mid = ((main[-1][0] + end[0]) / 2, (main[-1][1] + end[1]) / 2, end[2] / 2)
            tree = tree + sweep([main[-1], mid, end], lambda t: 0.022 - 0.01 * t, sides=10, steps=4)
            tip = (end[0] + s * 0.05, end[1] - 0.06, end[2])
            tree = tree + sweep([end, tip], 0.01, sides=8, steps=2)
    # The tree's own origin is where the Trachea object sits in the lesson.
    meshes["trachea.glb"] = glb("Trachea", transformed(tree, _translate(0, 0.2, 0)), (0.9, 0.85, 0.78, 1))
    dome = mesh_shape(subtract(ellipsoid((0, 0, 0), (0.75, 0.24, 0.45)), ellipsoid((0, -0.1, 0), (0.7, 0.22, 0.4)), box((0, -0.3, 0), (1, 0.3, 1))),
                      (-0.8, -0.05, -0.5), (0.8, 0.3, 0.5), 0.025)
    # The dome's top is the object's origin: the muscle lies under the point where the lesson
    # puts it.
    meshes["diaphragm.glb"] = glb("Diaphragm", transformed(dome, _translate(0, -0.23, 0)), (0.7, 0.25, 0.25, 1))
    return meshes


def _rings(a, b, radius, count):
    """Cartilage rings round a straight tube from a to b."""
    out = None
    for i in range(count):
        t = (i + 0.5) / count
        c = tuple(a[k] + (b[k] - a[k]) * t for k in range(3))
        r = mesh_shape(torus(c, radius, 0.009, "y"), (c[0] - 0.07, c[1] - 0.02, c[2] - 0.07), (c[0] + 0.07, c[1] + 0.02, c[2] + 0.07), 0.009, 0)
        out = r if out is None else out + r
    return out


def _translate(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


# ---------------------------------------------------------------- skeleton

def _long_bone(length, shaft, head, top="knob", bottom="condyles"):
    """A long bone along y from -length/2 to +length/2: a shaft that widens into its ends."""
    h = length / 2
    parts = [capsule((0, -h + head, 0), (0, h - head, 0), shaft)]
    for end, kind, sign in ((h, top, 1), (-h, bottom, -1)):
        c = (0, end - sign * head * 0.8, 0)
        if kind == "knob":
            parts.append(sphere(c, head))
        else:  # two rounded condyles side by side
            parts.append(ellipsoid((-head * 0.55, c[1], 0), (head * 0.7, head * 0.8, head * 0.8)))
            parts.append(ellipsoid((head * 0.55, c[1], 0), (head * 0.7, head * 0.8, head * 0.8)))
    return smooth_union(*parts, k=shaft * 1.5)


def skull():
    cranium = ellipsoid((0, 0.12, 0.05), (0.36, 0.38, 0.44))
    face = ellipsoid((0, -0.12, -0.16), (0.27, 0.3, 0.26))
    cheek = union(ellipsoid((0.2, -0.1, -0.14), (0.1, 0.07, 0.12)), ellipsoid((-0.2, -0.1, -0.14), (0.1, 0.07, 0.12)))
    head = smooth_union(cranium, face, cheek, k=0.08)
    sockets = union(sphere((0.12, 0.0, -0.4), 0.1), sphere((-0.12, 0.0, -0.4), 0.1))
    nose = ellipsoid((0, -0.16, -0.42), (0.04, 0.07, 0.08))
    teeth_line = box((0, -0.36, -0.2), (0.3, 0.02, 0.3))
    shape = subtract(head, sockets, nose, teeth_line, k=0.02)
    shape = subtract(shape, box((0, -0.62, 0), (0.6, 0.25, 0.6)))
    return mesh_shape(shape, (-0.45, -0.4, -0.5), (0.45, 0.55, 0.55), 0.03)


def jaw():
    # The lower jaw closes under the upper teeth: its arch just below the skull's cut, the
    # rami rising behind the cheeks.
    arch = lambda x, y, z: np.maximum(np.abs(np.sqrt(x * x + (z - 0.05) ** 2 * 1.6) - 0.22) - 0.035, np.abs(y + 0.4) - 0.04)
    front_only = subtract(arch, box((0, -0.4, 0.4), (0.5, 0.2, 0.3)))
    ramus = union(capsule((0.22, -0.4, 0.08), (0.24, -0.16, 0.12), 0.035), capsule((-0.22, -0.4, 0.08), (-0.24, -0.16, 0.12), 0.035))
    return mesh_shape(smooth_union(front_only, ramus, k=0.03), (-0.35, -0.55, -0.3), (0.35, -0.15, 0.3), 0.016)


def vertebra():
    body = subtract(capsule((0, -0.3, 0), (0, 0.3, 0), 0.5), box((0, 0.9, 0), (1, 0.5, 1)), box((0, -0.9, 0), (1, 0.5, 1)))
    arch = torus((0, 0, 0.75), 0.3, 0.12, "y")
    spine = capsule((0, 0, 1.0), (0, -0.2, 1.5), 0.14)
    wings = capsule((-0.75, 0, 0.75), (0.75, 0, 0.75), 0.11)
    shape = smooth_union(body, arch, spine, wings, k=0.12)
    return mesh_shape(shape, (-1.0, -0.5, -0.6), (1.0, 0.5, 1.75), 0.12)


def rib_cage():
    """Twelve pairs of ribs from the spine round to the breastbone, the breastbone itself."""
    cage = None
    for i in range(12):
        y = 0.56 - i * 0.031
        width = 0.07 + 0.085 * math.sin(math.pi * min(1.0, (i + 2) / 11))
        depth = 0.09 + 0.05 * math.sin(math.pi * min(1.0, (i + 2) / 12))
        reach = 1.0 if i < 7 else (0.75 if i < 10 else 0.45)  # the false and the floating ribs stop short
        for s in (-1, 1):
            pts = []
            for k in range(9):
                a = math.pi * reach * k / 8
                pts.append((s * width * math.sin(a), y - 0.05 * math.sin(a * 0.9), 0.05 - depth * (1 - math.cos(a))))
            r = sweep(pts, 0.008, sides=6, steps=3)
            cage = r if cage is None else cage + r
    sternum = mesh_shape(capsule((0, 0.53, -0.135), (0, 0.36, -0.14), 0.018), (-0.06, 0.3, -0.2), (0.06, 0.6, -0.08), 0.008)
    return cage + sternum


def pelvis():
    wing = lambda s: ellipsoid((s * 0.15, 0.04, 0.0), (0.12, 0.13, 0.05))
    rim = union(capsule((0.22, 0.14, 0.0), (0.08, -0.08, -0.08), 0.03), capsule((-0.22, 0.14, 0.0), (-0.08, -0.08, -0.08), 0.03))
    sacrum = ellipsoid((0, 0.02, 0.08), (0.07, 0.12, 0.04))
    pubis = capsule((-0.1, -0.1, -0.1), (0.1, -0.1, -0.1), 0.03)
    sockets = union(sphere((0.16, -0.08, -0.02), 0.06), sphere((-0.16, -0.08, -0.02), 0.06))
    shape = subtract(smooth_union(wing(1), wing(-1), rim, sacrum, pubis, k=0.05), sockets, k=0.01)
    return mesh_shape(shape, (-0.35, -0.2, -0.2), (0.35, 0.3, 0.2), 0.018)


def hand():
    """A right hand hanging down (fingers towards -y), palm facing the body (-x side)."""
    parts = [ellipsoid((0, -0.06, 0), (0.02, 0.06, 0.045))]
    for k, z in enumerate((-0.04, -0.015, 0.01, 0.035)):
        length = (0.1, 0.115, 0.11, 0.085)[k]
        parts.append(along([(0, -0.1, z * 0.9), (0, -0.1 - length * 0.45, z), (0.004, -0.1 - length, z * 1.05)], [0.011, 0.009, 0.007]))
    parts.append(along([(0, -0.04, -0.045), (-0.01, -0.09, -0.07), (-0.015, -0.13, -0.08)], [0.012, 0.01, 0.008]))
    return mesh_shape(smooth_union(*parts, k=0.01), (-0.08, -0.25, -0.12), (0.06, 0.02, 0.08), 0.008)


def foot():
    """A foot standing on y = 0 with its toes towards the viewer (-z)."""
    parts = [ellipsoid((0, 0.035, 0.04), (0.04, 0.035, 0.07)), ellipsoid((0, 0.02, 0.08), (0.03, 0.025, 0.03))]
    for k, x in enumerate((-0.03, -0.012, 0.004, 0.018, 0.03)):
        parts.append(along([(x * 0.8, 0.03, -0.02), (x, 0.015, -0.09 + k * 0.008), (x, 0.01, -0.12 + k * 0.012)], [0.01, 0.008, 0.007]))
    return mesh_shape(smooth_union(*parts, k=0.012), (-0.08, -0.02, -0.16), (0.08, 0.09, 0.14), 0.008)


def skeleton():
    bone_colour = (0.93, 0.9, 0.82, 1)
    meshes = {
        "skull.glb": glb("Skull", skull(), bone_colour),
        "jaw.glb": glb("Jaw", jaw(), bone_colour),
        "vertebra.glb": glb("Vertebra", vertebra(), bone_colour),
        "rib_cage.glb": glb("RibCage", rib_cage(), bone_colour),
        "pelvis.glb": glb("Pelvis", pelvis(), bone_colour),
        "bone.glb": glb("LongBone", mesh_shape(_long_bone(1.0, 0.045, 0.085), (-0.2, -0.56, -0.15), (0.2, 0.56, 0.15), 0.024), bone_colour),
        "forearm.glb": glb("Forearm", mesh_shape(smooth_union(
            _long_bone(1.0, 0.035, 0.06, "knob", "knob"), warped(_long_bone(1.0, 0.03, 0.055, "knob", "knob"), lambda x, y, z: (x - 0.09 + 0.03 * y, y, z)),
            k=0.02), (-0.15, -0.56, -0.12), (0.25, 0.56, 0.12), 0.024), bone_colour),
        "hand_right.glb": glb("Hand", hand(), bone_colour),
        "hand_left.glb": glb("Hand", mirrored_x(hand()), bone_colour),
        "foot.glb": glb("Foot", foot(), bone_colour),
    }
    return meshes


def all_meshes():
    out = {}
    for part in (heart, lungs, digestive, urinary, skeleton):
        for name, data in part().items():
            out[M + name] = data
    return out


# ---------------------------------------------------------------- textures

def textures():
    """The organ surfaces, 256 × 256 and seamless left to right (the models' U wraps)."""
    size = 256
    n = fractal_noise(size, size, 11, base=6)
    streak = 0.5 + 0.5 * np.sin(np.linspace(0, 40 * math.pi, size))[None, :] * 0.6
    muscle = tinted(np.clip(n * 0.8 + streak * 0.25, 0, 1), (120, 18, 26), (215, 70, 72))
    spots = fractal_noise(size, size, 23, base=16)
    lung = tinted(np.clip(n * 0.6 + spots * 0.5 - 0.1, 0, 1), (200, 95, 110), (250, 175, 180))
    liver = tinted(np.clip(fractal_noise(size, size, 41, base=10) * 1.3 - 0.15, 0, 1), (95, 25, 22), (150, 55, 45))
    gut = tinted(np.clip(n * 0.5 + 0.5 * (0.5 + 0.5 * np.sin(np.linspace(0, 24 * math.pi, size))[:, None]), 0, 1), (200, 120, 100), (245, 175, 150))
    kidney = tinted(np.clip(spots * 0.8 + n * 0.4 - 0.1, 0, 1), (120, 35, 30), (175, 65, 55))
    bone = tinted(np.clip(fractal_noise(size, size, 37, base=8) * 1.2 - 0.1, 0, 1), (205, 195, 170), (250, 246, 232))
    return {"assets/textures/heart_muscle.png": png_rgba(muscle), "assets/textures/lung.png": png_rgba(lung),
            "assets/textures/bone.png": png_rgba(bone), "assets/textures/liver.png": png_rgba(liver),
            "assets/textures/intestine.png": png_rgba(gut), "assets/textures/kidney.png": png_rgba(kidney)}


# ---------------------------------------------------------------- digestive system

# The centre lines of the tract, in the model's space (the stomach on the body's left, -x;
# the liver and the start of the large intestine on its right, +x). The food marker follows
# the same lines.
OESOPHAGUS = [(0, 1.0, -0.06), (0, 0.92, 0.0), (0.0, 0.62, 0.02), (-0.05, 0.38, 0.02)]
STOMACH = [(-0.05, 0.38, 0.02), (-0.16, 0.36, 0.03), (-0.25, 0.26, 0.03), (-0.22, 0.12, 0.03), (-0.1, 0.07, 0.03), (0.03, 0.11, 0.03)]
LARGE_INTESTINE = [(0.2, -0.32, 0.04), (0.23, -0.15, 0.04), (0.22, 0.0, 0.03), (0.1, 0.04, 0.0), (-0.08, 0.05, 0.0),
                   (-0.22, 0.01, 0.03), (-0.23, -0.18, 0.04), (-0.2, -0.33, 0.05), (-0.08, -0.4, 0.04), (0.0, -0.47, 0.05), (0.0, -0.6, 0.05)]


def small_intestine_path():
    """Loops packed into the belly inside the frame of the large intestine."""
    pts = [(0.03, 0.11, 0.03), (0.1, 0.02, 0.05)]
    rows = 5
    for r in range(rows):
        y = -0.02 - r * 0.065
        xs = (0.13, -0.13) if r % 2 == 0 else (-0.13, 0.13)
        for k, x in enumerate(xs):
            pts.append((x, y - 0.012 * k, 0.06 + 0.035 * ((r + k) % 2)))
    pts.append((0.17, -0.34, 0.05))
    pts.append((0.2, -0.32, 0.04))
    return pts


def food_way():
    """The way of a bite of food from the mouth to the rectum, in the model's space."""
    way = OESOPHAGUS + STOMACH[1:] + small_intestine_path()[1:] + LARGE_INTESTINE[1:]
    return [p for i, p in enumerate(way) if i == 0 or p != way[i - 1]]


def digestive():
    mouth = mesh_shape(smooth_union(ellipsoid((0, 1.02, -0.09), (0.08, 0.035, 0.07)), capsule((0, 1.0, -0.06), (0, 0.9, 0.0), 0.028), k=0.03),
                       (-0.12, 0.85, -0.2), (0.12, 1.1, 0.06), 0.008)
    oesophagus = sweep(OESOPHAGUS[1:], 0.026, sides=12) + mouth
    stomach = mesh_shape(along(STOMACH, [0.035, 0.08, 0.1, 0.095, 0.06, 0.03], smooth=0.04), (-0.4, -0.05, -0.15), (0.12, 0.5, 0.2), 0.012)
    liver = mesh_shape(subtract(smooth_union(ellipsoid((0.06, 0.0, 0.0), (0.22, 0.13, 0.15)), ellipsoid((-0.16, 0.03, -0.02), (0.15, 0.06, 0.09)), k=0.06),
                                box((0.0, -0.18, 0.0), (0.5, 0.08, 0.4)), k=0.03), (-0.35, -0.15, -0.2), (0.32, 0.16, 0.2), 0.011)
    small = sweep(small_intestine_path(), 0.022, sides=10, steps=6)
    # Haustra: the large intestine bulges in pouches along its length; the rectum is smooth.
    large = sweep(LARGE_INTESTINE, lambda t: 0.042 * (1.0 + (0.13 * math.sin(t * 70.0) if t < 0.85 else 0.0)) * (1.0 - 0.35 * max(0.0, t - 0.85) / 0.15),
                  sides=14, steps=8)
    return {"oesophagus.glb": glb("Oesophagus", oesophagus, (0.9, 0.6, 0.55, 1)), "stomach.glb": glb("Stomach", stomach, (0.86, 0.5, 0.45, 1)),
            "liver.glb": glb("Liver", liver, (0.5, 0.18, 0.15, 1)), "small_intestine.glb": glb("SmallIntestine", small, (0.9, 0.62, 0.5, 1)),
            "large_intestine.glb": glb("LargeIntestine", large, (0.85, 0.55, 0.45, 1))}


# ---------------------------------------------------------------- urinary system

def _bean():
    return subtract(ellipsoid((0, 0, 0), (0.3, 0.5, 0.22)), sphere((-0.36, 0.0, 0.0), 0.17), k=0.08)


def urinary():
    kidney = mesh_shape(_bean(), (-0.35, -0.55, -0.28), (0.35, 0.55, 0.28), 0.02)
    # The kidney opened along its front: the cortex round the edge, the pyramids of the medulla
    # and the pelvis that gathers the urine into the ureter.
    opened = mesh_shape(subtract(_bean(), box((0, 0, -0.3), (0.5, 0.7, 0.3))), (-0.35, -0.55, -0.05), (0.35, 0.55, 0.28), 0.015)
    pyramids = []
    for k in range(5):
        a = math.pi * (-0.55 + 0.275 * k)
        tip = (0.02 + 0.05 * math.cos(a) - 0.08, 0.3 * math.sin(a) * 0.8, 0.0)
        base = (0.2 * math.cos(a) + 0.0, 0.42 * math.sin(a), 0.0)
        pyramids.append(capsule(tip, base, 0.02, 0.07))
    medulla = mesh_shape(intersect_front(union(*pyramids)), (-0.3, -0.5, -0.04), (0.3, 0.5, 0.1), 0.01)
    pelvis = mesh_shape(intersect_front(smooth_union(ellipsoid((-0.12, 0, 0), (0.08, 0.16, 0.06)), capsule((-0.12, 0, 0), (-0.4, -0.12, 0), 0.03), k=0.04)),
                        (-0.45, -0.25, -0.04), (0.0, 0.2, 0.1), 0.01)
    bladder = mesh_shape(smooth_union(ellipsoid((0, 0.05, 0), (0.5, 0.42, 0.45)), capsule((0, -0.3, 0), (0, -0.6, 0), 0.1), k=0.15),
                         (-0.6, -0.7, -0.55), (0.6, 0.55, 0.55), 0.035)
    ureters = {}
    for side, name in ((-1, "ureter_left.glb"), (1, "ureter_right.glb")):
        ureters[name] = glb("Ureter", sweep([(side * 0.22, 0.1, 0), (side * 0.16, -0.2, 0.02), (side * 0.06, -0.48, 0.03)], 0.016, sides=10), (0.95, 0.8, 0.35, 1))
    loop = [(0, 0.3, 0), (0.1, 0.25, 0), (0.12, 0.1, 0), (0.1, -0.3, 0), (0.04, -0.38, 0), (-0.02, -0.3, 0), (-0.03, 0.0, 0), (-0.1, 0.1, 0), (-0.15, 0.3, 0)]
    nephron = sweep(loop, 0.02, sides=10, steps=6) + mesh_shape(
        subtract(sphere((-0.02, 0.36, 0), 0.075), sphere((-0.02, 0.36, -0.07), 0.06)), (-0.12, 0.26, -0.1), (0.08, 0.46, 0.1), 0.006) + mesh_shape(
        sphere((-0.02, 0.36, 0.0), 0.045), (-0.08, 0.3, -0.06), (0.04, 0.42, 0.06), 0.005)
    out = {"kidney.glb": glb("Kidney", kidney, (0.6, 0.2, 0.18, 1)), "kidney_open.glb": glb("Cortex", opened, (0.62, 0.22, 0.2, 1)),
           "kidney_medulla.glb": glb("Medulla", medulla, (0.42, 0.1, 0.14, 1)), "kidney_pelvis.glb": glb("Pelvis", pelvis, (0.95, 0.85, 0.55, 1)),
           "bladder.glb": glb("Bladder", bladder, (0.95, 0.8, 0.35, 1)), "nephron.glb": glb("Nephron", nephron, (0.6, 0.2, 0.18, 1))}
    out.update(ureters)
    return out


def intersect_front(shape):
    """The part of a shape just in front of the cut face of the opened kidney (z from -0.02 to 0)."""
    return intersect(shape, box((0, 0, -0.01), (1.0, 1.0, 0.012)))
