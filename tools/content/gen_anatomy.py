"""zv_human_anatomy: heart, lungs, digestive system, urinary system and skeleton, each over
its printed panel with its controller, labels, narration and a quiz."""

import math

import gen_anatomy_models
from gen_common import gestures, icon, tracked_panel, write_ui
from gen_lib import (NARROW_FULL, SLICED, narrow, narrow_menu_slot, scaler, animator, asset, bind, button, chan, clip, comp, curve, deformed_sphere, lathe, layer,
                     material, obj, png, pulse, quat, ref, renderer, text, tube, view)

A = "assets/"


def front(p):
    """A point on the side of a model that faces the viewer (-Z)."""
    return (p[0], p[1], -p[2])


def narration_path(name):
    return A + "narration/" + name + ".wav"


# ---------------------------------------------------------------- meshes

def write_meshes(out):
    for name, data in sorted(gen_anatomy_models.all_meshes().items()):
        out.write_bytes(name, data)
    for name, data in sorted(gen_anatomy_models.textures().items()):
        out.write_bytes(name, data)


# ---------------------------------------------------------------- graphs, materials, pictures

# Each label: its structure's name, where its marker sits on the model (before front()) and where
# the label itself is anchored. The models, their clips and the leader lines all read them.
HEART_LABELS = [
    ("Aorta", (-0.1, 0.5, 0.05), (-1.0, 0.85, 0.1)),
    ("LeftVentricle", (-0.12, -0.15, 0.22), (-1.05, -0.45, 0.25)),
    ("RightAtrium", (0.2, 0.2, 0.2), (1.1, 0.55, 0.2)),
    ("Valves", (0.0, 0.12, 0.25), (1.05, -0.2, 0.3)),
]
DIGESTIVE_LABELS = [
    ("Oesophagus", (0, 0.65, 0.05), (0.75, 0.8, 0.1)),
    ("Stomach", (-0.2, 0.25, 0.12), (-0.8, 0.35, 0.15)),
    ("SmallIntestine", (0, -0.15, 0.03), (0.8, -0.1, 0.15)),
    ("LargeIntestine", (-0.24, -0.2, 0.06), (-0.8, -0.45, 0.1)),
]
URINARY_LABELS = [
    ("Kidney", (-0.3, 0.3, 0.1), (-0.9, 0.55, 0.15)),
    ("Ureter", (-0.15, -0.2, 0.05), (-0.85, -0.15, 0.1)),
    ("Bladder", (0, -0.5, 0.15), (0.8, -0.6, 0.2)),
]
HEART_MARKERS = tuple((n, p) for n, p, _ in HEART_LABELS)
DIGESTIVE_MARKERS = tuple((n, p) for n, p, _ in DIGESTIVE_LABELS)
URINARY_MARKERS = tuple((n, p) for n, p, _ in URINARY_LABELS)
LUNG_PARTS = {"LeftLung": (-0.3, 0, 0), "RightLung": (0.3, 0, 0), "Trachea": (0, -0.2, 0), "Diaphragm": (0, -0.85, 0)}
# The lungs' labels, shown one at a time while the lungs are taken apart: the structure, the part
# whose marker it is (the marker moves with the part), the marker on the part's surface (model
# units from the part's origin, before front()) and the label's anchor seen from the marker. The
# anchors lie beyond the right lung's outer edge (+X, the screen's left side, away from the lesson
# buttons), so no label covers the model.
LUNG_LABELS = [
    ("Trachea", "Trachea", (0, 1.05, 0.05), (0.75, 0.05, 0)),
    ("Bronchi", "Trachea", (0.12, 0.51, 0.04), (0.88, 0.15, 0)),
    ("Lobes", "RightLung", (0.05, 0.1, 0.27), (0.4, 0.05, 0)),
    ("Alveoli", "RightLung", (0.08, -0.4, 0.28), (0.35, -0.1, 0)),
    ("Diaphragm", "Diaphragm", (0.3, -0.1, 0.33), (0.65, 0.05, 0)),
]
LUNG_MARKER_SCALE = 0.06
# Where the lungs stand on their panel (m) and their size: taken apart, from the lifted trachea
# to the lowered diaphragm, they fit between the AR scene's top bar and its recording bar.
LUNG_MODEL_POSITION = (0, 0.06, 0)
LUNG_MODEL_SCALE = 0.11
# The liver lies on the body's right (+x), over the stomach on its left.
LIVER_POSITION = (0.14, 0.3, 0.0)


def under(group, name):
    return f"{group}/{name}" if group else name


def markers_out(group, markers, size, duration, opening, forward=0.25, grow=1.8):
    """Label markers coming out towards the viewer and growing (or going back when not opening)."""
    chans = []
    for name, p in markers:
        rest, out = front(p), (p[0] * 1.3, p[1] * 1.15, -p[2] - forward)
        a, b = (rest, out) if opening else (out, rest)
        chans.append(chan(under(group, name), "translation", [0, duration], [a, b]))
        s0, s1 = (size, size * grow) if opening else (size * grow, size)
        chans.append(chan(under(group, name), "scale", [0, duration], [[s0] * 3, [s1] * 3]))
    return clip(*chans)


def markers_pulse(group, markers, size, period):
    return clip(*[pulse(under(group, n), "scale", [size] * 3, [size * 1.5] * 3, period) for n, _ in markers])


def lungs_apart(opening, duration):
    spread = {"LeftLung": (-0.62, 0, 0.05), "RightLung": (0.62, 0, 0.05), "Trachea": (0, 0.05, 0), "Diaphragm": (0, -1.02, 0)}
    chans = []
    for name, rest in LUNG_PARTS.items():
        a, b = (rest, spread[name]) if opening else (spread[name], rest)
        # Apart quickly, together slowly at first: the parts settle into place at the end.
        times = [0, duration * 0.7, duration] if opening else [0, duration * 0.3, duration]
        chans.append(chan(name, "translation", times, [a, b, b] if opening else [a, (a[0] * 0.9, a[1] * 0.9, a[2]), b]))
    return clip(*chans)


def digestive_apart(duration):
    apart = {"Oesophagus": (0, 0.1, 0), "Stomach": (-0.3, 0.05, -0.05), "Liver": (0.5, 0.4, 0.0),
             "SmallIntestine": (0, -0.1, -0.3), "LargeIntestine": (0, -0.05, 0.25)}
    rest = {"Oesophagus": (0, 0, 0), "Stomach": (0, 0, 0), "Liver": LIVER_POSITION, "SmallIntestine": (0, 0, 0), "LargeIntestine": (0, 0, 0)}
    return clip(*[chan(n, "translation", [0, duration], [rest[n], apart[n]]) for n in apart])


def organ_grow(path, duration, opening, factor=1.5):
    a, b = (1.0, factor) if opening else (factor, 1.0)
    return chan(path, "scale", [0, duration], [[a] * 3, [b] * 3])


def ui_shake(duration, amplitude=14):
    times = [duration * i / 6 for i in range(7)]
    xs = [0, amplitude, -amplitude, amplitude * 0.6, -amplitude * 0.6, amplitude * 0.25, 0]
    return clip(chan("", "translation", times, [(x, 0, 0) for x in xs]),
                chan("", "rotation", [0, duration / 2, duration], [quat("z", 0), quat("z", 6), quat("z", 0)]))


def ui_pop(duration, peak=1.2, end=1.0):
    return clip(chan("", "scale", [0, duration / 2, duration], [[1, 1, 1], [peak, peak, 1], [end, end, 1]]))


