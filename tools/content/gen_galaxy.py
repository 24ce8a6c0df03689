"""zv_galaxy: the sun and the planets over the galaxy panel, named and heard when the view
centres on them, the switch between the AR view and a starry sky that turns under the
finger, and a shuttle launch with its countdown."""

import math

import gen_planets
from gen_common import tracked_panel, write_ui
from gen_lib import NARROW_FULL, SLICED, narrow, scaler, animator, annulus, asset, bind, button, chan, clip, comp, lathe, layer, material, obj, png, quat, ref, renderer, text

A = "assets/"

# Each planet goes round the sun on its own orbit and turns on its own axis. The periods keep
# the order of the real ones (the inner planets fastest) but are seconds, not years, so a pupil
# sees them move: name, diameter (m), orbit radius (m), seconds per orbit, turns on its axis per
# orbit (negative: the other way round, as Venus turns), the tilt of its axis (degrees), spoken line.
PLANETS = [
    ("Mercury", 0.10, 0.47, 8.0, 1, 0, "Mercury, the smallest planet and the closest to the Sun."),
    ("Venus", 0.14, 0.65, 12.0, -1, 3, "Venus, the hottest planet, wrapped in thick clouds."),
    ("Earth", 0.15, 0.86, 16.0, 4, 23, "Earth, our home, the only planet known to have life."),
    ("Mars", 0.11, 1.07, 22.0, 5, 25, "Mars, the red planet, with the tallest volcano in the solar system."),
    ("Jupiter", 0.36, 1.41, 30.0, 12, 3, "Jupiter, the largest planet, a giant ball of gas."),
    ("Saturn", 0.28, 1.9, 40.0, 14, 27, "Saturn, famous for its bright rings of ice and rock."),
    ("Uranus", 0.2, 2.31, 60.0, 10, 98, "Uranus, an ice giant that spins on its side."),
    ("Neptune", 0.2, 2.62, 80.0, 12, 28, "Neptune, the windiest planet, far out in the cold."),
]
SUN = ("Sun", 0.6, "The Sun. Our star gives light and warmth to every planet.")
SUN_TURN = 24.0  # seconds per turn of the sun on its axis
# The Moon goes round the Earth: radius (m), seconds per orbit, diameter (m).
MOON_ORBIT, MOON_PERIOD, MOON_SIZE = 0.11, 4.0, 0.045

# The solar system lies 5 m in front of the panel's origin, so the centre of the view
# falls on the sun when the camera looks straight ahead from the origin.
DEPTH = 5.0
# The plane of the orbits is tipped towards the viewer, who sees it from a little above, and
# the sun sits a little above the centre of the view: the near half of each orbit is seen larger
# and lower, so the orbits fill the space between the AR scene's top bar and its recording bar
# and keep clear of the Launch button, at every point of every orbit.
ORBIT_TILT = 18.0
SUN_HEIGHT = 0.2
# Keys per turn of the clips: each key is 15 degrees of a turn from the last, so the spherical
# interpolation between keys goes the right way round and the motion is even.
KEYS_PER_TURN = 24


def names():
    return [SUN[0]] + [p[0] for p in PLANETS]


def toggle_icon(kind, size=192):
    """Drawn at twice the 96 units the toggle button is shown at, so it stays sharp."""
    def pixel(x, y):
        u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
        if kind == "galaxy":
            r = math.hypot(u, v)
            a = math.atan2(v, u)
            arm = abs(math.sin(2 * a - 9 * r)) < 0.35 and r < 0.45
            return (230, 220, 255, 255) if arm or r < 0.08 else (0, 0, 0, 0)
        # the AR view: a camera
        body = abs(u) < 0.4 and abs(v) < 0.25
        lens = math.hypot(u, v) < 0.14
        return (40, 40, 40, 255) if lens else ((240, 240, 240, 255) if body else (0, 0, 0, 0))
    return png(size, size, pixel)


