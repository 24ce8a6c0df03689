"""zv_demo: a short tour of the scene helpers over the demo panel: shapes that take turns by
themselves, pages stepped with buttons, a fading cube, a tip that opens and closes, an object
switched on and off and a model put back where it started."""

from gen_common import gestures, tracked_panel, write_ui
from gen_lib import NARROW_FULL, SLICED, narrow, narrow_menu_slot, scaler, asset, bind, button, comp, material, obj, ref, renderer, text, view

A = "assets/"

PAGES = [
    ("Welcome", "This tour shows the helpers that lessons are built from."),
    ("Sequences", "The shapes take turns by themselves, one every second."),
    ("Fading", "Press Fade to fade the glass cube out and in again."),
    ("Tips", "Press Tip to open a tip, and again to close it."),
]


def build(out, key):
    write_ui(out)
    for name, rgb in (("red", (0.9, 0.2, 0.2)), ("green", (0.2, 0.8, 0.3)), ("blue", (0.2, 0.4, 0.9)), ("glass", (0.6, 0.85, 1.0))):
        alpha = 0.8 if name == "glass" else 1.0
        out.write_json(f"assets/materials/{name}.json", material((*rgb, alpha), shader="Standard" if name != "glass" else "Transparent"))
    out.write_json("sounds.json", {
        "synthesiser": "festival", "rate": 16000,
        "speech": [{"file": "narration/welcome.wav", "text": "Welcome to the Zarvik demo. Press next to turn the page."},
                   {"file": "narration/page.wav", "text": "Next page."}],
        "tones": [{"file": "sounds/tick.wav", "gain": -12, "notes": [{"wave": "sine", "frequency": 1500, "seconds": 0.04}]}],
    })

    target = f"{key}/DemoTarget"
    tour = f"{key}/Canvas/Tour"
    shapes = obj("Shapes", [comp("AudioSource", clip=asset(A + "sounds/tick.wav")), comp("EnableDisableObjects", activeOnCreate=True, autoplay=True, autoplaySequence="EnableNext",
                                 targetObject=[ref(f"{target}/Shapes/{n}") for n in ("Cube", "Sphere", "Cylinder")])], [
        obj("Cube", [renderer("cube", A + "materials/red.json")], position=(-0.06, 0.05, 0), scale=0.04),
        obj("Sphere", [renderer("sphere", A + "materials/green.json")], position=(0, 0.05, 0), scale=0.04, active=False),
        obj("Cylinder", [renderer("cylinder", A + "materials/blue.json")], position=(0.06, 0.05, 0), scale=(0.03, 0.02, 0.03), active=False),
    ])
    glass = obj("GlassCube", [renderer("cube", A + "materials/glass.json"), comp("LerpAlpha")], position=(0, 0.12, 0), scale=0.05)
    spinner = obj("Spinner", [renderer("cube", A + "materials/blue.json"),
                              comp("ResetModelObject", local=True, resetPosition=True, resetRotation=True, resetScale=True,
                                   objectEffector=ref(f"{target}/Spinner"), position=[0.1, 0.03, 0], rotation=[0, 0, 0, 1],
                                   scale=[0.03, 0.03, 0.03])] + gestures(),
                  position=(0.1, 0.03, 0), scale=0.03)
    panel = tracked_panel("DemoTarget", "DemoPanel", tour, [shapes, glass, spinner],
                          extra=[comp("AudioSource", clip=asset(A + "narration/welcome.wav")),
                                 comp("PlayAudioOnTracked", audioSource=ref(target, "AudioSource"))])
    pages = [view(f"Page{i}", [text("Title", title, position=(0, 30), size=(500, 40), font=28), text("Body", body, position=(0, -20), size=(560, 60), font=20)],
                  active=(i == 0), size=(600, 120)) for i, (title, body) in enumerate(PAGES)]
    page_refs = [ref(f"{tour}/Pages/Page{i}", "View") for i in range(len(PAGES))]
    logic = f"{key}/Logic"
    controls = [
        button("NextButton", [bind(f"{tour}/Pages", "EnableDisableViews", "EnableNextInArray"),
                              bind(logic, "SequenceManager", "InsertToProcessQueue", "next"),
                              bind(f"{key}/Logic", "AudioSource", "Play")], "Next", (200, -150)),
        button("PreviousButton", [bind(f"{tour}/Pages", "EnableDisableViews", "EnablePreviousInArray"),
                                  bind(logic, "SequenceManager", "InsertToProcessQueue", "previous")], "Previous", (-200, -150)),
        button("ShuffleButton", [bind(f"{target}/Shapes", "EnableDisableObjects", "RandomEnable"),
                                 bind(f"{target}/Shapes", "AudioSource", "Play")], "Shuffle", (-420, 100)),
        button("AllShapesButton", [bind(f"{target}/Shapes", "EnableDisableObjects", "EnableAllObjectsInArray")], "All shapes", (-420, 40)),
        button("FadeButton", [bind(f"{target}/GlassCube", "LerpAlpha", "AlphaStatus")], "Fade", (-420, -20)),
        button("TipButton", [bind(f"{key}/Canvas/Tour/TipButton", "EnableDisableOnTap", "EnableDisableObject")], "Tip", (-420, -80),
               extra=[comp("EnableDisableOnTap", viewEnableDisable=ref(f"{key}/Canvas/Tip", "View"), isEnable=False)]),
        button("ToggleButton", [bind(f"{key}/Canvas/Tour/ToggleButton", "ToggleObject", "Toggle")], "Show or hide", (420, 100),
               extra=[comp("ToggleObject", go=ref(f"{target}/Spinner"))]),
        button("ResetButton", [bind(f"{target}/Spinner", "ResetModelObject", "ResetTransformOrigin")], "Put back", (420, 40)),
        button("FirstPageButton", [bind(f"{tour}/Pages", "EnableDisableViews", "DisableObjectExcept", object_argument=f"{tour}/Pages/Page0")],
               "First page", (420, -20)),
    ]
    # Upright the buttons stand in rows of three under the shapes: the page turners with First page
    # between them, then the shape buttons and the spinner's.
    upright_slots = ["PreviousButton", "FirstPageButton", "NextButton", "ShuffleButton", "AllShapesButton", "FadeButton", "TipButton",
                     "ToggleButton", "ResetButton"]
    for c in controls:
        c["components"].append(narrow_menu_slot(upright_slots.index(c["name"])))
    tour_view = view("Tour", [obj("Pages", [comp("RectTransform", sizeDelta=[600, 120]),
                                            comp("EnableDisableViews", activeOnCreate=True, targetView=page_refs),
                                            narrow(position=(0, -175), size=(600, 120), anchor=(0.5, 1), pivot=(0.5, 1))], pages)] + controls,
                     size=(1280, 720), extra=[narrow(**NARROW_FULL)])
    tip = view("Tip", [text("Text", "Lessons use these helpers for labels, pages and hints.", size=(500, 60), font=20)], active=False,
               position=(0, 200), size=(540, 80), extra=[comp("Image", sprite=asset(A + "ui/panel.png"), **SLICED), comp("TooltipOverlay"),
                                                         narrow(position=(0, -305), size=(540, 80), anchor=(0.5, 1), pivot=(0.5, 1))])
    canvas = obj("Canvas", [comp("Canvas", renderMode="ScreenSpaceOverlay"), scaler()], [tour_view, tip])
    logic_obj = obj("Logic", [comp("SequenceManager"), comp("AudioSource", clip=asset(A + "narration/page.wav")),
                              comp("PropertyHolder", state="B", valForAB=2, valForA=1, valForC=3, controllable=True)])
    root = obj(key, children=[panel, canvas, logic_obj])
    out.write_json(f"objects/{key}.json", {"object": root})
