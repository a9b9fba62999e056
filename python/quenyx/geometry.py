"""Geometry of the kit: geographic shapes, points, lines, shapes for 3D views."""

import math
import numbers
from math import isfinite as _isfinite

from .core import ISCLOSE_ATOL, ISCLOSE_RTOL, Color

__all__ = [
    "GeoPoint",
    "GeoPolyline",
    "GeoPolygon",
    "Point",
    "Vector",
    "TransformableObject",
    "Line",
    "Polyline",
    "Polygon",
    "Group",
    "Material",
    "CircularExtrusion",
]


def _real(name: str, value) -> float:
    if type(value) is float and math.isfinite(value):  # the common case, without the ABC check
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number, not {value!r}")
    return value


def _fraction(name: str, value) -> float:
    value = _real(name, value)
    if not 0 <= value <= 1:
        raise ValueError(f"{name} must lie between 0 and 1, not {value!r}")
    return value


def _instances(kind, items, what: str, keep_list: bool = False) -> list:
    if not (keep_list and type(items) is list):
        items = list(items)
    # Items of exactly this type are checked in C; isinstance decides when there are others.
    if not _core().all_of_type(items, kind):
        for item in items:
            if not isinstance(item, kind):
                raise TypeError(f"{what} must be {kind.__name__} objects, not {type(item).__name__}")
    return items


# ---------------------------------------------------------------------------
# Geographic shapes
# ---------------------------------------------------------------------------

class GeoPoint:
    """A point on the earth: latitude and longitude in degrees."""

    def __init__(self, lat: float, lon: float):
        # The numbers are kept as given (an integer stays an integer).
        if not -90 <= _real("lat", lat) <= 90:
            raise ValueError(f"Latitude must lie between -90 and 90 degrees, not {lat!r}")
        if not -180 <= _real("lon", lon) <= 180:
            raise ValueError(f"Longitude must lie between -180 and 180 degrees, not {lon!r}")
        self._lat = lat
        self._lon = lon

    @property
    def lat(self) -> float:
        return self._lat

    @property
    def lon(self) -> float:
        return self._lon

    def __eq__(self, other):
        if not isinstance(other, GeoPoint):
            return NotImplemented
        return (self._lat, self._lon) == (other._lat, other._lon)

    def __hash__(self):
        return hash((self._lat, self._lon))

    def __repr__(self):
        return f"GeoPoint(lat={self._lat!r}, lon={self._lon!r})"


class _GeoShape:
    _minimum_points = 0

    def __init__(self, *points: GeoPoint):
        points = _instances(GeoPoint, points, "The points of a geographic shape")
        if len(points) < self._minimum_points:
            raise ValueError(f"A {type(self).__name__} needs at least {self._minimum_points} points")
        self._points = points

    @property
    def points(self) -> list:
        return list(self._points)

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._points == other._points

    __hash__ = None

    def __repr__(self):
        return f"{type(self).__name__}({', '.join(map(repr, self._points))})"


class GeoPolyline(_GeoShape):
    """A line on the earth through at least two points."""

    _minimum_points = 2


class GeoPolygon(_GeoShape):
    """An area on the earth bounded by at least three points (not repeated at the end)."""

    _minimum_points = 3


# ---------------------------------------------------------------------------
# Points and vectors
# ---------------------------------------------------------------------------

class _XYZ:
    """Three numbers x, y, z; compared with objects of the same kind."""

    def __init__(self, x: float, y: float, z: float):
        self._xyz = (_real("x", x), _real("y", y), _real("z", z))

    @property
    def x(self) -> float:
        return self._xyz[0]

    @property
    def y(self) -> float:
        return self._xyz[1]

    @property
    def z(self) -> float:
        return self._xyz[2]

    def __eq__(self, other):
        if not isinstance(other, _XYZ) or isinstance(other, Point) != isinstance(self, Point):
            return NotImplemented
        return self._xyz == other._xyz

    def __hash__(self):
        return hash(self._xyz)

    def __repr__(self):
        return "{}(x={!r}, y={!r}, z={!r})".format(type(self).__name__, *self._xyz)


