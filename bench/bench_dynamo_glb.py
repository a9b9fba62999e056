"""Dynamo geometry to GLB on a large generated geometry file, against trimesh from decoded arrays.

The geometry file (written to a temporary folder, removed afterwards) holds 5M triangles by default,
spread over four geometry objects of one entry each, in four face colours (one of them see-through);
each entry also has line strips (some of count 0) and a point cloud. Each workload runs in a fresh
interpreter, which reports its best time over a few calls and its peak RSS.

Kit: ``convert_geometry_to_glb`` of the file's bytes (JSON parsing and base64 decoding included).
Anchor: the same trimesh calls on the same arrays, already decoded and loaded before the clock starts:
``vertex_to_face_color``, one ``Trimesh`` per colour group with its ``PBRMaterial`` and a
``TextureVisuals`` of zero uv, one ``Path3D`` of ``Line`` entities, one ``PointCloud``, then
``export_glb``. Both GLBs must be byte for byte the same. Target: the kit within 1.2x of the anchor.
Set QUENYX_BENCH_TRIANGLES (default 5000000) and QUENYX_BENCH_REPEAT (default 2) to change the run.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.join(os.path.dirname(HERE), "python")

OBJECTS = 4
PALETTE = np.array([(200, 30, 30, 255), (30, 200, 30, 255), (30, 30, 200, 255), (90, 90, 90, 128)], np.uint8)
STRIPS, STRIP_LENGTH, POINTS = 5000, 8, 50000


def make_entry(rng, triangles):
    """The decoded arrays of one geometry entry."""
    n = triangles * 3
    normals = rng.standard_normal((n, 3), dtype=np.float32)
    normals /= np.linalg.norm(normals, axis=1, keepdims=True)
    counts = np.full(STRIPS, STRIP_LENGTH, np.uint32)
    counts[::50] = 0
    lines = int(counts.sum())
    return {
        "TriangleVertices": rng.random((n, 3), dtype=np.float32) * 100,
        "TriangleNormals": normals,
        "TriangleVertexColors": np.repeat(PALETTE[rng.integers(0, len(PALETTE), triangles)], 3, axis=0),
        "LineStripVertices": rng.random((lines, 3), dtype=np.float32) * 100,
        "LineStripCounts": counts,
        "LineStripColors": PALETTE[rng.integers(0, len(PALETTE), lines)],
        "PointVertices": rng.random((POINTS, 3), dtype=np.float32) * 100,
        "PointVertexColors": PALETTE[rng.integers(0, len(PALETTE), POINTS)],
    }


def write_inputs(folder, triangles):
    """The geometry JSON for the kit and the same arrays as .npy files for the anchor."""
    rng = np.random.default_rng(25)
    path = os.path.join(folder, "geometry.json")
    with open(path, "wb") as out:
        out.write(b"[")
        for o in range(OBJECTS):
            share = triangles // OBJECTS + (1 if o < triangles % OBJECTS else 0)
            arrays = make_entry(rng, share)
            out.write(b"," if o else b"")
            out.write(json.dumps({"Id": f"0000-{o:04d}-node"}).encode()[:-1] + b', "GeometryEntries": [{')
            for k, (name, array) in enumerate(arrays.items()):
                np.save(os.path.join(folder, f"{o}-{name}.npy"), array)
                out.write(b", " if k else b"")
                out.write(b'"' + name.encode() + b'": "' + base64.b64encode(array.astype(array.dtype.newbyteorder("<")).tobytes()) + b'"')
            out.write(b"}]}")
        out.write(b"]")
    return path


KIT = """
from quenyx.core import File
from quenyx.external.dynamo import convert_geometry_to_glb
with open(os.path.join(FOLDER, "geometry.json"), "rb") as f:
    source = File.from_data(f.read())

def work():
    return convert_geometry_to_glb(source).getvalue_binary()
"""

ANCHOR = """
import logging
import numpy as np
import trimesh
NAMES = ["TriangleVertices", "TriangleNormals", "TriangleVertexColors", "LineStripVertices", "LineStripCounts",
         "LineStripColors", "PointVertices", "PointVertexColors"]
entries = [{name: np.load(os.path.join(FOLDER, f"{o}-{name}.npy")) for name in NAMES} for o in range(OBJECTS)]
logger = logging.getLogger("trimesh")

