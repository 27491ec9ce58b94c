#!/usr/bin/env python3
"""Writes Gem.gltf beside this script: a flat-shaded octahedral gem, the
sample of a model made outside the art descriptions (glTF 2.0, one mesh, its
buffer embedded). Run it again after changing the shape."""
import base64
import json
import os
import struct

RADIUS, HALF_HEIGHT = 0.1, 0.14
ring = [(RADIUS, 0.0, 0.0), (0.0, 0.0, -RADIUS), (-RADIUS, 0.0, 0.0), (0.0, 0.0, RADIUS)]
top, bottom = (0.0, HALF_HEIGHT, 0.0), (0.0, -HALF_HEIGHT, 0.0)

positions, normals, uvs, indices = [], [], [], []


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def face(a, b, c):
    """One counter-clockwise triangle seen from outside, its own normal."""
    u, v = sub(b, a), sub(c, a)
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = sum(x * x for x in n) ** 0.5
    n = tuple(x / length for x in n)
    for p, uv in ((a, (0.5, 0.0)), (b, (0.0, 1.0)), (c, (1.0, 1.0))):
        indices.append(len(positions))
        positions.append(p)
        normals.append(n)
        uvs.append(uv)


for i in range(4):
    a, b = ring[i], ring[(i + 1) % 4]
    face(top, a, b)
    face(bottom, b, a)

blob = b"".join(struct.pack("<3f", *p) for p in positions)
blob += b"".join(struct.pack("<3f", *n) for n in normals)
blob += b"".join(struct.pack("<2f", *t) for t in uvs)
blob += b"".join(struct.pack("<H", i) for i in indices)
count = len(positions)
views = [(0, 12 * count), (12 * count, 12 * count), (24 * count, 8 * count), (32 * count, 2 * len(indices))]
gltf = {
    "asset": {"version": "2.0", "generator": "make_gem.py"},
    "scene": 0,
    "scenes": [{"nodes": [0]}],
    "nodes": [{"mesh": 0, "name": "Gem"}],
    "meshes": [{"name": "Gem", "primitives": [
        {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "mode": 4}]}],
    "buffers": [{"byteLength": len(blob),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode()}],
    "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n} for o, n in views],
    "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3",
         "min": [-RADIUS, -HALF_HEIGHT, -RADIUS], "max": [RADIUS, HALF_HEIGHT, RADIUS]},
        {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
        {"bufferView": 2, "componentType": 5126, "count": count, "type": "VEC2"},
        {"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
    ],
}
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "Gem.gltf"), "w") as out:
    json.dump(gltf, out, indent=1)
    out.write("\n")
