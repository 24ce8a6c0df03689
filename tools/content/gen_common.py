"""Pieces several products share: button and panel pictures, the tracked panel object."""

import math

from gen_lib import comp, obj, png


def rounded_rect(width, height, radius, fill, border=None):
    def pixel(x, y):
        cx = min(max(x, radius), width - 1 - radius)
        cy = min(max(y, radius), height - 1 - radius)
        d = math.hypot(x - cx, y - cy)
        if d > radius:
            return (0, 0, 0, 0)
        if border and d > radius - 2:
            return border
        return fill
    return png(width, height, pixel)


def write_ui(out):
    out.write_bytes("assets/ui/button.png", rounded_rect(64, 24, 8, (255, 255, 255, 255), (220, 230, 240, 255)))
    out.write_bytes("assets/ui/panel.png", rounded_rect(64, 64, 10, (20, 28, 40, 200)))


def icon(kind, size=32):
    """Small icons drawn from shapes: a tick, a cross, a lock."""
    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        if kind == "correct":
            on = (abs((v - 0.55) - (u - 0.2)) < 0.08 and 0.2 < u < 0.42) or (abs((v - 0.75) + (u - 0.42) * 1.4) < 0.08 and 0.4 < u < 0.82)
            return (40, 180, 80, 255) if on else (0, 0, 0, 0)
        if kind == "wrong":
            on = (abs(u - v) < 0.09 or abs(u + v - 1) < 0.09) and 0.18 < u < 0.82
            return (210, 50, 50, 255) if on else (0, 0, 0, 0)
        return (0, 0, 0, 0)
    return png(size, size, pixel)


def tracked_panel(name, target_name, menu_path, children, extra=(), position=None):
    """An image target: the tracker moves it, ARStabilise steadies the pose; its menu View shows while it is found."""
    return obj(name, [comp("Trackable", name=target_name),
                      comp("ARStabilise"),
                      comp("TrackedMenu", trackedView={"object": menu_path, "component": "View"}, hideOnTrackingLost=True)]
               + list(extra), children, position=position)
