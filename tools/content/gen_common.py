"""Pieces several products share: button and panel pictures, the tracked panel object."""

import math

from gen_lib import comp, obj, png


def rounded_rect(size, radius, fill):
    """A rounded square with smooth edges (each pixel's coverage from 4 x 4 samples), for
    nine-slice drawing."""
    def pixel(x, y):
        inside = 0
        for sy in range(4):
            for sx in range(4):
                px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                cx = min(max(px, radius), size - radius)
                cy = min(max(py, radius), size - radius)
                inside += (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius
        return fill[:3] + (round(fill[3] * inside / 16),)
    return png(size, size, pixel)


def write_ui(out):
    # Drawn at two pixels to a canvas unit with 40-pixel slice borders (gen_lib.SLICED).
    out.write_bytes("assets/ui/button.png", rounded_rect(96, 32, (255, 255, 255, 255)))
    out.write_bytes("assets/ui/panel.png", rounded_rect(96, 32, (20, 28, 40, 200)))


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


def gestures(min_scale=0.5, max_scale=3.0):
    """Drag to turn and pinch (or the mouse wheel) to scale a lesson model, within limits that are
    multiples of its loaded scale; the model's ResetModelObject puts it back."""
    return [comp("DragToTurn"), comp("PinchToScale", minScale=min_scale, maxScale=max_scale)]