class Point(_XYZ):
    """A point in space; ``z`` is 0 when left out."""

    def __init__(self, x: float, y: float, z: float = 0):
        # Three floats are finite when their sum is (any inf or nan makes it so): the common case,
        # checked at once; anything else takes the checks one by one.
        if type(x) is float and type(y) is float and type(z) is float and _isfinite(x + y + z):
            self._xyz = (x, y, z)
        else:
            super().__init__(x, y, z)


class Vector(_XYZ):
    """A direction and size in space."""

    @property
    def magnitude(self) -> float:
        return math.hypot(*self._xyz)

    def cross(self, other: "Vector") -> "Vector":
        if not isinstance(other, Vector):
            raise TypeError(f"Can only take the cross product with a Vector, not {type(other).__name__}")
        ax, ay, az = self._xyz
        bx, by, bz = other._xyz
        return Vector(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx)

    def normalize(self) -> "Vector":
        """The vector of length 1 in the same direction."""
        magnitude = self.magnitude
        if magnitude == 0:
            raise ValueError("A zero vector has no direction")
        return Vector(*(value / magnitude for value in self._xyz))

    def __add__(self, other):
        if not isinstance(other, Vector):
            return NotImplemented
        return Vector(*(a + b for a, b in zip(self._xyz, other._xyz)))

    def __mul__(self, factor):
        if isinstance(factor, bool) or not isinstance(factor, numbers.Real):
            return NotImplemented
        return Vector(*(value * factor for value in self._xyz))

    __rmul__ = __mul__


# ---------------------------------------------------------------------------
# Objects of 3D views
# ---------------------------------------------------------------------------

class Material:
    """How an object of a 3D view looks."""

    def __init__(self, name: str, color: Color = None, *, opacity: float = 1.0,
                 roughness: float = 1.0, metalness: float = 0.5):
        if color is None:
            color = Color(221, 221, 221)
        elif not isinstance(color, Color):
            raise TypeError(f"color must be a Color, not {type(color).__name__}")
        self.name = name
        self.color = color
        self.opacity = _fraction("opacity", opacity)
        self.roughness = _fraction("roughness", roughness)
        self.metalness = _fraction("metalness", metalness)

    def __repr__(self):
        return (f"Material(name={self.name!r}, color={self.color!r}, opacity={self.opacity!r}, "
                f"roughness={self.roughness!r}, metalness={self.metalness!r})")


class TransformableObject:
    """The common type of the objects that can be placed in a 3D view."""

    def __init__(self, material: Material = None):
        self.material = material

    @property
    def material(self):
        return self._material

    @material.setter
    def material(self, material):
        if material is not None and not isinstance(material, Material):
            raise TypeError(f"material must be a Material, not {type(material).__name__}")
        self._material = material


class Line(TransformableObject):
    """A straight line from ``start`` to ``end``."""

    def __init__(self, start: Point, end: Point):
        super().__init__()
        _instances(Point, (start, end), "The ends of a line")
        self.start = start
        self.end = end

    @property
    def start_point(self) -> Point:
        return self.start

    @property
    def end_point(self) -> Point:
        return self.end

    @property
    def length(self) -> float:
        return math.dist(self.start._xyz, self.end._xyz)

    def __repr__(self):
        return f"Line({self.start!r}, {self.end!r})"


