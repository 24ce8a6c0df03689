"""zv_traffic_light: a traffic light over its panel that takes the colour of the card held
against it (each card is a printed panel of its own), with a sound when a card arrives."""

from gen_common import tracked_panel, write_ui
from gen_lib import SLICED, narrow, scaler, asset, comp, material, obj, ref, renderer, text, view

A = "assets/"

# The light stands on its panel: a pole 0.2 m tall, the housing with its three lamps above it.
LAMPS = [("Red", (1.0, 0.1, 0.08), 0.365), ("Yellow", (1.0, 0.75, 0.05), 0.3), ("Green", (0.1, 0.9, 0.3), 0.235)]
# The lamps and the trigger volume face -Z, towards the viewer; a card held there is inside the volume.
VOLUME_CENTRE = (0.0, 0.3, -0.06)
VOLUME_SIZE = (0.16, 0.36, 0.12)


def write_assets(out):
    write_ui(out)
    for name, rgb, _ in LAMPS:
        # Switched off, a lamp is dark tinted glass; lit, its glow (the emission) outshines it.
        glass = tuple(0.06 + 0.16 * c for c in rgb)
        out.write_json(f"assets/materials/{name.lower()}_lamp.json", material((*glass, 1), emission=(*rgb, 1)))
        out.write_json(f"assets/materials/{name.lower()}_card.json", material((*rgb, 1)))
    out.write_json("assets/materials/housing.json", material((0.12, 0.12, 0.13, 1)))
    out.write_json("assets/materials/pole.json", material((0.45, 0.47, 0.5, 1)))
    out.write_json("sounds.json", {
        "synthesiser": "festival", "rate": 16000,
        "speech": [
            {"file": "sounds/green.wav", "text": "Green. Look left and right, then cross with care."},
            {"file": "sounds/stop.wav", "text": "Stop! Wait on the pavement."},
            {"file": "narration/welcome.wav", "text": "Hold a red, yellow or green card against the traffic light."},
        ],
        "tones": [{"file": "sounds/beep.wav", "gain": -8, "notes": [
            {"wave": "square", "frequency": 1200, "seconds": 0.06}, {"wave": "silence", "seconds": 0.06},
            {"wave": "square", "frequency": 1200, "seconds": 0.06}]}],
    })


def build(out, key):
    write_assets(out)
    target = f"{key}/TrafficLightTarget"
    light = f"{target}/TrafficLight"
    lamps = [obj(name, [renderer("sphere", f"{A}materials/{name.lower()}_lamp.json"),
                        comp("Light", type="Point", color=list(rgb), intensity=1.5, range=0.5)], position=(0.0, y, -0.026), scale=0.05)
             for name, rgb, y in LAMPS]
    # A visor over each lamp keeps the sun off its glass.
    visors = [obj(f"{name}Visor", [renderer("cube", A + "materials/housing.json")], position=(0.0, y + 0.032, -0.04), scale=(0.058, 0.004, 0.03))
              for name, _, y in LAMPS]
    traffic_light = obj("TrafficLight", [
        comp("TrafficLightStateManager", trafficLightState="Idle",
             redLightMaterial=asset(A + "materials/red_lamp.json"), yellowLightMaterial=asset(A + "materials/yellow_lamp.json"),
             greenLightMaterial=asset(A + "materials/green_lamp.json"),
             redLight=ref(f"{light}/Red", "Light"), yellowLight=ref(f"{light}/Yellow", "Light"), greenLight=ref(f"{light}/Green", "Light"))],
        # The cylinder is two units tall: the base and the pole stand on the panel, not through it.
        [obj("Base", [renderer("cylinder", A + "materials/pole.json")], position=(0, 0.01, 0.0), scale=(0.06, 0.01, 0.06)),
         obj("Pole", [renderer("cylinder", A + "materials/pole.json")], position=(0, 0.1, 0.0), scale=(0.018, 0.1, 0.018)),
         obj("Housing", [renderer("cube", A + "materials/housing.json")], position=(0, 0.3, 0), scale=(0.075, 0.2, 0.045))] + lamps + visors)
    cards = [f"{key}/{name}CardTarget/{name}Card" for name, _, _ in LAMPS]
    volume = obj("Volume", [
        comp("BoxCollider", isTrigger=True, size=list(VOLUME_SIZE)),
        comp("AudioSource"),
        comp("TrafficLightStateTrigger", stateM=ref(light, "TrafficLightStateManager"),
             card=[ref(c, "BoxCollider") for c in cards], audioS=ref(f"{target}/Volume", "AudioSource"),
             clip1=asset(A + "sounds/green.wav"), clip2=asset(A + "sounds/stop.wav"))], position=VOLUME_CENTRE)
    panel = tracked_panel("TrafficLightTarget", "TrafficLightPanel", f"{key}/Canvas/Hint", [traffic_light, volume],
                          extra=[comp("AudioSource", clip=asset(A + "narration/welcome.wav")),
                                 comp("PlayAudioOnTracked", audioSource=ref(target, "AudioSource"))])
    # A card is drawn and touches the volume only while its panel is found: it starts switched off,
    # and its handler switches it on and off with the tracking, hiding the hint while a card is
    # held and showing it again when the card goes.
    card_panels = []
    for i, (name, _, _) in enumerate(LAMPS):
        card = obj(f"{name}Card", [comp("Renderer", enabled=False, mesh="cube", sharedMaterials=[asset(f"{A}materials/{name.lower()}_card.json")]),
                                   comp("BoxCollider", enabled=False, size=[1, 1, 1])],
                   tag=f"trafficlight{name.lower()}", scale=(0.08, 0.08, 0.005))
        card_panels.append(obj(f"{name}CardTarget", [comp("Trackable", name=f"{name}Card"),
                                                     comp("ScanOverlay", overlayView=ref(f"{key}/Canvas/Hint", "View"), isTrafficLight=True)],
                               [card], position=(-0.3 + 0.3 * i, 0.0, 0.6)))
    # The hint sits just above the AR scene's recording bar, which covers the bottom 100 pixels of the screen.
    canvas = obj("Canvas", [comp("Canvas", renderMode="ScreenSpaceOverlay"), scaler()], [
        view("Hint", [text("Text", "Hold a colour card against the traffic light", size=(600, 50), font=22)], active=False,
             position=(0, -205), size=(640, 60), extra=[comp("Image", sprite=asset(A + "ui/panel.png"), **SLICED),
                                                        narrow(position=(0, 145), size=(640, 60), anchor=(0.5, 0))]),
    ])
    root = obj(key, children=[panel] + card_panels + [canvas])
    out.write_json(f"objects/{key}.json", {"object": root})
