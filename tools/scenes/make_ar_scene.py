#!/usr/bin/env python3
"""Writes the AR scene (data/scenes/ARScene.json) and its interface icons (data/scenes/ui/).

The scene is long and repetitive (three voice-message slots, five Views built the same way),
so it is written from this script rather than by hand: change the scene here and run

    python3 tools/scenes/make_ar_scene.py

The output is deterministic; the JSON and the icons are committed so the build needs no Python.
"""

import json
import math
import sys
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCENES = ROOT / "data" / "scenes"

# The garment's data sets (data/datasets/NAME.json); the tracker loads every one of them.
DATASETS = ["zv_demo_panels", "zv_galaxy_panels", "zv_human_anatomy_panels", "zv_traffic_light_panels"]
PERSISTENT_LAYER = 11
# The cameras see 50 degrees vertically; upright they keep the horizontal field of view they have
# on a 16:9 landscape screen, so what fits across the landscape view fits across the upright one.
LANDSCAPE_HORIZONTAL_FOV = round(2 * math.degrees(math.atan(math.tan(math.radians(25)) * 16 / 9)), 2)

# ---------------------------------------------------------------- icons


def png(width, height, pixel):
    """A PNG image (RGBA) whose pixel(x, y) gives (r, g, b, a); y grows downwards."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def icon(shape):
    size = 64
    clear, ink = (0, 0, 0, 0), (255, 255, 255, 255)

    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        return ink if shape(u, v) else clear

    return png(size, size, pixel)


def play(u, v):
    return 0.3 <= u <= 0.78 and abs(v - 0.5) <= (0.78 - u) * 0.62


def stop(u, v):
    return 0.28 <= u <= 0.72 and 0.28 <= v <= 0.72


def lock_body(u, v):
    return 0.25 <= u <= 0.75 and 0.48 <= v <= 0.82


def shackle(u, v, open_):
    cx = 0.5 if not open_ else 0.62
    r = ((u - cx) ** 2 + (v - 0.45) ** 2) ** 0.5
    return 0.14 <= r <= 0.22 and v <= 0.48 and not (open_ and u < cx and v > 0.35)


def locked(u, v):
    return lock_body(u, v) or shackle(u, v, False)


def unlocked(u, v):
    return lock_body(u, v) or shackle(u, v, True)


def record(u, v):
    return ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5 <= 0.26


def rounded(size=96, radius=32):
    """A white rounded square with smooth edges, for nine-slice drawing: ROUNDED_BORDER pixels of
    each side are its corners; drawn at ROUNDED_PIXELS_PER_UNIT pixels per canvas unit."""

    def pixel(x, y):
        # Coverage of the pixel by the shape, from 4 x 4 samples.
        inside = 0
        for sy in range(4):
            for sx in range(4):
                px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                cx = min(max(px, radius), size - radius)
                cy = min(max(py, radius), size - radius)
                inside += (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius
        return (255, 255, 255, round(255 * inside / 16))

    return png(size, size, pixel)


ROUNDED = "scenes/ui/rounded.png"
ROUNDED_BORDER = 40
ROUNDED_PIXELS_PER_UNIT = 2


def sliced_image(color, sprite=ROUNDED):
    """An Image drawn from the rounded sprite in nine slices: round corners at any size."""
    return comp("Image", color=list(color), sprite={"asset": sprite}, type="Sliced", border=[ROUNDED_BORDER] * 4,
                pixelsPerUnit=ROUNDED_PIXELS_PER_UNIT)


def scaler():
    """Screen canvases are laid out for 1280 x 720 and scaled so that rectangle fits any window; a
    screen taller than wide is matched against 720 x 1280, so the interface keeps its size when a
    phone turns upright, and the canvas, 720 units wide, takes the elements' narrow layouts."""
    return comp("CanvasScaler", referenceResolution=[1280, 720], screenMatchMode="Expand", referenceFollowsOrientation=True)


# Upright, the canvas is 720 units wide: what lies side by side in landscape stacks or narrows
# to fit NARROW_WIDTH units, 20 in from each side.
NARROW_WIDTH = 680


ICONS = {"play.png": play, "stop.png": stop, "lock.png": locked, "unlock.png": unlocked, "record.png": record}

# ---------------------------------------------------------------- scene building blocks