def write_assets(out):
    write_ui(out)
    out.write_bytes("assets/ui/galaxy.png", toggle_icon("galaxy"))
    out.write_bytes("assets/ui/ar.png", toggle_icon("ar"))
    skies = [("milky_way", 11, (40, 30, 70), 0.12), ("nebula", 23, (70, 20, 50), 0.25), ("deep_space", 37, (10, 15, 35), 0.4)]
    for name, seed, tint, band in skies:
        out.write_bytes(f"assets/textures/sky_{name}.png", gen_planets.sky(seed, tint, band))
        out.write_json(f"assets/materials/sky_{name}.json", material((1, 1, 1, 1), shader="Skybox/Panoramic",
                                                                     texture=f"assets/textures/sky_{name}.png"))
    out.write_json("assets/materials/sky_start.json", material((0.02, 0.02, 0.08, 1), shader="Skybox/Procedural", emission=(0.1, 0.08, 0.2, 1)))
    for path, data in sorted(gen_planets.surfaces().items()):
        out.write_bytes(path, data)
    out.write_bytes("assets/textures/rings.png", gen_planets.rings())
    # The sun shines by itself; the planets are lit by it. Saturn's rings glow a little of
    # their own, since the sun's light grazes their flat face and would leave them dark.
    for name in names():
        sun = name == "Sun"
        out.write_json(f"assets/materials/{name.lower()}.json",
                       material((1, 1, 1, 1), emission=(0.85, 0.6, 0.25, 1) if sun else None, keywords=["_EMISSION"] if sun else None,
                                texture=f"assets/textures/{name.lower()}.png"))
    out.write_json("assets/materials/rings.json", material((1, 1, 1, 0.9), emission=(0.45, 0.4, 0.3, 1), keywords=["_EMISSION"],
                                                           texture="assets/textures/rings.png"))
    out.write_json("assets/materials/shuttle.json", material((0.95, 0.95, 0.95, 1)))
    out.write_json("assets/materials/moon.json", material((1, 1, 1, 1), texture="assets/textures/moon.png"))
    out.write_json("assets/meshes/rings.json", annulus("rings", 0.62, 1.05, 48), indent=None)
    shuttle = [(0.0, -0.5), (0.12, -0.5), (0.14, -0.42), (0.14, 0.2), (0.11, 0.34), (0.06, 0.44), (0.0, 0.5)]
    out.write_json("assets/meshes/shuttle.json", lathe("shuttle", shuttle, 16), indent=None)
    out.write_json("assets/animations/shuttle.json", shuttle_graph())
    out.write_json("assets/animations/orbits.json", orbits_graph())
    speech = [{"file": f"planets/{SUN[0].lower()}.wav", "text": SUN[2]}]
    speech += [{"file": f"planets/{name.lower()}.wav", "text": line} for name, *_, line in PLANETS]
    speech.append({"file": "narration/launch.wav", "speed": 140,
                   "text": "Ready for launch. Five. Four. Three. Two. One. Lift off! The shuttle is on its way to the Moon."})
    speech.append({"file": "narration/welcome.wav", "text": "Welcome to the solar system. Point the centre of the screen at a planet to meet it."})
    out.write_json("sounds.json", {"synthesiser": "festival", "rate": 16000, "speech": speech})


SHUTTLE_POSITION = (-0.9, -0.62, DEPTH - 1.0)