# Every state moves something: an idle state breathes or turns a little, the others open,
# explode, zoom or show labels. The clips animate the parts under a model's root, never the
# root itself, which belongs to the model's placement and its reset.
GRAPHS = {
    "heart": layer([
        # Two beats' worth of a lub-dub: the muscle swells twice, the vessels follow.
        ("Hearbeat", 0.8, True, clip(
            chan("Body/Muscle", "scale", [0, 0.12, 0.24, 0.36, 0.8], [[1, 1, 1], [1.1, 1.1, 1.1], [1.0, 1.0, 1.0], [1.05, 1.05, 1.05], [1, 1, 1]]),
            chan("Body/Aorta", "scale", [0, 0.18, 0.8], [[1, 1, 1], [1.06, 1.06, 1.06], [1, 1, 1]]))),
        ("HeartLabel1Open", 1.2, False, markers_out("Body/Markers", HEART_MARKERS, 0.04, 1.2, True)),
        ("HeartLabel1Close", 1.2, False, markers_out("Body/Markers", HEART_MARKERS, 0.04, 1.2, False)),
        ("HeartLabel2Open", 1.5, False, clip(organ_grow("Body", 1.5, True, 1.8))),
        ("HeartLabel2Close", 1.5, False, clip(organ_grow("Body", 1.5, False, 1.8))),
    ], default="Hearbeat"),
    "lungs": layer([
        # Breathing: the lungs swell and the diaphragm flattens a little (it keeps its place: the
        # content of a panel not yet found sits at the camera, where a moving disc would show).
        ("Lungs Animation", 4.0, True, clip(
            pulse("LeftLung", "scale", [1, 1, 1], [1.08, 1.1, 1.08], 4.0),
            pulse("RightLung", "scale", [1, 1, 1], [1.08, 1.1, 1.08], 4.0),
            pulse("Diaphragm", "scale", [1, 1, 1], [1.05, 0.8, 1.05], 4.0))),
        ("LungsExploded", 1.5, False, lungs_apart(True, 1.5)),
        ("LungsJoin", 1.5, False, lungs_apart(False, 1.5)),
    ], default="Lungs Animation"),
    "digestive": layer([
        ("New State", 1.0, True, clip(pulse("Stomach", "scale", [1, 1, 1], [1.05, 0.96, 1.05], 1.0))),
        ("Digestive", 2.0, False, digestive_apart(2.0)),
    ], default="New State"),
    "digestive_text": layer([
        ("New State", 1.0, True, markers_pulse("", DIGESTIVE_MARKERS, 0.03, 1.0)),
        ("Text Anim", 1.5, False, markers_out("", DIGESTIVE_MARKERS, 0.03, 1.5, True, forward=0.2)),
    ], default="New State"),
    # The way of the food written on the menu: resting dim, then lit and dropping into place.
    "digestion_process": layer([
        ("DigestionProcessIdle", 1.0, True, clip(chan("Text", "alpha", [0, 0.5, 1.0], [0.45, 0.75, 0.45]))),
        ("DigestionProcess", 6.0, False, clip(
            chan("Text", "alpha", [0, 0.5, 6.0], [0.2, 1.0, 1.0]),
            chan("Text", "translation", [0, 0.5, 6.0], [(0, 40, 0), (0, 0, 0), (0, 0, 0)]),
            chan("", "scale", [0, 0.5, 3.0, 3.5, 6.0], [[1, 1, 1], [1.1, 1.1, 1], [1.1, 1.1, 1], [1, 1, 1], [1, 1, 1]]))),
    ], default="DigestionProcessIdle"),
    "urinary": layer([
        ("New State", 1.0, True, clip(pulse("Body/Bladder", "scale", [0.22, 0.16, 0.18], [0.24, 0.18, 0.2], 1.0))),
        ("Urinary Rotate", 4.0, True, clip(chan("Body", "rotation", [0, 1, 2, 3, 4],
                                                [quat("y", 0), quat("y", 90), quat("y", 180), quat("y", 270), quat("y", 360)]))),
    ], default="New State"),
    "urinary_text": layer([
        ("New State", 1.0, True, markers_pulse("", URINARY_MARKERS, 0.03, 1.0)),
        ("Text Anim", 1.5, False, markers_out("", URINARY_MARKERS, 0.03, 1.5, True, forward=0.2)),
    ], default="New State"),
    # The skeleton nods and swings its arms a little while it stands.
    "skeleton": layer([
        ("Idle", 3.0, True, clip(
            chan("Skull", "rotation", [0, 1.5, 3.0], [quat("x", 0), quat("x", 10), quat("x", 0)]),
            chan("LeftHumerus", "rotation", [0, 1.5, 3.0], [quat("z", 0), quat("z", -12), quat("z", 0)]),
            chan("RightHumerus", "rotation", [0, 1.5, 3.0], [quat("z", 0), quat("z", 12), quat("z", 0)]))),
    ], default="Idle"),
    # A question button that locks shakes and settles smaller; one that unlocks pops up.
    "quiz_lock": layer([("Idle", 0.0, False), ("Lock Anim", 0.4, False, clip(
        chan("", "rotation", [0, 0.1, 0.2, 0.3, 0.4], [quat("z", 0), quat("z", -8), quat("z", 8), quat("z", -4), quat("z", 0)]),
        chan("", "scale", [0, 0.4], [[1, 1, 1], [0.9, 0.9, 1]]))),
        ("Unlock Anim", 0.4, False, ui_pop(0.4, 1.25))], default="Idle"),
    "quiz_answer": layer([("Idle", 0.0, False), ("CorrectAnim", 0.5, False, ui_pop(0.5, 1.2)),
                          ("Cross shake", 0.5, False, ui_shake(0.5))], default="Idle"),
}

# The legacy clips of the kidney and the nephron: a slow turn while idle, then the model grows
# with its labels spread (expand) and shrinks back (join).
def legacy_clips(idle, expand, join, idle_length, change_length, factor):
    turn = clip(chan("Shape", "rotation", [0, idle_length / 2, idle_length], [quat("y", -15), quat("y", 15), quat("y", -15)]))
    grow = clip(organ_grow("Shape", change_length, True, factor), organ_grow("Labels", change_length, True, factor))
    shrink = clip(organ_grow("Shape", change_length, False, factor), organ_grow("Labels", change_length, False, factor))
    return [{"name": idle, "length": idle_length, "loop": True, "keyframes": turn},
            {"name": expand, "length": change_length, "keyframes": grow},
            {"name": join, "length": change_length, "keyframes": shrink}]

MATERIALS = {
    "heart_muscle": material((1, 0.95, 0.95, 1), texture=A + "textures/heart_muscle.png"),
    "artery": material((0.85, 0.15, 0.12, 1)),
    "vein": material((0.22, 0.3, 0.75, 1)),
    "lung": material((1, 1, 1, 1), texture=A + "textures/lung.png"),
    "diaphragm": material((0.7, 0.25, 0.25, 1)),
    "valve": material((0.95, 0.9, 0.8, 1)),
    "vein_pulmonary": material((0.75, 0.2, 0.35, 1)),
    "artery_pulmonary": material((0.3, 0.4, 0.85, 1)),
    "airway": material((0.9, 0.85, 0.78, 1)),
    "oesophagus": material((0.92, 0.62, 0.58, 1)),
    "stomach": material((1, 0.8, 0.75, 1), texture=A + "textures/intestine.png"),
    "intestine": material((1, 0.95, 0.85, 1), texture=A + "textures/intestine.png"),
    "large_intestine": material((0.9, 0.8, 0.7, 1), texture=A + "textures/intestine.png"),
    "liver": material((1, 1, 1, 1), texture=A + "textures/liver.png"),
    "kidney": material((1, 1, 1, 1), texture=A + "textures/kidney.png"),
    "medulla": material((0.45, 0.12, 0.16, 1)),
    "nephron": material((0.75, 0.3, 0.28, 1)),
    "ureter": material((0.95, 0.85, 0.45, 1)),
    "bladder": material((0.95, 0.8, 0.35, 0.9)),
    "bone": material((1, 1, 1, 1), texture=A + "textures/bone.png"),
    "marker": material((1.0, 0.85, 0.2, 1), emission=(1.0, 0.85, 0.2, 1), keywords=["_EMISSION"]),
    # A screen lights itself: the video shows in its own colours, unaffected by the lamps.
    "screen": material((0.05, 0.05, 0.08, 1), shader="Unlit/Texture"),
    # The bite of food on its way, green so it is not taken for a label marker.
    "food": material((0.3, 0.85, 0.25, 1), emission=(0.25, 0.7, 0.2, 1), keywords=["_EMISSION"]),
}


def write_pictures(out):
    write_ui(out)
    out.write_bytes("assets/ui/correct.png", icon("correct"))
    out.write_bytes("assets/ui/wrong.png", icon("wrong"))

    # Pictures under a few questions: a heart with four chambers, the bladder.
    def chambers(x, y):
        u, v = x / 63.0 - 0.5, y / 63.0 - 0.5
        if u * u + v * v > 0.2:
            return (0, 0, 0, 0)
        if abs(u) < 0.02 or abs(v) < 0.02:
            return (250, 250, 250, 255)
        return (200, 40, 50, 255) if u < 0 else (170, 30, 60, 255)
    out.write_bytes("assets/ui/footer_chambers.png", png(64, 64, chambers))

    def alveoli(x, y):
        best = 1.0
        for cx, cy in ((20, 22), (40, 18), (30, 40), (48, 42), (16, 46)):
            best = min(best, math.hypot(x - cx, y - cy) / 12.0)
        return (235, 140, 150, 255) if best < 1.0 else (0, 0, 0, 0)
    out.write_bytes("assets/ui/footer_alveoli.png", png(64, 64, alveoli))


def write_video(out):
    # The breathing lungs, drawn and encoded to H.264 by the packer (videos.json): 640x360,
    # 4 s at 25 frames a second, one breath that loops without a seam.
    out.write_json("videos.json", {"videos": [
        {"file": "lungs_breathing.mp4", "picture": "breathing_lungs", "width": 640, "height": 360,
         "fps": 25, "seconds": 4}]})


# ---------------------------------------------------------------- narration