class Polyline(TransformableObject):
    """A line through a list of points, in order.

    ``points`` is the list given (other iterables are copied into a new list); appending to it
    extends the polyline.
    """

    def __init__(self, points: list):
        super().__init__()
        self.points = _instances(Point, points, "The points of a polyline", keep_list=True)

    @property
    def start_point(self) -> Point:
        return self.points[0]

    @property
    def end_point(self) -> Point:
        return self.points[-1]

    def serialize(self) -> list:
        """A JSON-ready list of {"x", "y", "z"} objects."""
        return [{"x": point.x, "y": point.y, "z": point.z} for point in self.points]

    @staticmethod
    def _deserialize(data: list) -> "Polyline":
        return Polyline([Point(item["x"], item["y"], item["z"]) for item in data])

    def __eq__(self, other):
        if not isinstance(other, Polyline):
            return NotImplemented
        return self.points == other.points

    __hash__ = None

    def __repr__(self):
        return f"Polyline({self.points!r})"

    # Geometry in the x-y plane, computed by the compiled core (quenyx._polyline). Points
    # coincide within 1e-9 times the size of the coordinates; results are new polylines.

    def is_monotonic_ascending_x(self, strict: bool = True) -> bool:
        """True when x increases from point to point; ``strict=False`` allows vertical stretches."""
        return _core().is_monotonic_ascending_x(self, bool(strict))

    @classmethod
    def get_lowest_or_highest_profile_x(cls, profile_1: "Polyline", profile_2: "Polyline",
                                        lowest: bool = True) -> "Polyline":
        """The profile over the x range both cover that follows the lower (or higher) of the two,
        with a vertex at every vertex of either and at every crossing."""
        return _core().envelope(profile_1, profile_2, bool(lowest))

    def intersections_with_x_location(self, x: float) -> list:
        """The points where the vertical line at ``x`` meets the polyline, in its order."""
        return _core().at_x(self, _real("x", x))

    def intersections_with_polyline(self, other: "Polyline") -> list:
        """The points where the two meet, ordered along this polyline."""
        return _core().intersections(self, other)

    def point_is_on_polyline(self, point: Point) -> bool:
        return _core().on_path(self, point)

    def get_polyline_between(self, start_point: Point, end_point: Point, inclusive: bool = False) -> "Polyline":
        """The stretch between two points on the polyline; ``inclusive`` adds the two points."""
        return _core().between(self, start_point, end_point, bool(inclusive))

    def split(self, point: Point) -> tuple:
        """The parts before and after a point on the polyline."""
        return _core().split(self, point)

    @staticmethod
    def _concatenate(polyline_1: "Polyline", polyline_2: "Polyline") -> "Polyline":
        return _core().concatenate(polyline_1, polyline_2)

    def combine_with(self, other: "Polyline") -> "Polyline":
        """This polyline joined with ``other``; neither is changed."""
        return _core().combine(self, other)

    def get_reversed_polyline(self) -> "Polyline":
        return Polyline(self.points[::-1])

    def is_equal_to(self, other: "Polyline") -> bool:
        """True when both describe the same line, whatever collinear points they hold."""
        return _core().equal(self, other)

    def find_overlaps(self, other: "Polyline") -> list:
        """The stretches of positive length both share, each in this polyline's direction."""
        return _core().overlaps(self, other)


def _core():
    from . import _polyline

    return _polyline


class Polygon(TransformableObject):
    """A closed shape in the x-y plane through its corner points.

    A closing point equal to the first is dropped; the points must enclose
    an area.
    """

    def __init__(self, points: list, *, material: Material = None):
        super().__init__(material)
        points = _instances(Point, points, "The points of a polygon")
        if len(points) > 1 and points[0] == points[-1]:
            points = points[:-1]
        if len(points) < 3 or self._encloses_no_area(points):
            raise ValueError("The points of a polygon must enclose an area")
        self._points = points

    @property
    def points(self) -> list:
        return list(self._points)

    @classmethod
    def _encloses_no_area(cls, points) -> bool:
        # Rounding leaves a tiny area for points on one line: compare with
        # the size of the points' bounding box.
        extent = max(max(p.x for p in points) - min(p.x for p in points),
                     max(p.y for p in points) - min(p.y for p in points))
        return abs(cls._signed_area(points)) <= max(ISCLOSE_ATOL, ISCLOSE_RTOL * extent * extent)

    @staticmethod
    def _signed_area(points) -> float:
        return sum(p.x * q.y - q.x * p.y for p, q in zip(points, points[1:] + points[:1])) / 2

    @property
    def centroid(self) -> tuple:
        """The (x, y) of the centre of the enclosed area."""
        points = self._points
        area = self._signed_area(points)
        cx = cy = 0.0
        for p, q in zip(points, points[1:] + points[:1]):
            cross = p.x * q.y - q.x * p.y
            cx += (p.x + q.x) * cross
            cy += (p.y + q.y) * cross
        return cx / (6 * area), cy / (6 * area)

    def __repr__(self):
        return f"Polygon({self._points!r})"