def shuttle_graph():
    """The shuttle rocks gently on its pad; at launch it shakes, then climbs ever faster towards
    the Moon's side of the sky and grows small with the distance."""
    x, y, z = SHUTTLE_POSITION
    idle = clip(chan("", "translation", [0, 0.5, 1.0, 1.5, 2.0],
                     [(x, y, z), (x, y + 0.015, z), (x, y, z), (x, y + 0.015, z), (x, y, z)]))
    # One cubic spline (in-tangent, value, out-tangent per key): a shake on the pad with flat
    # tangents, then a climb that leaves the pad slowly and is fast at the top.
    zero = (0, 0, 0)
    times, values = [], []
    for i, dx in enumerate((0, 0.012, -0.012, 0.012, -0.012, 0)):
        times.append(0.5 * i)
        values += [zero, (x + dx, y, z), zero if i < 5 else (0, 0.05, 0)]
    times += [6.0, 9.0]
    values += [(0.1, 0.6, 0), (x + 0.35, y + 1.2, z + 0.5), (0.12, 0.7, 0),
               (0.1, 0.9, 0), (x + 0.8, y + 3.6, z + 1.5), zero]
    launch = clip(chan("", "translation", times, values, interpolation="CUBICSPLINE"),
                  chan("", "scale", [0, 2.5, 9.0], [[0.3] * 3, [0.3] * 3, [0.12] * 3]))
    return layer([("idleLaunch", 2.0, True, idle), ("ShuttleAnim", 9.0, False, launch)], default="idleLaunch")