def add_meshes(scene, v, normals, vertex_colors):
    triangles = len(v) // 3
    faces = np.arange(triangles * 3).reshape(triangles, 3)
    face_colors = trimesh.visual.color.vertex_to_face_color(vertex_colors, faces)
    distinct, inverse = np.unique(face_colors, axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    for g, color in enumerate(distinct):
        index = faces[np.nonzero(inverse == g)[0]].reshape(-1)
        n = len(index)
        material = trimesh.visual.material.PBRMaterial(alphaMode="BLEND" if color[3] < 255 else "OPAQUE",
                                                       doubleSided=True, baseColorFactor=[c / 255.0 for c in color.tolist()])
        visual = trimesh.visual.TextureVisuals(material=material)
        visual.uv = np.zeros((n, 2))
        scene.add_geometry(trimesh.Trimesh(vertices=v[index], faces=np.arange(n).reshape(n // 3, 3),
                                           vertex_normals=normals[index], visual=visual))

def add_path(scene, v, counts, strip_colors):
    entities, colors, start = [], [], 0
    for n in counts.tolist():
        if n == 0:
            continue
        entities.append(trimesh.path.entities.Line(points=list(range(start, start + n))))
        colors.append(tuple(strip_colors[start].tolist()))
        start += n
    scene.add_geometry(trimesh.path.Path3D(entities=entities, vertices=v, colors=colors))

def work():
    logger.disabled = True
    scene = trimesh.Scene()
    for e in entries:
        add_meshes(scene, e["TriangleVertices"], e["TriangleNormals"], e["TriangleVertexColors"])
        add_path(scene, e["LineStripVertices"], e["LineStripCounts"], e["LineStripColors"])
        scene.add_geometry(trimesh.points.PointCloud(vertices=e["PointVertices"], colors=e["PointVertexColors"]))
    glb = trimesh.exchange.gltf.export_glb(scene)
    logger.disabled = False
    return glb
"""

RUNNER = """
import gc, hashlib, os, resource, sys, time
FOLDER, OBJECTS, REPEAT = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
{body}
times = []
for _ in range(REPEAT):
    gc.collect()
    t0 = time.perf_counter()
    glb = work()
    times.append(time.perf_counter() - t0)
    digest = hashlib.sha256(glb).hexdigest()
    size = len(glb)
    del glb
print(min(times), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, size, digest)
"""


def run(body, folder, repeat):
    code = RUNNER.format(body=body)
    env = dict(os.environ, PYTHONPATH=PYTHON_DIR)
    out = subprocess.run([sys.executable, "-c", code, folder, str(OBJECTS), str(repeat)], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]), out[3]


def main():
    triangles = int(os.environ.get("QUENYX_BENCH_TRIANGLES", "5000000"))
    repeat = int(os.environ.get("QUENYX_BENCH_REPEAT", "2"))
    folder = tempfile.mkdtemp(prefix="quenyx-bench-")
    try:
        path = write_inputs(folder, triangles)
        lines = OBJECTS * STRIPS * STRIP_LENGTH * 49 // 50
        print(f"geometry JSON: {os.path.getsize(path) / 2**20:.0f} MB; {triangles:,} triangles in {len(PALETTE)} colours, "
              f"{lines:,} line vertices, {OBJECTS * POINTS:,} points in {OBJECTS} objects")
        kit = run(KIT, folder, repeat)
        anchor = run(ANCHOR, folder, repeat)
        if kit[3] != anchor[3]:
            raise SystemExit(f"the kit's GLB ({kit[2]} bytes) differs from the anchor's ({anchor[2]} bytes)")
        print(f"{'workload (best of ' + str(repeat) + ')':40} {'seconds':>8} {'peak RSS MB':>12}")
        print(f"{'kit convert_geometry_to_glb':40} {kit[0]:8.2f} {kit[1]:12.0f}")
        print(f"{'anchor trimesh from decoded arrays':40} {anchor[0]:8.2f} {anchor[1]:12.0f}")
        print(f"kit / anchor: {kit[0] / anchor[0]:.2f}x (target 1.2x); GLB {kit[2] / 2**20:.0f} MB, the same bytes")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