class CircularExtrusion(TransformableObject):
    """A cylinder of ``diameter`` along ``line``."""

    def __init__(self, diameter: float, line: Line, *, material: Material = None):
        super().__init__(material)
        diameter = _real("diameter", diameter)
        if diameter <= 0:
            raise ValueError(f"diameter must be positive, not {diameter!r}")
        if not isinstance(line, Line):
            raise TypeError(f"line must be a Line, not {type(line).__name__}")
        self.diameter = diameter
        self.line = line

    def __repr__(self):
        return f"CircularExtrusion({self.diameter!r}, {self.line!r})"


class Group(TransformableObject):
    """A set of objects that is placed as one."""

    def __init__(self, objects: list):
        super().__init__()
        self._objects = _instances(TransformableObject, objects, "The objects of a group")

    @property
    def objects(self) -> list:
        return list(self._objects)

    def __repr__(self):
        return f"Group({self._objects!r})"


# ---------------------------------------------------------------------------
# glTF export of 3D view objects
# ---------------------------------------------------------------------------

class _GLTF:
    """Turns objects of 3D views into one binary glTF (GLB) file."""

    @staticmethod
    def _empty_glb() -> bytes:
        import json
        import struct

        document = json.dumps({"asset": {"version": "2.0"}}, separators=(",", ":")).encode()
        document += b" " * (-len(document) % 4)
        chunk = struct.pack("<II", len(document), 0x4E4F534A) + document
        return struct.pack("<4sII", b"glTF", 2, 12 + len(chunk)) + chunk

    @classmethod
    def _meshes(cls, obj, material=None):
        import numpy as np
        import trimesh

        material = obj.material or material
        if isinstance(obj, Group):
            for child in obj.objects:
                yield from cls._meshes(child, material)
            return
        if isinstance(obj, (Line, Polyline)):
            points = [obj.start, obj.end] if isinstance(obj, Line) else obj.points
            if len(points) < 2:
                return
            yield trimesh.load_path(np.array([p._xyz for p in points], dtype=float))
            return
        if isinstance(obj, Polygon):
            points = obj.points
            faces = [[0, i, i + 1] for i in range(1, len(points) - 1)]
            mesh = trimesh.Trimesh(vertices=[p._xyz for p in points], faces=faces, process=False)
        elif isinstance(obj, CircularExtrusion):
            mesh = trimesh.creation.cylinder(radius=obj.diameter / 2,
                                             segment=[obj.line.start._xyz, obj.line.end._xyz])
        else:
            raise TypeError(f"Cannot convert {type(obj).__name__} to glTF")
        if material is not None:
            r, g, b = material.color.rgb
            mesh.visual = trimesh.visual.TextureVisuals(material=trimesh.visual.material.PBRMaterial(
                name=material.name, baseColorFactor=[r, g, b, round(material.opacity * 255)],
                metallicFactor=material.metalness, roughnessFactor=material.roughness))
        yield mesh

    @classmethod
    def to_gltf(cls, *objects) -> "File":
        """One GLB file holding every object, in order."""
        import trimesh

        from .core import File

        scene = trimesh.Scene()
        for obj in objects:
            if not isinstance(obj, TransformableObject):
                raise TypeError(f"Cannot convert {type(obj).__name__} to glTF")
            for mesh in cls._meshes(obj):
                scene.add_geometry(mesh)
        data = scene.export(file_type="glb") if scene.geometry else cls._empty_glb()
        return File.from_data(data)