def qmul(a, b):
    """The rotation b, then a (quaternions as x, y, z, w)."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def turning(path, period, turns=1, axis_tilt=0.0, carried_by=0):
    """A channel that turns the object at `path` `turns` times about its axis in `period`
    seconds. The axis is tipped by `axis_tilt` degrees and keeps its direction in space while
    the orbit that carries the object turns `carried_by` times in the same period (the clip turns
    the object back by its orbit's angle)."""
    steps = KEYS_PER_TURN * max(abs(turns), abs(carried_by), 1)
    tilt = quat("x", -axis_tilt)  # tipped away from the viewer at the top: Saturn shows the lit face of its rings
    times, values = [], []
    for i in range(steps + 1):
        f = i / steps
        q = qmul(quat("y", -360.0 * carried_by * f), qmul(tilt, quat("y", 360.0 * turns * f)))
        times.append(period * f)
        values.append(q)
    return chan(path, "rotation", times, values)


def orbits_graph():
    """One layer per body, each a looping state of its own length: the orbits of the planets and
    the Moon and the turns of every body on its axis, all with their own periods."""
    def looping(name, period, *channels):
        return {"name": name, "defaultState": name, "states": [{"name": name, "duration": period, "loop": True, "keyframes": clip(*channels)}]}
    layers = [looping("SunTurn", SUN_TURN, turning(SUN[0], SUN_TURN))]
    for name, _, _, period, turns, tilt, _ in PLANETS:
        layers.append(looping(f"{name}Orbit", period, turning(f"{name}Orbit", period),
                              turning(f"{name}Orbit/{name}", period, turns, tilt, carried_by=1)))
    layers.append(looping("MoonOrbit", MOON_PERIOD, turning("EarthOrbit/MoonOrbit", MOON_PERIOD)))
    return {"layers": layers}


def body(name, size, extra_children=()):
    comps = [renderer("sphere", f"{A}materials/{name.lower()}.json"),
             comp("SphereCollider", radius=0.5),
             comp("AudioSource", clip=asset(f"{A}planets/{name.lower()}.wav"))]
    if name == "Sun":
        comps.append(comp("Light", type="Point", color=[1.0, 0.9, 0.7], intensity=2.0, range=12.0))
    return obj(name, comps, list(extra_children), scale=size)


def bodies(root):
    """The sun in the middle of the tipped plane of the orbits; each planet on an orbit object
    that turns about the sun (its clips are in assets/animations/orbits.json)."""
    system = f"{root}/GalaxyTarget/SolarSystem"
    children = [body(SUN[0], SUN[1])]
    for name, size, radius, *_ in PLANETS:
        # Saturn's rings lie in its equator, so they tip with its axis and its turning leaves them still.
        planet = body(name, size, [obj("Rings", [renderer(A + "meshes/rings.json", A + "materials/rings.json")])] if name == "Saturn" else [])
        planet["position"] = [radius, 0.0, 0.0]
        orbit = [planet]
        if name == "Earth":
            orbit.append(obj("MoonOrbit", position=(radius, 0.0, 0.0), children=[
                obj("Moon", [renderer("sphere", A + "materials/moon.json")], position=(MOON_ORBIT, 0.0, 0.0), scale=MOON_SIZE)]))
        children.append(obj(f"{name}Orbit", children=orbit))
    system_obj = obj("SolarSystem", [animator(A + "animations/orbits.json")], children,
                     position=(0.0, SUN_HEIGHT, DEPTH), euler=(-ORBIT_TILT, 0.0, 0.0))
    return system_obj, system


def build(out, key):
    write_assets(out)
    target = f"{key}/GalaxyTarget"
    controls = f"{key}/Canvas/Controls"
    system, system_path = bodies(key)
    shuttle = obj("Shuttle", [renderer(A + "meshes/shuttle.json", A + "materials/shuttle.json"), animator(A + "animations/shuttle.json"),
                              comp("RotateTowards", target=ref(f"{system_path}/EarthOrbit/MoonOrbit/Moon"), speed=0.5)],
                  position=SHUTTLE_POSITION, scale=0.3)
    panel = tracked_panel("GalaxyTarget", "SolarSystemPanel", controls, [system, shuttle],
                          extra=[comp("AudioSource", clip=asset(A + "narration/welcome.wav")),
                                 comp("PlayAudioOnTracked", audioSource=ref(target, "AudioSource"))])
    sky = obj("SkyRoot", [comp("RotateSkybox", rotationSpeed=1.0, rotationMovement=[0.0, 1.5, 0.0], isRotateTouch=True,
                               skyboxes=[asset(f"{A}materials/sky_{n}.json") for n in ("milky_way", "nebula", "deep_space")],
                               skyboxMaterial=asset(A + "materials/sky_start.json"),
                               buttonImage=ref(f"{controls}/ToggleButton", "Image"), galaxyIcon=asset(A + "ui/galaxy.png"),
                               arViewIcon=asset(A + "ui/ar.png"), buttonText=ref(f"{controls}/ToggleButton/Label", "Text"), isARView=True)])
    picker = obj("Picker", [comp("SolarSystemRaycaster", textHit=ref(f"{key}/Canvas/PlanetName", "Text"))])
    launch_button = button("LaunchButton", [bind(f"{controls}/LaunchButton", "LaunchSequence", "PlayAudioSequece")], "Launch", (480, -200),
                           extra=[narrow(position=(-20, 215), anchor=(1, 0), pivot=(1, 0.5)),
                                  comp("AudioSource", clip=asset(A + "narration/launch.wav")),
                                  comp("LaunchSequence", lauchAnim=ref(f"{target}/Shuttle", "Animator"))])
    toggle = obj("ToggleButton", [comp("RectTransform", anchoredPosition=[480, 215], sizeDelta=[96, 96]), comp("Image"),
                                  narrow(position=(-20, -175), size=(96, 96), anchor=(1, 1), pivot=(1, 1)),
                                  comp("Button", onClick=[bind(f"{key}/SkyRoot", "RotateSkybox", "ClickButtonARGalaxy")])],
                 [text("Label", "Space", position=(0, -60), size=(120, 30), font=20)])
    canvas = obj("Canvas", [comp("Canvas", renderMode="ScreenSpaceOverlay"), scaler()], [
        # Under the AR scene's top bar.
        text("PlanetName", "", position=(0, 240), size=(500, 60), font=34),
        obj("Crosshair", [comp("RectTransform", sizeDelta=[24, 24]), comp("Image", sprite=asset(A + "ui/button.png"), **SLICED, color=[1, 1, 1, 0.6])]),
        obj("Controls", [comp("RectTransform", sizeDelta=[1280, 720]), comp("View", duration=0.25), narrow(**NARROW_FULL)],
            [toggle, launch_button], active=False),
    ])
    root = obj(key, children=[panel, sky, picker, canvas])
    out.write_json(f"objects/{key}.json", {"object": root})