SPEECH = {
    "heart_default": "This is the human heart. Tap a label to hear about its parts.",
    "heart_aorta": "The aorta is the largest artery. It carries blood from the heart to the whole body.",
    "heart_left_ventricle": "The left ventricle is the strongest chamber. It pumps blood out to the body.",
    "heart_right_atrium": "The right atrium collects the blood that comes back from the body.",
    "heart_valves": "Valves open and close to keep the blood flowing one way.",
    "lungs_main": "We breathe in and out about twenty thousand times a day. Watch the lungs fill with air.",
    "lungs_default": "These are the lungs. Tap a label to hear about its parts.",
    "lungs_trachea": "The trachea, or windpipe, carries air down to the lungs.",
    "lungs_bronchi": "The bronchi branch from the trachea into each lung.",
    "lungs_lobes": "The right lung has three lobes and the left lung two, leaving room for the heart.",
    "lungs_alveoli": "Alveoli are tiny air sacs where oxygen passes into the blood.",
    "lungs_diaphragm": "The diaphragm is a muscle under the lungs. It pulls down to let air in.",
    "digestive_default": "This is the digestive system. It breaks food down into what the body can use.",
    "digestive_oesophagus": "The oesophagus carries food from the mouth to the stomach.",
    "digestive_stomach": "The stomach mixes food with acid and juices.",
    "digestive_small_intestine": "The small intestine takes the nutrients into the blood.",
    "digestive_large_intestine": "The large intestine takes back water before waste leaves the body.",
    "urinary_default": "This is the urinary system. It cleans the blood and removes waste as urine.",
    "urinary_kidney": "The two kidneys filter the blood.",
    "urinary_ureter": "The ureters carry urine from the kidneys to the bladder.",
    "urinary_bladder": "The bladder stores urine until we go to the toilet.",
    "kidney_cortex": "The cortex is the outer layer of the kidney, where the filtering starts.",
    "kidney_medulla": "The medulla holds the tubes that collect the urine.",
    "kidney_nephron": "Each kidney has about a million nephrons, its tiny filters.",
    "skeleton_default": "This is the human skeleton. It holds us up and protects our organs.",
    "skeleton_skull": "The skull protects the brain.",
    "skeleton_ribs": "The ribs form a cage around the heart and the lungs.",
    "skeleton_spine": "The spine is a column of small bones called vertebrae.",
    "skeleton_femur": "The femur, in the thigh, is the longest bone of the body.",
}


def write_sounds(out):
    out.write_json("sounds.json", {
        "synthesiser": "festival", "rate": 16000,
        "speech": [{"file": "narration/" + name + ".wav", "text": line} for name, line in sorted(SPEECH.items())],
        "tones": [
            {"file": "sounds/quiz_correct.wav", "gain": -4, "notes": [
                {"wave": "sine", "frequency": 660, "seconds": 0.12}, {"wave": "sine", "frequency": 880, "seconds": 0.12},
                {"wave": "sine", "frequency": 1320, "seconds": 0.2}]},
            {"file": "sounds/quiz_wrong.wav", "gain": -8, "notes": [
                {"wave": "square", "frequency": 180, "seconds": 0.18}, {"wave": "silence", "seconds": 0.04},
                {"wave": "square", "frequency": 140, "seconds": 0.25}]},
            {"file": "sounds/panel_found.wav", "gain": -10, "notes": [
                {"wave": "triangle", "frequency": 990, "seconds": 0.08}]},
        ],
    })


# ---------------------------------------------------------------- objects

class Model:
    """Paths of one anatomy lesson inside the root object."""

    def __init__(self, root, target):
        self.target = f"{root}/{target}"
        self.menu = f"{self.target}/Canvas/Menu"
        self.narration = f"{self.target}/Narration"
        self.controller = f"{self.target}/Controller"

    def at(self, rel):
        return f"{self.target}/{rel}"

    def menu_at(self, rel):
        return f"{self.menu}/{rel}"


def narration_object(m, default, labels):
    return obj("Narration", [
        comp("AudioSource", clip=asset(narration_path(default))),
        comp("InterchangeAudioClip", labelAudioSource=ref(m.narration, "AudioSource"),
             defaultAudioClip=asset(narration_path(default)),
             labelClips=[asset(narration_path(n)) for n in labels]),
    ])


# Labels that point: each label's leader line runs from the marker on its structure to an
# anchor beside the model, and the label glides to where that anchor is seen on screen, so it
# stays with its structure as the model turns. The margins keep labels off the AR scene's top
# bar and recording bar, and the right ones off the lesson buttons beside the model (left,
# bottom, right, top, in canvas units). Upright the top bar stands in two rows and the lesson
# buttons in rows under the model, so the labels keep above those rows and below the bar.
LABEL_SCREEN_INSETS = [95, 135, 400, 110]
LABEL_UPRIGHT_INSETS = [95, 345, 95, 175]
LABEL_HALF_WIDTH = 85


def pointing_label_parts(markers_path, labels, anchors_path=None):
    """Leader lines for markers under markers_path, and the anchors they run to: labels is
    (name, marker position, anchor position). The anchors sit beside the markers, or under
    anchors_path when given (then the caller places label_anchors() there)."""
    out = [] if anchors_path else label_anchors(labels)
    for name, _, _ in labels:
        out.append(obj(f"Leader{name}", [
            comp("LineRenderer", startColor=[0.98, 0.85, 0.3, 1], endColor=[0.98, 0.85, 0.3, 1]),
            comp("DrawLine", start=ref(f"{markers_path}/{name}"), destination=ref(f"{anchors_path or markers_path}/Anchor{name}"),
                 actualWidth=0.0025)]))
    return out


def label_anchors(labels):
    return [obj(f"Anchor{name}", position=front(anchor)) for name, _, anchor in labels]


def marker_pointer(marker_path, marker, anchor, marker_scale):
    """For a marker shown on its own: its anchor and leader line live inside it, so they come and
    go with it. Positions in model space; the marker's scale is undone for the anchor."""
    offset = [(a - b) / marker_scale for a, b in zip(front(anchor), front(marker))]
    return [obj("Anchor", position=tuple(round(v, 4) for v in offset)),
            obj("Leader", [comp("LineRenderer", startColor=[0.98, 0.85, 0.3, 1], endColor=[0.98, 0.85, 0.3, 1]),
                           comp("DrawLine", start=ref(marker_path), destination=ref(f"{marker_path}/Anchor"), actualWidth=0.0025)])]


def follow_marker_anchor(m, marker_path, anchor_x):
    side = 1 if anchor_x < 0 else -1
    return comp("SmoothUIFollow", target=ref(f"{marker_path}/Anchor"), mainParent=ref(marker_path),
                canvas=ref(m.at("Canvas"), "Canvas"), offSet=[side * (LABEL_HALF_WIDTH + 6), 0, 0], scaleMultiplier=1.0,
                screenInsets=LABEL_SCREEN_INSETS, narrowScreenInsets=LABEL_UPRIGHT_INSETS)


def follow_anchor(m, markers_path, name, anchor_x, anchors_path=None):
    """The SmoothUIFollow that takes label `name` to its anchor, on the side the anchor lies."""
    # The model faces the camera with its front (-Z), so its +X is seen on the screen's left.
    side = 1 if anchor_x < 0 else -1
    return comp("SmoothUIFollow", target=ref(f"{anchors_path or markers_path}/Anchor{name}"), mainParent=ref(f"{markers_path}/{name}"),
                canvas=ref(m.at("Canvas"), "Canvas"), offSet=[side * (LABEL_HALF_WIDTH + 6), 0, 0], scaleMultiplier=1.0,
                screenInsets=LABEL_SCREEN_INSETS, narrowScreenInsets=LABEL_UPRIGHT_INSETS)


def label_buttons(m, labels, x=-300, y0=160, step=-58, follow=None):
    """Buttons that speak one label each on the model's narration source."""
    out = []
    for i, (name, caption) in enumerate(labels):
        extra = [follow(name)] if follow else []
        out.append(button(f"Label{name}", [bind(m.narration, "InterchangeAudioClip", "ChangeAudioClipAndPlay", narration_path(caption[1]))],
                          caption[0], position=(x, y0 + i * step), size=(170, 46), color=(0.95, 0.75, 0.2, 1), extra=extra))
    return out


# Hints sit just above the AR scene's recording bar, which covers the bottom 100 pixels of the screen.
HINT_POSITION = (0, -205)


def hints(m, panel_text, tap_text):
    return [
        view("ImageTargetView", [text("Text", panel_text, size=(520, 60), font=20)], active=True, position=HINT_POSITION, size=(560, 70),
             extra=[comp("Image", sprite=asset(A + "ui/panel.png"), **SLICED)]),
        view("DoubleTapView", [text("Text", tap_text, size=(520, 60), font=20)], active=False, position=HINT_POSITION, size=(560, 70),
             extra=[comp("Image", sprite=asset(A + "ui/panel.png"), **SLICED)]),
    ]


def reset_object(path, position=(0, 0, 0), scale=1.0):
    return comp("ResetModelObject", local=True, resetPosition=True, resetRotation=True, resetScale=True,
                objectEffector=ref(path), position=list(position), rotation=[0, 0, 0, 1], scale=[scale] * 3)


def canvas(menu_children):
    menu = view("Menu", menu_children, size=(1280, 720), extra=[narrow(**NARROW_FULL)])
    lay_out_upright(menu_children)
    return obj("Canvas", [comp("Canvas", renderMode="ScreenSpaceOverlay"), scaler()], [menu])


def with_narrow(o, **upright):
    o["components"].append(narrow(**upright))
    return o


