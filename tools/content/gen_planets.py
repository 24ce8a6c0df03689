"""The surfaces of the sun, the planets and the moon, and the skies of the galaxy view, as
equirectangular pictures (longitude across, latitude down) drawn from noise: bands for the
gas giants, craters, ice caps, seas and clouds. The left and right edges meet without a seam."""

import math

import numpy as np

from gen_model import fractal_noise, png_rgba

W, H = 512, 256


def _lat(h=H):
    return np.linspace(-math.pi / 2, math.pi / 2, h)[:, None]  # top row is the north pole


def _mix(a, b, t):
    a, b = np.asarray(a, float), np.asarray(b, float)
    t = np.clip(t, 0, 1)[..., None]
    return a + (b - a) * t


def _rgba(rgb):
    return np.concatenate([rgb, np.full(rgb.shape[:2] + (1,), 255.0)], axis=2)


def bands(seed, colours, turbulence=0.15, count=14):
    lat = np.broadcast_to(_lat(), (H, W))
    n = fractal_noise(W, H, seed, base=8)
    t = np.sin(lat * count + n * turbulence * 20) * 0.5 + 0.5
    c0, c1, c2 = colours
    rgb = _mix(_mix(c0, c1, t * 2), c2, t * 2 - 1)
    return rgb * (0.9 + 0.2 * fractal_noise(W, H, seed + 5, base=16)[..., None])


def craters(seed, base, dark, count=90):
    rgb = _mix(dark, base, 0.6 + 0.4 * fractal_noise(W, H, seed, base=8))
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:H, 0:W]
    for _ in range(count):
        cx, cy, r = rng.random() * W, H * (0.15 + 0.7 * rng.random()), 2 + rng.random() ** 2 * 18
        lat = (cy / H - 0.5) * math.pi
        dx = np.minimum(np.abs(xx - cx), W - np.abs(xx - cx)) * math.cos(lat)  # round on the sphere, wrapping at the edges
        d = np.sqrt(dx ** 2 + (yy - cy) ** 2) / r
        rim = np.exp(-((d - 1.0) / 0.18) ** 2) * 0.25
        floor = (d < 1.0) * 0.22
        rgb = rgb * (1 - floor[..., None]) + rim[..., None] * 255
    return rgb


def ice_caps(rgb, extent, seed):
    lat = np.abs(np.broadcast_to(_lat(), (H, W)))
    edge = math.pi / 2 - extent + 0.08 * (fractal_noise(W, H, seed, base=12) - 0.5) * 4
    return _mix(rgb, (245, 248, 252), (lat - edge) / 0.04)


def clouds(rgb, seed, amount=0.45):
    n = fractal_noise(W, H, seed, base=6, octaves=5)
    lat = np.broadcast_to(_lat(), (H, W))
    swirl = np.clip((n - (1 - amount)) / 0.2, 0, 1) * (0.7 + 0.3 * np.cos(lat * 6))
    return _mix(rgb, (250, 250, 252), swirl * 0.85)


def earth():
    land = fractal_noise(W, H, 101, base=4, octaves=5)
    sea = _mix((12, 40, 110), (30, 80, 160), fractal_noise(W, H, 102, base=16))
    lat = np.abs(np.broadcast_to(_lat(), (H, W)))
    green = _mix((40, 110, 45), (150, 130, 80), np.clip((0.6 - lat) * 1.5, 0, 1) * fractal_noise(W, H, 103, base=8) * 1.6)
    rgb = _mix(sea, green, (land - 0.52) / 0.03)
    return clouds(ice_caps(rgb, 0.3, 104), 105, 0.42)


def mars():
    rgb = _mix((120, 45, 25), (205, 100, 55), fractal_noise(W, H, 201, base=6, octaves=5))
    rgb = rgb * 0.75 + craters(202, (205, 100, 55), (110, 40, 20), 40) * 0.25
    return ice_caps(rgb, 0.2, 203)


def venus():
    base = bands(301, ((200, 160, 90), (230, 200, 140), (245, 225, 180)), 0.5, 5)
    return clouds(base, 302, 0.6)


def sun():
    n = fractal_noise(W, H, 401, base=24, octaves=3)
    return _mix((255, 150, 30), (255, 235, 140), n)


def surfaces():
    out = {
        "sun": sun(),
        "mercury": craters(501, (170, 165, 160), (90, 85, 80)),
        "venus": venus(),
        "earth": earth(),
        "mars": mars(),
        "jupiter": bands(601, ((150, 100, 70), (215, 185, 150), (245, 235, 215)), 0.25, 18),
        "saturn": bands(701, ((190, 160, 110), (225, 205, 150), (240, 228, 190)), 0.1, 16),
        "uranus": bands(801, ((130, 200, 210), (160, 220, 225), (180, 230, 235)), 0.05, 6),
        "neptune": bands(901, ((40, 70, 170), (60, 100, 200), (90, 140, 225)), 0.2, 8),
        "moon": craters(1001, (185, 185, 180), (95, 95, 95), 120),
    }
    return {f"assets/textures/{k}.png": png_rgba(_rgba(v)) for k, v in out.items()}


def rings():
    """Saturn's rings seen across: U runs round the ring, V from the inner to the outer edge."""
    v = np.linspace(0, 1, 128)[:, None]
    ringlets = 0.6 + 0.4 * np.sin(v * 70) * np.sin(v * 23 + 1.0)
    gap = 1 - 0.85 * np.exp(-((v - 0.62) / 0.025) ** 2)  # the Cassini division
    shade = np.broadcast_to(ringlets * gap, (128, 16))
    rgb = _mix((120, 100, 70), (235, 215, 170), shade)
    alpha = np.broadcast_to((150 + 100 * gap) * (v > 0.02) * (v < 0.98), (128, 16))[..., None]
    return png_rgba(np.concatenate([rgb, alpha], axis=2))


def sky(seed, tint, band, width=2048, height=1024):
    """A starry sky: a glowing band of the galaxy with dust, and stars of every brightness
    (a star is a small soft dot, so the picture stays sharp drawn over the full screen)."""
    rng = np.random.default_rng(seed)
    lat = np.linspace(-1, 1, height)[:, None]
    lon = np.linspace(0, 2 * math.pi, width, endpoint=False)[None, :]
    centre = 0.25 * np.sin(lon + seed)
    glow = np.exp(-((lat - centre) / band) ** 2)
    dust = fractal_noise(width, height, seed, base=16, octaves=5)
    img = np.asarray(tint, float)[None, None, :] * (glow * (0.5 + dust))[..., None]
    img += 6  # the night is never quite black
    count = width * height // 180
    xs, ys = rng.integers(0, width, count), rng.integers(0, height, count)
    bright = rng.random(count) ** 3 * 230 + 25
    for dx, dy, w in ((0, 0, 1.0), (1, 0, 0.35), (-1, 0, 0.35), (0, 1, 0.35), (0, -1, 0.35)):
        np.add.at(img, ((ys + dy) % height, (xs + dx) % width), (bright * w)[:, None] * np.array([[0.95, 0.97, 1.0]]))
    return png_rgba(_rgba(np.clip(img, 0, 255)))