def ref(path, component=None):
    r = {"object": path}
    if component:
        r["component"] = component
    return r


def call(path, component, operation, argument=None, object_argument=None):
    b = {"target": ref(path), "component": component, "operation": operation}
    if argument is not None:
        b["argument"] = argument
    if object_argument is not None:
        b["objectArgument"] = ref(object_argument)
    return b


def obj(name, components=(), children=(), active=True, **extra):
    o = {"name": name}
    if not active:
        o["active"] = False
    o.update(extra)
    if components:
        o["components"] = list(components)
    if children:
        o["children"] = list(children)
    return o


def comp(type_, **fields):
    c = {"type": type_}
    if fields:
        c["fields"] = fields
    return c


def rect(pos=(0, 0), size=(100, 100), anchor=(0.5, 0.5), pivot=None, anchor_max=None):
    f = {"anchorMin": list(anchor), "anchorMax": list(anchor_max or anchor), "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if pivot:
        f["pivot"] = list(pivot)
    return comp("RectTransform", **f)


def narrow(pos=(0, 0), size=(100, 100), anchor=(0.5, 0.5), pivot=None, anchor_max=None, scale=1.0):
    """The element's rectangle on the upright (narrow) canvas, given as rect() takes it."""
    return comp("NarrowLayout", anchorMin=list(anchor), anchorMax=list(anchor_max or anchor), pivot=list(pivot or (0.5, 0.5)),
                anchoredPosition=list(pos), sizeDelta=list(size), scale=scale)


def text(name, value, pos=(0, 0), size=(600, 40), font=26, color=(0.1, 0.1, 0.12, 1), anchor=(0.5, 0.5), align=1):
    return obj(name, [rect(pos, size, anchor), comp("Text", text=value, fontSize=font, color=list(color), alignment=align)])


def button(name, label, pos, size, on_click=(), color=(0.92, 0.92, 0.94, 1), anchor=(0.5, 0.5), pivot=None, active=True,
           extra=(), font=24, label_color=(0.1, 0.1, 0.12, 1), children=()):
    comps = [rect(pos, size, anchor, pivot), sliced_image(color), comp("Button", onClick=list(on_click))]
    comps += list(extra)
    kids = [obj("Label", [comp("Text", text=label, fontSize=font, color=list(label_color))])] if label else []
    return obj(name, comps, kids + list(children), active=active)


def panel(name, size, children, color=(0.97, 0.97, 0.99, 0.97), active=False, pos=(0, 0), anchor=(0.5, 0.5), extra=()):
    # A dialog wider than the upright canvas is drawn smaller there, whole.
    upright = narrow(pos, size, anchor, scale=round(min(1.0, NARROW_WIDTH / size[0]), 4))
    return obj(name, [rect(pos, size, anchor), upright, sliced_image(color), comp("View", duration=0.25)] + list(extra),
               children, active=active)


def input_field(name, placeholder, pos, size=(200, 56), password=False):
    fields = {"placeholder": placeholder}
    if password:
        fields["password"] = True  # a secret: drawn as stars
    return obj(name, [rect(pos, size), sliced_image((1, 1, 1, 1)), comp("InputField", **fields)])


# ---------------------------------------------------------------- the scene

C = "Canvas"
HUD = f"{C}/Hud"
BAR = f"{HUD}/RecordingBar"


def coordinator():
    return obj("Coordinator", [
        comp("ARSceneManager",
             downloadAssetsView=ref(f"{C}/DownloadAssetsView", "View"),
             errorDownloadView=ref(f"{C}/ErrorDownloadView", "View"),
             loadLocalAssetsView=ref(f"{C}/LoadLocalAssetsView", "View"),
             internetErrorView=ref(f"{C}/InternetErrorView", "View"),
             handGesturesView=ref(f"{C}/HandGesturesView", "View"),
             irv=ref("Coordinator", "ReachabilityVerifier"),
             internet=ref("Coordinator", "InternetChecker")),
        comp("AssetManager"),
        comp("DownloadManager",
             downloadSlider=ref(f"{C}/DownloadAssetsView/DownloadBar", "ProgressBar"),
             contentLength=ref(f"{C}/DownloadAssetsView/ContentLength", "Text"),
             downloadProgressPanel=ref(f"{C}/DownloadAssetsView", "View"),
             progressText=ref(f"{C}/DownloadAssetsView/ProgressText", "Text")),
        comp("InternetChecker"),
        comp("ReachabilityVerifier"),
        comp("DynamicDataSetLoader", datasetsToLoad=DATASETS),
        comp("PersistentObjectManager",
             objectTarget=ref("Camera - Persistent Object/PersistentAnchor"),
             resetButton=ref(f"{HUD}/TopBar/ResetButton")),
        comp("SimpleSceneLoader", loadingCanvas=ref("LoadingCanvas")),
        comp("AndroidApplicationExit", directExitApp=False, directExitToScene=True, sceneName="Menu"),
        comp("PermissionRequester"),
        comp("ScreenshotCode",
             hideGUI=True,
             texture={"asset": "scenes/ui/share_card.png"},
             console=ref(f"{C}/Polaroid/Console", "Text"),
             uis=[ref(HUD, "CanvasGroup")],
             screenshot=ref(f"{C}/Polaroid/Preview", "Image"),
             polaroidCG=ref(f"{C}/Polaroid", "CanvasGroup")),
    ])


def ar_camera():
    everything_but_persistent = 0xFFFFFFFF & ~(1 << PERSISTENT_LAYER)
    return obj("ARCamera", [
        comp("Camera", clearFlags="SolidColor", backgroundColor=[0.18, 0.2, 0.24, 1], fieldOfView=50, uprightHorizontalFieldOfView=LANDSCAPE_HORIZONTAL_FOV, nearClipPlane=0.02,
             farClipPlane=50, cullingMask=everything_but_persistent),
        # The galaxy product puts its skies here (data/products/README.md).
        comp("Skybox"),
        {"type": "TrackerBehaviour", "enabled": False},
        comp("TrackerInitializer"),
        comp("SetExtendedTracking"),
        comp("SetSimultaneousTarget", hintNo=4),
        comp("Autofocus"),
    ], [
        obj("KeyLight", [comp("Light", type="Directional", intensity=1.0)], euler=[40, -30, 0]),
    ], tag="MainCamera")


def persistent_camera():
    return obj("Camera - Persistent Object", [
        comp("Camera", clearFlags="Depth", cullingMask=1 << PERSISTENT_LAYER, depth=1, fieldOfView=50, uprightHorizontalFieldOfView=LANDSCAPE_HORIZONTAL_FOV,
             nearClipPlane=0.02, farClipPlane=50),
    ], [
        obj("PersistentAnchor", position=[0, -0.03, 0.45], layer=PERSISTENT_LAYER),
        obj("PersistentLight", [comp("Light", type="Directional", intensity=1.0)], euler=[40, -30, 0], layer=PERSISTENT_LAYER),
    ])


def refresh_locks():
    """Init of every slot's lock: the lock icon, the record control and whether the lock can be pressed
    (only a slot with a message can be locked) follow the stored lock marks and the slot's message."""
    return [call(f"{BAR}/Slot{n}/Lock", "LockHandler", "Init") for n in (1, 2, 3)]


def voice():
    items = [{} for _ in range(4)]  # indexed by message number; slot 0 is unused
    return [
        # The locks are refreshed once the saved messages are loaded (a slot locked earlier stays locked
        # after a restart) and after every save (a new message can be locked at once).
        obj("Voice", [comp("RecordingDefines"),
                      comp("InitializeSoundClips", numberOfMessages=3, recordingItems=items, onClipsLoaded=refresh_locks())]),
        obj("VoiceManager", [
            comp("AudioSource"),
            comp("RecordingManager",
                 recordingSign=ref(f"{BAR}/RecordingSign", "View"),
                 progressorSlider=ref(f"{BAR}/ProgressPanel/Bar", "ProgressBar"),
                 progressSliderLabel=ref(f"{BAR}/ProgressPanel/Label", "Text"),
                 savingIndicator=ref(f"{BAR}/Saving"),
                 progressPanel=ref(f"{BAR}/ProgressPanel"),
                 lockButton=ref(f"{BAR}/Slot1/LockButton", "Button"),
                 onSaveFinished=refresh_locks()),
        ]),
    ]


def lock_view_path(n):
    return f"{C}/LockView{n}"


def slot(n):
    base = f"{BAR}/Slot{n}"
    LOCKS = lock_view_path(n)
    x = -250 + (n - 1) * 250
    lock = comp("LockHandler",
                playEvt=ref(f"{base}/Play", "PlayEvent"),
                recordEvent=ref(f"{base}/Record", "RecordEvent"),
                lockPanel=ref(f"{LOCKS}/LockPanel"),
                unlockPanel=ref(f"{LOCKS}/UnlockPanel"),
                confirmPanel=ref(f"{LOCKS}/ConfirmPanel"),
                resetPanel=ref(f"{LOCKS}/ResetPanel"),
                lockImage=ref(f"{base}/LockButton", "Image"),
                lockSprite={"asset": "scenes/ui/lock.png"},
                unlockSprite={"asset": "scenes/ui/unlock.png"},
                lockBirthDay=ref(f"{LOCKS}/LockPanel/Day", "InputField"),
                lockBirthMonth=ref(f"{LOCKS}/LockPanel/Month", "InputField"),
                unlockBirthDay=ref(f"{LOCKS}/UnlockPanel/Day", "InputField"),
                unlockBirthMonth=ref(f"{LOCKS}/UnlockPanel/Month", "InputField"),
                resetLock=ref(f"{LOCKS}/ResetPanel/Passcode", "InputField"),
                confirmLockIDText=ref(f"{LOCKS}/ConfirmPanel/LockIDText", "Text"),
                statusText=ref(f"{C}/StatusView/StatusText", "Text"),
                recordButton=ref(f"{base}/Record", "Button"),
                lockButton=ref(f"{base}/LockButton", "Button"),
                lockView=ref(LOCKS, "View"),
                statusView=ref(f"{C}/StatusView", "View"))
    icon_size = (56, 56)
    # Upright, the three slots close up to fit the narrow bar; the controls keep their size.
    upright_x = -216 + (n - 1) * 216

    def at(x, upright, size=icon_size):
        return [rect((x, 0), size), narrow((upright, 0), size)]

    return obj(f"Slot{n}", [rect((x, 0), (230, 64)), narrow((upright_x, 0), (210, 64)), sliced_image((1, 1, 1, 0.85))], [
        obj("Number", [*at(-90, -85, (30, 50)), comp("Text", text=str(n), fontSize=26)]),
        obj("Record", [*at(-45, -40), comp("Image", color=[0.9, 0.25, 0.25, 1], sprite={"asset": "scenes/ui/record.png"}),
                       comp("Button"), comp("RecordEvent", messageNumber=n)]),
        obj("Play", [*at(20, 18), comp("Image", color=[0.2, 0.45, 0.85, 1], sprite={"asset": "scenes/ui/play.png"}),
                     # Playing a message also refreshes the slot's lock controls (a slot with a message can be locked).
                     comp("Button", onClick=[call(f"{base}/Lock", "LockHandler", "Init")]),
                     comp("PlayEvent", buttonImage=ref(f"{base}/Play", "Image"), playIcon={"asset": "scenes/ui/play.png"},
                          stopIcon={"asset": "scenes/ui/stop.png"}, messageNumber=n)]),
        # Not pressable until the slot's lock is refreshed: an empty slot cannot be locked.
        obj("LockButton", [*at(85, 76), comp("Image", color=[0.35, 0.35, 0.4, 1], sprite={"asset": "scenes/ui/unlock.png"}),
                           comp("Button", interactable=False)]),
        obj("Lock", [lock]),
    ])


def recording_bar():
    bottom = dict(anchor=(0.5, 0), pivot=(0.5, 0))
    return obj("RecordingBar", [rect((0, 16), (800, 84), **bottom), narrow((0, 16), (658, 84), **bottom),
                                sliced_image((0.1, 0.12, 0.16, 0.7))], [
        slot(1), slot(2), slot(3),
        obj("RecordingSign", [rect((0, 70), (260, 40)), sliced_image((0.9, 0.25, 0.25, 0.95)), comp("View", duration=0.2)],
            [obj("Label", [comp("Text", text="Recording...", color=[1, 1, 1, 1], fontSize=24)])], active=False),
        obj("Saving", [rect((0, 70), (260, 40)), sliced_image((0.2, 0.2, 0.24, 0.95))],
            [obj("Label", [comp("Text", text="Saving...", color=[1, 1, 1, 1], fontSize=24)])], active=False),
        obj("ProgressPanel", [rect((0, 120), (420, 56)), sliced_image((0.1, 0.12, 0.16, 0.85))], [
            obj("Bar", [rect((0, 10), (380, 14)), comp("ProgressBar")]),
            obj("Label", [rect((0, -12), (380, 24)), comp("Text", text="", color=[1, 1, 1, 1], fontSize=20)]),
        ], active=False),
    ])


def top_bar():
    # Across the top of the screen, 20 units in from each side: the buttons keep to its ends.
    # Upright the bar takes two rows: Menu, Help | Photo, Share above Bring back | the gallery's three.
    left, right = (0, 0.5), (1, 0.5)
    row_1, row_2 = 0, -68

    def at(pos, size, end, upright_pos, upright_size=None):
        """Keyword arguments of button(): the landscape place at one end of the bar, and the upright one
        at the same end of its row (upright_pos is (x, row))."""
        anchor, pivot = (left, (0, 0.5)) if end == "left" else (right, (1, 0.5))
        corner = ((0, 1), (0, 1)) if end == "left" else ((1, 1), (1, 1))
        upright = narrow(upright_pos, upright_size or size, anchor=corner[0], pivot=corner[1])
        return dict(pos=pos, size=size, anchor=anchor, pivot=pivot, extra=[upright])

    return obj("TopBar", [rect((0, -16), (-40, 64), anchor=(0, 1), anchor_max=(1, 1), pivot=(0.5, 1)),
                          narrow((0, -16), (-40, 56 - row_2), anchor=(0, 1), anchor_max=(1, 1), pivot=(0.5, 1))], [
        button("BackButton", "Menu", on_click=[call("Coordinator", "SimpleSceneLoader", "LoadSceneNameWithLoading", "Menu")],
               **at((0, 0), (150, 56), "left", (0, row_1), (130, 56))),
        button("HelpButton", "Help", on_click=[call(f"{C}/HandGesturesView", "View", "ShowAnimated")],
               **at((165, 0), (130, 56), "left", (140, row_1), (110, 56))),
        button("ResetButton", "Bring back", on_click=[call("Coordinator", "PersistentObjectManager", "ResetPersistentObject")],
               active=False, color=(1.0, 0.85, 0.45, 1), **at((310, 0), (190, 56), "left", (0, row_2), (170, 56))),
        button("ShareButton", "Share", on_click=[call("Coordinator", "ScreenshotCode", "ShareScreenShot")],
               **at((0, 0), (140, 56), "right", (0, row_1), (120, 56))),
        button("CaptureButton", "Photo", on_click=[call("Coordinator", "ScreenshotCode", "OnSaveScreenshotPress")], color=(0.55, 0.85, 0.6, 1),
               **at((-155, 0), (140, 56), "right", (-130, row_1), (120, 56))),
        # The gallery: save the share card, play a video full screen, show a picture before the camera.
        button("SaveImageButton", "Save card", on_click=[call("Coordinator", "ScreenshotCode", "OnSaveImagePress")],
               **at((-310, 0), (130, 56), "right", (0, row_2))),
        button("PickVideoButton", "Videos", on_click=[call("Coordinator", "ScreenshotCode", "PickVideo")],
               **at((-450, 0), (130, 56), "right", (-140, row_2), (110, 56))),
        button("PickImageButton", "Pictures", on_click=[call("Coordinator", "ScreenshotCode", "PickImage", 1024)],
               **at((-590, 0), (130, 56), "right", (-260, row_2))),
    ])


def views():
    dl = f"{C}/DownloadAssetsView"
    def retry(view):
        # The error panel goes as the new attempt starts; the attempt shows its own outcome.
        return [call(f"{C}/{view}", "View", "Hide", False), call("Coordinator", "ARSceneManager", "RetryDownload")]
    back = [call("Coordinator", "SimpleSceneLoader", "LoadSceneNameWithLoading", "Menu")]
    return [
        panel("DownloadAssetsView", (760, 260), [
            text("Title", "Getting the lesson ready", (0, 85), font=32),
            text("ProgressText", "", (0, 35), font=24),
            text("ContentLength", "", (0, 0), font=20, color=(0.35, 0.35, 0.4, 1)),
            obj("DownloadBar", [rect((0, -40), (640, 22)), comp("ProgressBar", minValue=0, maxValue=100)]),
            obj("LoadingBar", [rect((0, -85), (640, 14)), comp("ProgressBar"),
                               comp("DownloadObjectHandler", progressor=ref(f"{dl}/LoadingBar", "ProgressBar"))]),
        ]),
        panel("LoadLocalAssetsView", (620, 140), [text("Label", "Opening the lesson...", font=32)]),
        panel("ErrorDownloadView", (760, 260), [
            text("Title", "The lesson could not be loaded", (0, 75), font=32),
            text("Hint", "Check the connection and try again.", (0, 25), font=24),
            button("RetryButton", "Try again", (-130, -60), (220, 64), retry("ErrorDownloadView"), color=(0.55, 0.75, 0.98, 1)),
            button("BackButton", "Menu", (130, -60), (220, 64), back),
        ]),
        panel("InternetErrorView", (760, 260), [
            text("Title", "No internet connection", (0, 75), font=32),
            text("Hint", "The lesson is downloaded once; connect and try again.", (0, 25), font=22),
            button("RetryButton", "Try again", (-130, -60), (220, 64), retry("InternetErrorView"), color=(0.55, 0.75, 0.98, 1)),
            button("BackButton", "Menu", (130, -60), (220, 64), back),
        ]),
        panel("HandGesturesView", (860, 300), [
            text("Title", "Point the camera at a panel of the garment", (0, 108), (820, 44), font=30),
            text("Buttons", "Drag a model to turn it and pinch or scroll to size it", (0, 62), (820, 32), font=22),
            text("Drag", "In the galaxy view, drag with one finger to turn the sky", (0, 30), (820, 32), font=22),
            text("Persist", "The skeleton stays on screen when its panel is lost; Bring back returns it", (0, -2), (820, 32), font=22),
            text("Record", "Record a message for a lesson with the buttons at the bottom", (0, -34), (820, 32), font=22),
            button("CloseButton", "Got it", (0, -105), (220, 60), [call(f"{C}/HandGesturesView", "View", "HideAnimated")],
                   color=(0.55, 0.75, 0.98, 1)),
        ]),
    ]


def lock_view(n):
    """The lock panels of slot n."""
    lh = f"{BAR}/Slot{n}/Lock"
    unlock, reset = f"{lock_view_path(n)}/UnlockPanel", f"{lock_view_path(n)}/ResetPanel"

    def lock_call(op):
        return [{"target": ref(lh), "component": "LockHandler", "operation": op}]

    return panel(f"LockView{n}", (700, 340), [
        button("CloseButton", "x", (-10, -10), (50, 50), [call(lock_view_path(n), "View", "HideAnimated")], anchor=(1, 1), pivot=(1, 1)),
        obj("LockPanel", [rect((0, 0), (660, 300))], [
            text("Title", "Lock this message with a day and month", (0, 110), font=26),
            input_field("Day", "Day", (-110, 20)),
            input_field("Month", "Month", (110, 20)),
            button("SetButton", "Lock", (0, -90), (220, 60), lock_call("SetLock"), color=(0.55, 0.75, 0.98, 1)),
        ], active=False),
        obj("ConfirmPanel", [rect((0, 0), (660, 300))], [
            text("Title", "The message will be locked with", (0, 100), font=26),
            obj("LockIDText", [rect((0, 30), (600, 50)), comp("Text", text="", fontSize=32)]),
            button("ConfirmButton", "Confirm", (0, -90), (220, 60), lock_call("ConfirmLockID"), color=(0.55, 0.75, 0.98, 1)),
        ], active=False),
        obj("UnlockPanel", [rect((0, 0), (660, 300))], [
            text("Title", "Enter the day and month to open", (0, 110), font=26),
            input_field("Day", "Day", (-110, 20)),
            input_field("Month", "Month", (110, 20)),
            button("OpenButton", "Open", (-125, -90), (220, 60), lock_call("OpenLock"), color=(0.55, 0.75, 0.98, 1)),
            # A forgotten date: the reset panel takes the unlock panel's place.
            button("ForgotButton", "Forgot the date?", (125, -90), (240, 60),
                   [call(f"{unlock}/ForgotButton", "EnableDisableObjects", "DisableObjectExcept", object_argument=reset)],
                   extra=[comp("EnableDisableObjects", activeOnCreate=True, autoplay=False, autoplaySequence="EnableNext",
                               targetObject=[ref(unlock), ref(reset)])], font=22),
        ], active=False),
        obj("ResetPanel", [rect((0, 0), (660, 300))], [
            text("Title", "Forgot the date? Enter the passcode", (0, 110), font=26),
            input_field("Passcode", "Passcode", (0, 20), (300, 56), password=True),
            button("ResetButton", "Reset", (0, -90), (220, 60), lock_call("ResetLock")),
        ], active=False),
    ])


def screenshot_preview():
    # Upright the card is upright too, so the upright photo keeps its shape.
    corner = dict(anchor=(1, 0), pivot=(1, 0))
    return obj("Polaroid", [rect((-30, 110), (300, 250), **corner), narrow((-20, 116), (240, 464), **corner), comp("Image", color=[1, 1, 1, 1]),
                            comp("CanvasGroup", alpha=0, interactable=False, blocksRaycasts=False)], [
        # Upright, the photo is 216 x 384 and the message below it has room for two lines.
        obj("Preview", [rect((0, 18), (-24, -60), anchor=(0, 0), anchor_max=(1, 1)),
                        narrow((0, 28), (-24, -80), anchor=(0, 0), anchor_max=(1, 1)), comp("Image")]),
        obj("Console", [rect((0, 8), (-20, 30), anchor=(0, 0), anchor_max=(1, 0), pivot=(0.5, 0)),
                        narrow((0, 8), (-20, 54), anchor=(0, 0), anchor_max=(1, 0), pivot=(0.5, 0)), comp("Text", text="", fontSize=18)]),
    ])


def canvas():
    # Above the lessons' own menus (order 0), under a quiz (10).
    return obj(C, [comp("Canvas", sortingOrder=5), scaler()], [
        obj("Hud", [rect((0, 0), (0, 0), anchor=(0, 0), anchor_max=(1, 1)), comp("CanvasGroup")], [top_bar(), recording_bar()]),
        *views(),
        *(lock_view(n) for n in (1, 2, 3)),
        # The lock's error popup, over the lock dialogs until it is closed.
        panel("StatusView", (560, 180), [
            obj("StatusText", [rect((0, 35), (520, 60)), comp("Text", text="", fontSize=28)]),
            button("OkButton", "OK", (0, -45), (160, 56), [call(f"{C}/StatusView", "View", "HideAnimated")], color=(0.55, 0.75, 0.98, 1)),
        ]),
        screenshot_preview(),
    ])


def scene():
    return {
        "name": "ARScene",
        "format": 1,
        "objects": [
            obj("Defines", [comp("Defines")]),
            ar_camera(),
            persistent_camera(),
            coordinator(),
            *voice(),
            obj("LoadingCanvas", [comp("Canvas", sortingOrder=10), scaler()], [
                obj("Backdrop", [comp("Image", color=[0.05, 0.07, 0.12, 0.92])]),
                text("Label", "Loading...", font=36, color=(1, 1, 1, 1)),
            ], active=False),
            canvas(),
        ],
    }


def share_card():
    """The picture the save-image button puts in the gallery: a small card in the menu colours."""
    w, h = 320, 200

    def pixel(x, y):
        if y < 36:
            return (23, 33, 56, 255)
        band = (x * 4) // w
        colours = [(140, 190, 250, 255), (250, 200, 115, 255), (250, 153, 153, 255), (180, 153, 250, 255)]
        return colours[band]

    return png(w, h, pixel)


def outputs():
    """Every file the generator writes, with its bytes."""
    ui = SCENES / "ui"
    files = {ui / name: icon(shape) for name, shape in ICONS.items()}
    files[ui / "share_card.png"] = share_card()
    files[ui / "rounded.png"] = rounded()
    files[SCENES / "ARScene.json"] = (json.dumps(scene(), indent=1) + "\n").encode()
    return files


def main():
    files = outputs()
    if "--check" in sys.argv[1:]:
        stale = [str(p.relative_to(SCENES.parent.parent)) for p, data in files.items() if not p.exists() or p.read_bytes() != data]
        if stale:
            print("not what tools/scenes/make_ar_scene.py writes (run it): " + ", ".join(stale))
            sys.exit(1)
        print("the AR scene matches its generator")
        return
    for path, data in files.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    print(f"wrote {SCENES / 'ARScene.json'} and {len(files) - 1} images in {SCENES / 'ui'}")


if __name__ == "__main__":
    main()