def _rect(o):
    return next((c["fields"] for c in o.get("components", []) if c["type"] == "RectTransform"), None)


def _has(o, type_name):
    return any(c["type"] == type_name for c in o.get("components", []))


def lay_out_upright(children, first_slot=0):
    """Gives a lesson menu's elements their upright places (NarrowLayout): the buttons beside
    the model go into rows under it, the hints onto the recording bar, views over the whole
    canvas stay over the whole canvas, and labels keep inside the narrower width. Returns the
    number of button slots used."""
    column = sorted({_rect(o)["anchoredPosition"][1] for o in children
                     if _has(o, "Button") and _rect(o)["anchoredPosition"][0] >= 300}, reverse=True)
    used = first_slot + len(column)
    for o in children:
        r = _rect(o)
        if r is None or _has(o, "NarrowLayout"):
            continue
        (x, y), (w, h) = r["anchoredPosition"], r["sizeDelta"]
        comps = o["components"]
        if _has(o, "Button") and x >= 300:
            comps.append(narrow_menu_slot(first_slot + column.index(y), size=(w, h)))
        elif o["name"] in ("ImageTargetView", "DoubleTapView"):
            comps.append(narrow(position=(0, 145), size=(w, h), anchor=(0.5, 0)))
        elif o["name"].startswith("Page") and _has(o, "View"):
            comps.append(narrow(position=(0, -205), size=(w, h), anchor=(0.5, 1)))
        elif _has(o, "View") and any(_has(c, "Button") for c in o.get("children", [])):
            # A view of buttons: over the whole canvas, its own buttons in the next free row.
            comps.append(narrow(**NARROW_FULL))
            # A whole-canvas view that puts its buttons where the menu's are replaces the menu
            # and starts the rows afresh; one whose buttons go on down the menu's column is shown
            # with the menu, and its buttons take the rows after the menu's.
            inner_column = {_rect(c)["anchoredPosition"][1] for c in o["children"]
                            if _has(c, "Button") and _rect(c)["anchoredPosition"][0] >= 300}
            replaces_menu = bool(inner_column & set(column)) or not inner_column
            inner_first = (0 if replaces_menu else used) if (w, h) == (1280, 720) else -(-used // 3) * 3
            inner = [c for c in o["children"] if _has(c, "Button") and _rect(c)["anchoredPosition"][0] < 300 and
                     not _has(c, "SmoothUIFollow") and c["name"].endswith("Button")]
            for i, c in enumerate(inner):
                c["components"].append(narrow_menu_slot(inner_first + i, size=tuple(_rect(c)["sizeDelta"])))
            used = max(used, lay_out_upright(o["children"], inner_first + len(inner)))
        elif abs(x) + w / 2 > 350:
            comps.append(narrow(position=(math.copysign(350 - w / 2, x), y), size=(w, h)))
    return used


# Marker on the structure, and the anchor its label's leader line runs to (model space).


def anchor_x(labels, name):
    return next(a[0] for n, _, a in labels if n == name)


# Low enough on its panel that the zoomed heart's great vessels stay under the AR scene's top bar.
HEART_POSITION = (0, 0.06, 0)


def heart(root):
    m = Model(root, "HeartTarget")
    # The clips beat the muscle and zoom the body; the root is left to placement and reset.
    # The labels' anchors hang from the root, not the body, so a zoomed heart keeps its labels
    # (and the ends of their leader lines) where they were, on the screen.
    model = obj("HeartModel", [animator(A + "animations/heart.json")] + gestures(), [obj("Body", children=[
        obj("Muscle", [renderer(A + "meshes/heart.glb", A + "materials/heart_muscle.json")], [
            obj("CoronaryArteries", [renderer(A + "meshes/coronary_arteries.glb", A + "materials/artery.json")])]),
        obj("Aorta", [renderer(A + "meshes/aorta.glb", A + "materials/artery.json")]),
        obj("PulmonaryArtery", [renderer(A + "meshes/pulmonary_artery.glb", A + "materials/artery_pulmonary.json")]),
        obj("PulmonaryVeins", [renderer(A + "meshes/pulmonary_veins.glb", A + "materials/vein_pulmonary.json")]),
        obj("VenaCava", [renderer(A + "meshes/vena_cava.glb", A + "materials/vein.json")]),
        obj("Valves", [renderer(A + "meshes/valves.glb", A + "materials/valve.json")]),
        obj("Markers", children=[
            obj(n, [renderer("sphere", A + "materials/marker.json")], position=front(p), scale=0.04)
            for n, p, _ in HEART_LABELS] + pointing_label_parts(m.at("HeartModel/Body/Markers"), HEART_LABELS, m.at("HeartModel"))),
    ])] + label_anchors(HEART_LABELS), scale=0.12, position=HEART_POSITION)
    controller = obj("Controller", [
        comp("HeartController", _heartAnimator=ref(m.at("HeartModel"), "Animator"),
             _interchangeAudioClip=ref(m.narration, "InterchangeAudioClip"),
             _doubleTapView=ref(m.menu_at("DoubleTapView"), "View"), _imageTargetView=ref(m.menu_at("ImageTargetView"), "View"),
             _openAnimationButton=ref(m.menu_at("OpenButton"), "Button"), _closenAnimationButton=ref(m.menu_at("CloseButton"), "Button"),
             _zoomInButton=ref(m.menu_at("ZoomInButton"), "Button"), _zoomOutButton=ref(m.menu_at("ZoomOutButton"), "Button")),
        reset_object(m.at("HeartModel"), HEART_POSITION, 0.12)])
    c = "HeartController"
    menu = [
        button("OpenButton", [bind(m.controller, c, "PlayHeartAnim")], "Labels", (420, 160)),
        button("CloseButton", [bind(m.controller, c, "StopHeartAnim")], "Hide labels", (420, 160), active=False),
        button("ZoomInButton", [bind(m.controller, c, "ZoomInAnim")], "Zoom in", (420, 100)),
        button("ZoomOutButton", [bind(m.controller, c, "ZoomOutAnim")], "Zoom out", (420, 100), active=False),
        button("ResetButton", [bind(m.controller, c, "ResetAll"), bind(m.controller, "ResetModelObject", "ResetTransformOrigin")], "Reset", (420, 40)),
        button("QuizButton", [bind(f"{root}/Quiz", "QuizManager", "OpenQuiz", 0)], "Quiz", (420, -20)),
    ] + label_buttons(m, [("Aorta", ("Aorta", "heart_aorta")), ("LeftVentricle", ("Left ventricle", "heart_left_ventricle")),
                          ("RightAtrium", ("Right atrium", "heart_right_atrium")), ("Valves", ("Valves", "heart_valves"))],
                         follow=lambda n: follow_anchor(m, m.at("HeartModel/Body/Markers"), n, anchor_x(HEART_LABELS, n),
                                                       m.at("HeartModel"))) \
        + hints(m, "The heart pumps blood around the body about seventy times a minute.", "Double tap the heart to start again.")
    return tracked_panel("HeartTarget", "AnatomyHeartPanel", m.menu, [
        model, narration_object(m, "heart_default", ["heart_aorta", "heart_left_ventricle", "heart_right_atrium", "heart_valves"]),
        controller, canvas(menu)], extra=[comp("PlayAudioOnTracked", audioSource=ref(m.narration, "AudioSource"))])


def lungs(root):
    m = Model(root, "LungsTarget")
    label_names = [n for n, *_ in LUNG_LABELS]
    marker_path = lambda name, part: m.at(f"LungModel/{part}/Labels/{name}")

    def part(name, mesh, material_name):
        # Its label markers hang from it, so they stay on it when the lungs are taken apart;
        # each marker holds its leader line and the anchor its label glides to.
        markers = [obj(n, [renderer("sphere", A + "materials/marker.json")],
                       marker_pointer(marker_path(n, name), p, tuple(a + b for a, b in zip(p, off)), LUNG_MARKER_SCALE),
                       position=front(p), scale=LUNG_MARKER_SCALE, active=False)
                   for n, on, p, off in LUNG_LABELS if on == name]
        return obj(name, [renderer(A + f"meshes/{mesh}.glb", A + f"materials/{material_name}.json")],
                   [obj("Labels", children=markers)] if markers else [], position=LUNG_PARTS[name])
    model = obj("LungModel", [animator(A + "animations/lungs.json")] + gestures(), [
        part("LeftLung", "lung_left", "lung"), part("RightLung", "lung_right", "lung"),
        part("Trachea", "trachea", "airway"), part("Diaphragm", "diaphragm", "diaphragm"),
    ], scale=LUNG_MODEL_SCALE, position=LUNG_MODEL_POSITION)
    labels = obj("LabelSequence", [
        comp("EnableDisableObjects", activeOnCreate=False, targetObject=[ref(marker_path(n, on)) for n, on, *_ in LUNG_LABELS])])
    pages = obj("LabelPages", [
        comp("EnableDisableViews", activeOnCreate=False, targetView=[ref(m.menu_at(f"LungsLabel/Page{n}"), "View") for n in label_names])])
    video = [
        obj("Tv", [renderer("quad", A + "materials/screen.json"),
                   comp("VideoPlayer", source="Url", playOnAwake=False, isLooping=True)], active=False, position=(0, 0.1, 0), scale=(0.24, 0.135, 1)),
        obj("VideoSource", [comp("DownloadVideoFromServer", videoName="lungs_breathing.mp4", vp=ref(m.at("Tv"), "VideoPlayer"))]),
        obj("MainAudio", [comp("AudioSource", clip=asset(narration_path("lungs_main")))]),
    ]
    controller = obj("Controller", [
        comp("LungController", mainAudioSource=ref(m.at("MainAudio"), "AudioSource"), _lungAnimator=ref(m.at("LungModel"), "Animator"),
             _interchangeAudioClip=ref(m.narration, "InterchangeAudioClip"),
             _enableDisableObjects=ref(m.at("LabelSequence"), "EnableDisableObjects"),
             _enableDisableViews=ref(m.at("LabelPages"), "EnableDisableViews"),
             lungVideo=ref(m.at("Tv"), "VideoPlayer"), tv=ref(m.at("Tv")), lungModel=ref(m.at("LungModel")),
             _lungsLabel=ref(m.menu_at("LungsLabel"), "View"),
             _openAnimationButton=ref(m.menu_at("OpenButton"), "Button"), _closenAnimationButton=ref(m.menu_at("CloseButton"), "Button"),
             _resetModelObject=ref(m.controller, "ResetModelObject")),
        reset_object(m.at("LungModel"), LUNG_MODEL_POSITION, LUNG_MODEL_SCALE)])
    c = "LungController"
    captions = {"Trachea": ("Trachea", "lungs_trachea"), "Bronchi": ("Bronchi", "lungs_bronchi"), "Lobes": ("Lobes", "lungs_lobes"),
                "Alveoli": ("Alveoli", "lungs_alveoli"), "Diaphragm": ("Diaphragm", "lungs_diaphragm")}
    # One page per label, shown with its marker: the label, which points at its structure and
    # speaks about it when pressed.
    page_views = [view(f"Page{n}", label_buttons(m, [(n, captions[n])], x=0, y0=0,
                                                 follow=lambda n, on=on, off=off: follow_marker_anchor(m, marker_path(n, on), off[0])),
                       active=False, size=(170, 46)) for n, on, _, off in LUNG_LABELS]
    menu = [
        button("OpenButton", [bind(m.controller, c, "PlayLungAnimation")], "Explode", (420, 160)),
        button("CloseButton", [bind(m.controller, c, "StopLungAnimation")], "Join", (420, 160), active=False),
        button("VideoButton", [bind(m.controller, c, "PlayVideo")], "Video", (420, 100)),
        button("MainAudioButton", [bind(m.at("MainAudio"), "AudioSource", "Play")], "Listen", (420, 40)),
        button("ResetButton", [bind(m.controller, c, "ResetAll"), bind(m.controller, "ResetModelObject", "ResetTransformOrigin")], "Reset", (420, -20)),
        button("QuizButton", [bind(f"{root}/Quiz", "QuizManager", "OpenQuiz", 1)], "Quiz", (420, -80)),
        # Under the lesson buttons, clear of the model taken apart.
        view("LungsLabel", page_views + [
            button("NextLabelButton", [bind(m.at("LabelSequence"), "EnableDisableObjects", "EnableNextInArray"),
                                       bind(m.at("LabelPages"), "EnableDisableViews", "EnableNextInArray")], "Next label", (420, -140)),
            button("PreviousLabelButton", [bind(m.at("LabelSequence"), "EnableDisableObjects", "EnablePreviousInArray"),
                                           bind(m.at("LabelPages"), "EnableDisableViews", "EnablePreviousInArray")], "Previous label", (420, -200)),
        ], active=False, size=(1280, 720)),
    ]
    return tracked_panel("LungsTarget", "AnatomyLungsPanel", m.menu, [
        model, labels, pages] + video + [
        narration_object(m, "lungs_default", [captions[n][1] for n in label_names]), controller, canvas(menu)])




def digestive(root):
    m = Model(root, "DigestiveTarget")
    organs = [
        obj("Oesophagus", [renderer(A + "meshes/oesophagus.glb", A + "materials/oesophagus.json")]),
        obj("Stomach", [renderer(A + "meshes/stomach.glb", A + "materials/stomach.json")]),
        obj("Liver", [renderer(A + "meshes/liver.glb", A + "materials/liver.json")], position=LIVER_POSITION),
        obj("SmallIntestine", [renderer(A + "meshes/small_intestine.glb", A + "materials/intestine.json")]),
        obj("LargeIntestine", [renderer(A + "meshes/large_intestine.glb", A + "materials/large_intestine.json")]),
        obj("TextLabels", [animator(A + "animations/digestive_text.json")], [
            obj(n, [renderer("sphere", A + "materials/marker.json")], position=front(p), scale=0.03)
            for n, p, _ in DIGESTIVE_LABELS] + pointing_label_parts(m.at("DigestiveModel/TextLabels"), DIGESTIVE_LABELS)),
    ]
    # The tract from the mouth to the rectum stands about 0.25 m tall over its panel, its mouth
    # under the AR scene's top bar when the organs are taken apart.
    scale, lift = 0.15, 0.05
    model = obj("DigestiveModel", [animator(A + "animations/digestive.json")] + gestures(), organs, scale=scale, position=(0, lift, 0))
    # The food marker's way, in the panel's space (the model's scale applied), so it follows the
    # model wherever the panel is found.
    # It runs along the tract just in front of it, so it is seen all the way, even over the stomach.
    way = [(x, y, z - 0.12) for x, y, z in gen_anatomy_models.food_way()]
    waypoints = [[round(x * scale, 4), round(y * scale + lift, 4), round(z * scale, 4)] for x, y, z in way]
    marker = obj("FoodMarker", [renderer("sphere", A + "materials/food.json"),
                                comp("PathMover", waypoints=waypoints, speed=0.05, loop=False, local=True)], position=waypoints[0], scale=0.016)
    controller = obj("Controller", [
        comp("DigestiveController", _digestiveAnimator=ref(m.at("DigestiveModel"), "Animator"),
             _digestiveTextAnimator=ref(m.at("DigestiveModel/TextLabels"), "Animator"),
             _labelProcess=ref(m.menu_at("ProcessLabel"), "Animator"), pathMover=ref(m.at("FoodMarker"), "PathMover"),
             _interchangeAudioClip=ref(m.narration, "InterchangeAudioClip"),
             _doubleTapView=ref(m.menu_at("DoubleTapView"), "View"), _imageTargetView=ref(m.menu_at("ImageTargetView"), "View"),
             _openAnimationButton=ref(m.menu_at("OpenButton"), "Button"), _closenAnimationButton=ref(m.menu_at("CloseButton"), "Button")),
        reset_object(m.at("DigestiveModel"), (0, lift, 0), scale)])
    c = "DigestiveController"
    menu = [
        button("OpenButton", [bind(m.controller, c, "PlayAnimation")], "Labels", (420, 160)),
        button("CloseButton", [bind(m.controller, c, "StopAnimation")], "Hide labels", (420, 160), active=False),
        button("ProcessButton", [bind(m.controller, c, "ShowProcess"),
                                 bind(m.narration, "InterchangeAudioClip", "ChangeAudioClipAndPlay", narration_path("digestive_default"))],
               "Digestion", (420, 100)),
        button("ResetButton", [bind(m.controller, c, "ResetAll"), bind(m.controller, "ResetModelObject", "ResetTransformOrigin")], "Reset", (420, 40)),
        button("QuizButton", [bind(f"{root}/Quiz", "QuizManager", "OpenQuiz", 2)], "Quiz", (420, -20)),
        # One line between the Hud bar and the top of the model (on two lines it ran into the mouth).
        obj("ProcessLabel", [comp("RectTransform", anchoredPosition=[0, 264], sizeDelta=[640, 28]), animator(A + "animations/digestion_process.json")],
            [text("Text", "Mouth, oesophagus, stomach, small intestine, large intestine", size=(640, 28), font=18)]),
    ] + label_buttons(m, [("Oesophagus", ("Oesophagus", "digestive_oesophagus")), ("Stomach", ("Stomach", "digestive_stomach")),
                          ("SmallIntestine", ("Small intestine", "digestive_small_intestine")),
                          ("LargeIntestine", ("Large intestine", "digestive_large_intestine"))],
                         follow=lambda n: follow_anchor(m, m.at("DigestiveModel/TextLabels"), n, anchor_x(DIGESTIVE_LABELS, n))) \
        + hints(m, "Food takes one to three days to pass through the digestive system.", "Double tap the model to start again.")
    return tracked_panel("DigestiveTarget", "AnatomyDigestivePanel", m.menu, [
        model, marker, narration_object(m, "digestive_default", ["digestive_oesophagus", "digestive_stomach", "digestive_small_intestine",
                                                                 "digestive_large_intestine"]), controller, canvas(menu)])




def urinary(root):
    m = Model(root, "UrinaryTarget")
    system = obj("UrinarySystem", [animator(A + "animations/urinary.json")] + gestures(), [obj("Body", children=[
        obj("LeftKidney", [renderer(A + "meshes/kidney.glb", A + "materials/kidney.json")], position=(-0.3, 0.15, 0), euler=(0, 180, 0), scale=(0.4, 0.4, 0.4)),
        obj("RightKidney", [renderer(A + "meshes/kidney.glb", A + "materials/kidney.json")], position=(0.3, 0.12, 0), scale=(0.4, 0.4, 0.4)),
        obj("LeftUreter", [renderer(A + "meshes/ureter_left.glb", A + "materials/ureter.json")]),
        obj("RightUreter", [renderer(A + "meshes/ureter_right.glb", A + "materials/ureter.json")]),
        obj("Bladder", [renderer(A + "meshes/bladder.glb", A + "materials/bladder.json")], position=(0, -0.55, 0.03), scale=(0.22, 0.16, 0.18)),
        obj("TextLabels", [animator(A + "animations/urinary_text.json")], [
            obj(n, [renderer("sphere", A + "materials/marker.json")], position=front(p), scale=0.03)
            for n, p, _ in URINARY_LABELS] + pointing_label_parts(m.at("UrinarySystem/Body/TextLabels"), URINARY_LABELS)),
    ])], scale=0.2, position=(0, 0.1, 0))
    kidney_labels = ["Cortex", "Medulla", "Nephron"]
    kidney = obj("Kidney", [comp("Animation", clips=legacy_clips("KidneyIdle", "KidneyExpand", "KidneyJoin", 2.0, 1.5, 1.4)),
                            comp("AnimatorFix", anim=ref(m.at("Kidney"), "Animation"),
                                 animClip=legacy_clips("KidneyIdle", "KidneyExpand", "KidneyJoin", 2.0, 1.5, 1.4))],
                 [obj("Shape", [renderer(A + "meshes/kidney_open.glb", A + "materials/kidney.json")], [
                     obj("Medulla", [renderer(A + "meshes/kidney_medulla.glb", A + "materials/medulla.json")]),
                     obj("Pelvis", [renderer(A + "meshes/kidney_pelvis.glb", A + "materials/ureter.json")])]),
                  obj("Labels", children=[obj(n, [renderer("sphere", A + "materials/marker.json")], position=front(p), scale=0.05, active=False)
                                          for n, p in zip(kidney_labels, ((0.45, 0.2, 0.1), (0.1, 0.0, 0.25), (0.2, -0.3, 0.2)))])],
                 active=False, position=(0, 0.1, 0), scale=0.15)
    nephron = obj("Nephron", [comp("Animation", clips=legacy_clips("idle", "expand", "join", 2.0, 1.0, 1.5)),
                              comp("actions", anim=ref(m.at("Nephron"), "Animation"))],
                  [obj("Shape", [renderer(A + "meshes/nephron.glb", A + "materials/nephron.json")]),
                   obj("Labels", children=[obj(n, [renderer("sphere", A + "materials/marker.json")], position=front(p), scale=0.04, active=False)
                                           for n, p in (("Glomerulus", (0, 0.3, 0.05)), ("Loop", (0.04, -0.38, 0.05)))])],
                  active=False, position=(0.12, 0.1, 0), scale=0.2)
    sequences = [
        obj("KidneyLabelSequence", [comp("EnableDisableObjects", activeOnCreate=False,
                                         targetObject=[ref(m.at(f"Kidney/Labels/{n}")) for n in kidney_labels])]),
        obj("NephronLabelSequence", [comp("EnableDisableObjects", activeOnCreate=False,
                                          targetObject=[ref(m.at(f"Nephron/Labels/{n}")) for n in ("Glomerulus", "Loop")])]),
    ]
    controller = obj("Controller", [
        comp("UrinarySystemController", urinarySystemModel=ref(m.at("UrinarySystem")), _urinaryAnimator=ref(m.at("UrinarySystem"), "Animator"),
             _urinaryTextAnimator=ref(m.at("UrinarySystem/Body/TextLabels"), "Animator"),
             _interchangeAudioClip=ref(m.narration, "InterchangeAudioClip"), _urinaryLabel=ref(m.menu_at("UrinaryLabel"), "View"),
             _doubleTapView=ref(m.menu_at("DoubleTapView"), "View"), _imageTargetView=ref(m.menu_at("ImageTargetView"), "View"),
             _openUrinaryAnimationButton=ref(m.menu_at("OpenButton"), "Button"), _closeUrinaryAnimationButton=ref(m.menu_at("CloseButton"), "Button"),
             kidneyModel=ref(m.at("Kidney")), _kidneyLabel=ref(m.menu_at("ZoomKidneyView/KidneyLabel"), "View"),
             _zoomKidneyView=ref(m.menu_at("ZoomKidneyView"), "View"),
             _enableDisableObjectsKidney=ref(m.at("KidneyLabelSequence"), "EnableDisableObjects"),
             _openKidneyAnimationButton=ref(m.menu_at("ZoomKidneyView/KidneyOpenButton"), "Button"),
             _closeKidneyAnimationButton=ref(m.menu_at("ZoomKidneyView/KidneyCloseButton"), "Button"),
             nephronModel=ref(m.at("Nephron")), _zoomNephronView=ref(m.menu_at("ZoomNephronView"), "View"),
             _enableDisableObjectsNephron=ref(m.at("NephronLabelSequence"), "EnableDisableObjects"),
             _openNephronAnimationButton=ref(m.menu_at("ZoomNephronView/NephronOpenButton"), "Button"),
             _closeNephronAnimationButton=ref(m.menu_at("ZoomNephronView/NephronCloseButton"), "Button")),
        reset_object(m.at("UrinarySystem"), (0, 0.1, 0), 0.2)])
    c = "UrinarySystemController"
    zv = m.menu_at("ZoomKidneyView")
    nv = m.menu_at("ZoomNephronView")
    # Each button of a pair flips itself and its partner with the ToggleObject it carries.
    def pair(prefix, path, open_calls, close_calls, y):
        o, cl = f"{path}/{prefix}OpenButton", f"{path}/{prefix}CloseButton"
        return [
            button(f"{prefix}OpenButton", open_calls + [bind(o, "ToggleObject", "Toggle"), bind(cl, "ToggleObject", "Toggle")], "Open", (300, y),
                   extra=[comp("ToggleObject", go=ref(o))]),
            button(f"{prefix}CloseButton", close_calls + [bind(cl, "ToggleObject", "Toggle"), bind(o, "ToggleObject", "Toggle")], "Close", (300, y),
                   active=False, extra=[comp("ToggleObject", go=ref(cl))]),
        ]
    kidney_view = view("ZoomKidneyView", [
        view("KidneyLabel", [text("Text", "Cortex, medulla and nephrons", size=(400, 40))], active=False, position=(0, 200), size=(420, 50)),
        button("NextKidneyLabelButton", [bind(m.at("KidneyLabelSequence"), "EnableDisableObjects", "EnableNextInArray")], "Next label", (300, 40)),
        # The nephron view takes the kidney view's place, so their buttons never lie on one another.
        button("NephronButton", [bind(zv, "View", "Hide", False), bind(nv, "View", "Show", False), bind(m.at("Nephron"), "ToggleObject", "Toggle"),
                                 bind(m.at("Kidney"), "ToggleObject", "Toggle")], "Nephron", (300, -20)),
        button("ZoomOutButton", [bind(m.at("MainButtons"), "EnableDisableObjects", "EnableAllObjectsInArray"),
                                 bind(m.controller, c, "ZoomOutKidney")], "Back", (300, -80)),
    ] + pair("Kidney", zv, [bind(m.at("Kidney"), "AnimatorFix", "ExpandKidney"), bind(f"{zv}/KidneyLabel", "View", "Show", False)],
             [bind(m.at("Kidney"), "AnimatorFix", "JoinKidney"), bind(f"{zv}/KidneyLabel", "View", "Hide", False)], 100)
        + label_buttons(m, [("Cortex", ("Cortex", "kidney_cortex")), ("Medulla", ("Medulla", "kidney_medulla")),
                            ("Nephron", ("Nephron", "kidney_nephron"))]), active=False, size=(1280, 720))
    nephron_view = view("ZoomNephronView", [
        button("NextNephronLabelButton", [bind(m.at("NephronLabelSequence"), "EnableDisableObjects", "EnableNextInArray")], "Next label", (300, 40)),
        button("BackButton", [bind(nv, "View", "Hide", False), bind(zv, "View", "Show", False), bind(m.at("Nephron"), "ToggleObject", "Toggle"),
                              bind(m.at("Kidney"), "ToggleObject", "Toggle"),
                              bind(m.at("NephronLabelSequence"), "EnableDisableObjects", "DisableAllObjectsInArray")], "Back", (300, -20)),
    ] + pair("Nephron", nv, [bind(m.at("Nephron"), "actions", "BButt_expand")], [bind(m.at("Nephron"), "actions", "BButt_join")], 100),
        active=False, size=(1280, 720))
    menu = [
        button("OpenButton", [bind(m.controller, c, "OpenUrinarySystem")], "Labels", (420, 160)),
        button("CloseButton", [bind(m.controller, c, "CloseUrinarySystem")], "Hide labels", (420, 160), active=False),
        button("ZoomKidneyButton", [bind(m.controller, c, "ZoomInKidney"), bind(m.at("MainButtons"), "EnableDisableObjects", "DisableAllObjectsInArray")],
               "Kidney", (420, 100)),
        button("ResetButton", [bind(m.controller, c, "ResetAll"), bind(m.controller, "ResetModelObject", "ResetTransformOrigin")], "Reset", (420, 40)),
        button("QuizButton", [bind(f"{root}/Quiz", "QuizManager", "OpenQuiz", 3)], "Quiz", (420, -20)),
        view("UrinaryLabel", [text("Text", "Kidneys, ureters and bladder", size=(400, 40))], active=False, position=(0, 250), size=(420, 50)),
        kidney_view, nephron_view,
    ] + label_buttons(m, [("Kidney", ("Kidneys", "urinary_kidney")), ("Ureter", ("Ureters", "urinary_ureter")),
                          ("Bladder", ("Bladder", "urinary_bladder"))],
                      follow=lambda n: follow_anchor(m, m.at("UrinarySystem/Body/TextLabels"), n, anchor_x(URINARY_LABELS, n))) \
        + hints(m, "The kidneys clean about 180 litres of blood every day.", "Double tap the model to start again.")
    # The kidney and the nephron swap with a ToggleObject each.
    kidney["components"].append(comp("ToggleObject", go=ref(m.at("Kidney"))))
    nephron["components"].append(comp("ToggleObject", go=ref(m.at("Nephron"))))
    # The main menu's buttons give way to the kidney view's and come back with its Back
    # (which then lets the controller choose between Labels and Hide labels).
    main_buttons = obj("MainButtons", [comp("EnableDisableObjects", activeOnCreate=True, targetObject=[
        ref(m.menu_at(n)) for n in ("OpenButton", "CloseButton", "ZoomKidneyButton", "ResetButton", "QuizButton",
                                    "LabelKidney", "LabelUreter", "LabelBladder")])])
    return tracked_panel("UrinaryTarget", "AnatomyUrinaryPanel", m.menu, [
        system, kidney, nephron] + sequences + [main_buttons] + [
        narration_object(m, "urinary_default", ["urinary_kidney", "urinary_ureter", "urinary_bladder", "kidney_cortex", "kidney_medulla",
                                                "kidney_nephron"]), controller, canvas(menu)])


SKELETON_CONTENT = "SkeletonContent"
SKELETON_LABELS = [
    ("Skull", (0.1, 0.8, 0.1), (0.5, 0.9, 0.15)),
    ("Ribs", (0.15, 0.4, 0.2), (0.55, 0.45, 0.25)),
    ("Spine", (0, 0.1, -0.08), (-0.5, 0.15, 0.0)),
    ("Femur", (0.14, -0.35, 0.05), (0.5, -0.45, 0.1)),
]
# The skeleton, 1.95 units from the feet to the top of the skull, stands about 0.3 m tall on its
# panel, between the AR scene's top bar and its recording bar with a margin at each.
SKELETON_SCALE = 0.155
SKELETON_LIFT = 0.07


def skeleton(root):
    m = Model(root, "SkeletonTarget")
    bm = A + "materials/bone.json"
    mesh = lambda name: A + "meshes/" + name + ".glb"
    # The spine curves gently: forward at the neck and the small of the back.
    vertebrae = []
    for i in range(18):
        y = 0.68 - i * 0.04
        size = 0.017 + 0.01 * i / 17
        vertebrae.append(obj(f"Vertebra{i}", [renderer(mesh("vertebra"), bm)], position=(0, y, 0.04 + 0.015 * math.sin(y * 5.5)), scale=size))

    def arm(side, name):
        # The arm hangs from its shoulder: the clip turns this object, and the whole arm swings.
        s = 1 if side == "Right" else -1
        return obj(name, position=(s * 0.2, 0.55, 0.01), children=[
            obj("Bone", [renderer(mesh("bone"), bm)], position=(0, -0.16, 0), scale=(0.45, 0.32, 0.45)),
            obj("Forearm", [renderer(mesh("forearm"), bm)], position=(s * 0.015, -0.46, -0.01), euler=(0, 0 if s > 0 else 180, 0),
                scale=(0.45, 0.27, 0.45)),
            # The palm faces forward with the thumb outwards, as in the textbooks' standing pose.
            obj("Hand", [renderer(mesh("hand_right" if s > 0 else "hand_left"), bm)], position=(s * 0.02, -0.58, -0.01), euler=(0, -90 * s, 0))])

    def leg(side):
        s = 1 if side == "Right" else -1
        return [obj(f"{side}Femur", [renderer(mesh("bone"), bm)], position=(s * 0.1, -0.33, 0), euler=(0, 0, s * 4), scale=(0.6, 0.45, 0.6)),
                obj(f"{side}Tibia", [renderer(mesh("forearm"), bm)], position=(s * 0.085, -0.77, 0), euler=(0, 0 if s > 0 else 180, 0),
                    scale=(0.55, 0.42, 0.55)),
                obj(f"{side}Foot", [renderer(mesh("foot"), bm)], position=(s * 0.09, -1.01, 0))]
    limbs = [arm("Left", "LeftHumerus"), arm("Right", "RightHumerus")] + leg("Left") + leg("Right") + [
        obj("Pelvis", [renderer(mesh("pelvis"), bm)], position=(0, -0.04, 0), scale=0.62)]
    label_names = [n for n, _, _ in SKELETON_LABELS]
    labels_path = m.at(f"{SKELETON_CONTENT}/SkeletonModel/Labels")
    model = obj("SkeletonModel", [animator(A + "animations/skeleton.json")] + gestures(), [
        obj("Skull", [renderer(mesh("skull"), bm)], [obj("Jaw", [renderer(mesh("jaw"), bm)])], position=(0, 0.8, 0), scale=0.17),
        obj("Spine", children=vertebrae), obj("RibCage", [renderer(mesh("rib_cage"), bm)])] + limbs + [
        obj("Labels", children=[obj(n, [renderer("sphere", A + "materials/marker.json")],
                                    marker_pointer(f"{labels_path}/{n}", p, a, 0.03), position=front(p), scale=0.03, active=False)
                                for n, p, a in SKELETON_LABELS])],
        scale=SKELETON_SCALE)
    # The skeleton stays on screen when its panel is lost (PersistentObjectTrackable). What moves
    # is this holder: it is placed at the origin of the AR scene's persistent anchor with unit
    # scale and returned to its place on the panel, so the model inside keeps its size (and its
    # own reset) in both places. The skeleton stands upright on its panel as under the anchor,
    # so it is not turned (laidFlat false).
    content = obj(SKELETON_CONTENT, children=[model], position=(0, SKELETON_LIFT, 0))
    controller = obj("Controller", [
        comp("SkeletonController", _interchangeAudioClip=ref(m.narration, "InterchangeAudioClip"),
             _enableDisableObjects=ref(m.at("LabelSequence"), "EnableDisableObjects"), _skeletonLabel=ref(m.menu_at("SkeletonLabel"), "View"),
             _openAnimationButton=ref(m.menu_at("OpenButton"), "Button"), _closenAnimationButton=ref(m.menu_at("CloseButton"), "Button")),
        reset_object(m.at(f"{SKELETON_CONTENT}/SkeletonModel"), (0, 0, 0), SKELETON_SCALE)])
    c = "SkeletonController"
    captions = {"Skull": ("Skull", "skeleton_skull"), "Ribs": ("Ribs", "skeleton_ribs"), "Spine": ("Spine", "skeleton_spine"),
                "Femur": ("Femur", "skeleton_femur")}
    # The labels go with their markers, which the controller hides.
    hide_bone_labels = bind(m.at("LabelButtonSequence"), "EnableDisableObjects", "DisableAllObjectsInArray")
    menu = [
        button("OpenButton", [bind(m.controller, c, "OpenLabels")], "Labels", (420, 160)),
        button("CloseButton", [bind(m.controller, c, "CloseLabels"), hide_bone_labels], "Hide labels", (420, 160), active=False),
        button("ResetButton", [bind(m.controller, c, "ResetAll"), bind(m.controller, "ResetModelObject", "ResetTransformOrigin"), hide_bone_labels],
               "Reset", (420, 100)),
        button("QuizButton", [bind(f"{root}/Quiz", "QuizManager", "OpenQuiz", 4)], "Quiz", (420, 40)),
        # One bone at a time: its marker, its leader line and its label, which points at it. The
        # buttons that step through the bones sit under the lesson buttons, clear of the skeleton.
        view("SkeletonLabel", [
            button("NextLabelButton", [bind(m.at("LabelSequence"), "EnableDisableObjects", "EnableNextInArray"),
                                       bind(m.at("LabelButtonSequence"), "EnableDisableObjects", "EnableNextInArray")], "Next bone", (520, -120)),
            button("PreviousLabelButton", [bind(m.at("LabelSequence"), "EnableDisableObjects", "EnablePreviousInArray"),
                                           bind(m.at("LabelButtonSequence"), "EnableDisableObjects", "EnablePreviousInArray")],
                   "Previous bone", (520, -180)),
        ] + label_buttons(m, [(n, captions[n]) for n in label_names], x=-200, y0=60,
                          follow=lambda n: follow_marker_anchor(m, f"{labels_path}/{n}", anchor_x(SKELETON_LABELS, n))),
             active=False, position=(-100, 100), size=(600, 400)),
    ]
    return tracked_panel("SkeletonTarget", "AnatomySkeletonPanel", m.menu, [
        content, obj("LabelSequence", [comp("EnableDisableObjects", activeOnCreate=False,
                                            targetObject=[ref(m.at(f"{SKELETON_CONTENT}/SkeletonModel/Labels/{n}")) for n in label_names])]),
        obj("LabelButtonSequence", [comp("EnableDisableObjects", activeOnCreate=False,
                                         targetObject=[ref(m.menu_at(f"SkeletonLabel/Label{n}")) for n in label_names])]),
        narration_object(m, "skeleton_default", [captions[n][1] for n in label_names]), controller, canvas(menu)],
        extra=[comp("PersistentObjectTrackable", persistentObject=ref(m.at(SKELETON_CONTENT)), laidFlat=False)])


# ---------------------------------------------------------------- quiz

QUIZ = [
    ("Heart", "heart.glb", "heart_muscle", [
        ("How many chambers has the heart?", ["Two", "Four", "Six"], 1, "footer_chambers.png"),
        ("Which chamber pumps blood to the whole body?", ["Right atrium", "Left ventricle", "Right ventricle"], 1, None),
        ("Which vessel leaves the left ventricle?", ["Aorta", "Vena cava", "Pulmonary vein"], 0, None)]),
    ("Lungs", "lung_left.glb", "lung", [
        ("Which gas do the lungs take into the blood?", ["Oxygen", "Carbon dioxide", "Nitrogen"], 0, None),
        ("Where does gas exchange happen?", ["Trachea", "Bronchi", "Alveoli"], 2, "footer_alveoli.png"),
        ("Which muscle helps us breathe in?", ["Biceps", "Diaphragm", "Heart"], 1, None)]),
    ("Digestive system", "stomach.glb", "stomach", [
        ("Where does digestion begin?", ["Mouth", "Stomach", "Liver"], 0, None),
        ("Which organ takes most nutrients into the blood?", ["Large intestine", "Small intestine", "Oesophagus"], 1, None),
        ("Which tube carries food to the stomach?", ["Trachea", "Ureter", "Oesophagus"], 2, None)]),
    ("Urinary system", "kidney.glb", "kidney", [
        ("Which organs filter the blood?", ["Kidneys", "Lungs", "Bladder"], 0, None),
        ("Where is urine stored?", ["Kidney", "Bladder", "Ureter"], 1, None),
        ("What are the tiny filters of the kidney called?", ["Neurons", "Alveoli", "Nephrons"], 2, None)]),
    ("Skeleton", "skull.glb", "bone", [
        ("How many bones has an adult?", ["106", "206", "306"], 1, None),
        ("Which bone protects the brain?", ["Skull", "Rib", "Femur"], 0, None),
        ("Which is the longest bone?", ["Humerus", "Spine", "Femur"], 2, None)]),
]


def quiz(root):
    q = f"{root}/Quiz"
    qv = f"{root}/QuizCanvas/QuizView"
    templates_path = f"{root}/QuizTemplates"
    model_objects, previews, templates = [], [], []
    for mi, (model_name, mesh, mat, questions) in enumerate(QUIZ):
        short = model_name.replace(" ", "")
        preview_path = f"{qv}/Models/{short}"
        items, row = [], []
        for qi, (question, answers, right, footer) in enumerate(questions):
            qb = f"{preview_path}/Questions/Q{qi}"
            row.append(obj(f"Q{qi}", [comp("RectTransform", anchoredPosition=[-120 + qi * 120, 200], sizeDelta=[100, 48]),
                                      narrow(position=(-285 + qi * 110, 165), size=(100, 48)),
                                      comp("Image", sprite=asset(A + "ui/button.png"), **SLICED, color=[0.16, 0.45, 0.75, 1]),
                                      comp("Button", onClick=[bind(q, "QuizManager", "GenerateQuestion")]),
                                      animator(A + "animations/quiz_lock.json")], [text("Label", f"Question {qi + 1}", size=(100, 48), font=16)]))
            answer_refs = []
            for ai, answer in enumerate(answers):
                name = f"{short}Q{qi}A{ai}"
                tp = f"{templates_path}/{name}"
                templates.append(obj(name, [
                    comp("RectTransform", sizeDelta=[360, 52]), comp("Image", sprite=asset(A + "ui/button.png"), **SLICED), comp("Button"),
                    animator(A + "animations/quiz_answer.json"),
                    comp("QuizAnswerHandler", answerStatusIcon=ref(f"{tp}/Icon", "Image"), animatorStatus=ref(tp, "Animator"),
                         answerForQuestionNo=qi, isAnswerCorrect=(ai == right))],
                    [text("Label", answer, size=(300, 52), font=20, color=(0.1, 0.1, 0.1, 1)),
                     obj("Icon", [comp("RectTransform", anchoredPosition=[160, 0], sizeDelta=[32, 32]), comp("Image")])]))
                answer_refs.append(ref(tp))
            item = {"question": f"{short} {qi + 1}", "questionButton": ref(qb, "Button"), "lockAnimation": ref(qb, "Animator"),
                    "questionString": question, "answerItems": answer_refs}
            if footer:
                item["questionFooterSprite"] = asset(A + "ui/" + footer)
            items.append(item)
        # The model is drawn with the quiz panel, fitted into its rectangle right of the answers.
        previews.append(obj(short, children=[
            obj("Model", [comp("RectTransform", anchoredPosition=[285, -40], sizeDelta=[150, 190]),
                          narrow(position=(265, -20), size=(150, 190)),
                          renderer(A + "meshes/" + mesh, A + "materials/" + mat + ".json")], euler=(0, 20, 0)),
            obj("Questions", children=row)], active=(mi == 0)))
        model_objects.append({"modelName": model_name, "viewableModel": ref(preview_path), "quizItems": items})
    slots = [obj(f"Slot{i}", [comp("RectTransform", anchoredPosition=[0, 40 - i * 64], sizeDelta=[360, 56]),
                              narrow(position=(-95, 50 - i * 58), size=(360, 56))]) for i in range(3)]
    # Left of the lesson buttons beside the model, between the AR scene's top bar and its recording bar.
    quiz_view = view("QuizView", [
        with_narrow(text("QuestionText", "", position=(0, 130), size=(700, 60), font=26), position=(0, 112), size=(680, 46)),
        obj("Footer", [comp("RectTransform", anchoredPosition=[0, -160], sizeDelta=[64, 64]), comp("Image"),
                       narrow(position=(150, -150), size=(64, 64))]),
        obj("Models", children=previews)] + slots + [
        button("ResetButton", [bind(q, "QuizManager", "ResetQuestion")], "Start again", (0, -225), extra=[narrow(position=(-95, -150))]),
        button("CloseButton", [bind(qv, "View", "Hide", False)], "Close", (285, 222), size=(150, 52),
               extra=[narrow(position=(270, 165), size=(150, 52))]),
    ], size=(760, 520), position=(-150, 0), extra=[comp("Image", sprite=asset(A + "ui/panel.png"), **SLICED),
                                                   # Upright: closer packed under the top bar, above the model and the
                                                   # lesson's buttons.
                                                   narrow(position=(0, -170), size=(700, 400), anchor=(0.5, 1), pivot=(0.5, 1),
                                                          scale=0.9)])
    manager = obj("Quiz", [
        comp("AudioSource"),
        comp("QuizManager", correctSound=asset(A + "sounds/quiz_correct.wav"), wrongSound=asset(A + "sounds/quiz_wrong.wav"),
             correctSpriteIcon=asset(A + "ui/correct.png"), wrongSpriteIcon=asset(A + "ui/wrong.png"),
             quizView=ref(qv, "View"), resetQuestionButton=ref(f"{qv}/ResetButton"), questionText=ref(f"{qv}/QuestionText", "Text"),
             questionImageFooter=ref(f"{qv}/Footer", "Image"), isRandomSort=False,
             answerParentHolder=[ref(f"{qv}/Slot{i}") for i in range(3)], modelObject=model_objects)])
    return [manager, obj("QuizCanvas", [comp("Canvas", renderMode="ScreenSpaceOverlay", sortingOrder=10), scaler()], [quiz_view]),
            obj("QuizTemplates", children=templates, active=False)]


def build(out, key):
    write_meshes(out)
    for name, graph in GRAPHS.items():
        out.write_json(f"assets/animations/{name}.json", graph)
    for name, mat in MATERIALS.items():
        out.write_json(f"assets/materials/{name}.json", mat)
    write_pictures(out)
    write_video(out)
    write_sounds(out)
    root = obj(key, children=[heart(key), lungs(key), digestive(key), urinary(key), skeleton(key)] + quiz(key))
    out.write_json(f"objects/{key}.json", {"object": root})
