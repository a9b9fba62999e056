"""A second `quenyx.geometry`, made only from the members the kit may use of the platform's module.

Its internals differ from the stand-in's on purpose: slotted points and vectors with other attribute
names, a polyline that keeps the list it is given, and none of the stand-in's helpers. The tests run
against it with QUENYX_TEST_GEOMETRY=alt (tests/conftest.py), so that the kit is held to the
contract rather than to one implementation of it. The polyline operations run on the kit's
compiled polyline core, which reads points only through `x`, `y` and `z`.
"""

import math
import numbers
import operator

from quenyx.core import ISCLOSE_ATOL, ISCLOSE_RTOL, Color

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


def _number(name, value):
    if type(value) is float and math.isfinite(value):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value):
        raise TypeError(f"{name}: a finite number is needed, got {value!r}")
    return float(value)


class GeoPoint:
    __slots__ = ("_latitude", "_longitude")

    def __init__(self, lat, lon):
        if not -90 <= _number("lat", lat) <= 90 or not -180 <= _number("lon", lon) <= 180:
            raise ValueError(f"no place on earth: ({lat!r}, {lon!r})")
        self._latitude = lat
        self._longitude = lon

    lat = property(lambda self: self._latitude)
    lon = property(lambda self: self._longitude)

    def __eq__(self, other):
        if type(other) is not GeoPoint:
            return NotImplemented
        return self._latitude == other._latitude and self._longitude == other._longitude

    def __hash__(self):
        return hash((GeoPoint, self._latitude, self._longitude))

    def __repr__(self):
        return f"GeoPoint({self._latitude!r}, {self._longitude!r})"


class _GeoPath:
    __slots__ = ("_points",)  # the name the kit's form encoders read
    _least = 0

    def __init__(self, *points):
        if any(not isinstance(point, GeoPoint) for point in points):
            raise TypeError("geographic shapes are made of GeoPoint objects")
        if len(points) < self._least:
            raise ValueError(f"{type(self).__name__} needs {self._least} points or more")
        self._points = tuple(points)

    points = property(lambda self: list(self._points))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._points == other._points

    __hash__ = None


class GeoPolyline(_GeoPath):
    __slots__ = ()
    _least = 2


class GeoPolygon(_GeoPath):
    __slots__ = ()
    _least = 3


class Point:
    __slots__ = ("_px", "_py", "_pz")

    def __init__(self, x, y, z=0):
        self._px = _number("x", x)
        self._py = _number("y", y)
        self._pz = _number("z", z)

    x = property(operator.attrgetter("_px"))
    y = property(operator.attrgetter("_py"))
    z = property(operator.attrgetter("_pz"))

    def __eq__(self, other):
        if not isinstance(other, Point):
            return NotImplemented
        return self._px == other._px and self._py == other._py and self._pz == other._pz

    def __hash__(self):
        return hash((Point, self._px, self._py, self._pz))

    def __repr__(self):
        return f"Point({self._px!r}, {self._py!r}, {self._pz!r})"


class Vector:
    __slots__ = ("_vx", "_vy", "_vz")

    def __init__(self, x, y, z=0):
        self._vx = _number("x", x)
        self._vy = _number("y", y)
        self._vz = _number("z", z)

    x = property(lambda self: self._vx)
    y = property(lambda self: self._vy)
    z = property(lambda self: self._vz)

    def cross(self, other):
        return Vector(self._vy * other._vz - self._vz * other._vy, self._vz * other._vx - self._vx * other._vz,
                      self._vx * other._vy - self._vy * other._vx)

    def normalize(self):
        size = math.sqrt(self._vx ** 2 + self._vy ** 2 + self._vz ** 2)
        if not size:
            raise ValueError("a zero vector cannot be normalized")
        return Vector(self._vx / size, self._vy / size, self._vz / size)

    def __add__(self, other):
        if not isinstance(other, Vector):
            return NotImplemented
        return Vector(self._vx + other._vx, self._vy + other._vy, self._vz + other._vz)

    def __mul__(self, factor):
        if isinstance(factor, bool) or not isinstance(factor, numbers.Real):
            return NotImplemented
        return Vector(self._vx * factor, self._vy * factor, self._vz * factor)

    __rmul__ = __mul__

    def __eq__(self, other):
        if not isinstance(other, Vector):
            return NotImplemented
        return (self._vx, self._vy, self._vz) == (other._vx, other._vy, other._vz)

    def __hash__(self):
        return hash((Vector, self._vx, self._vy, self._vz))

    def __repr__(self):
        return f"Vector({self._vx!r}, {self._vy!r}, {self._vz!r})"


class Material:
    __slots__ = ("name", "color", "opacity", "roughness", "metalness")

    def __init__(self, name, color=None, *, opacity=1.0, roughness=1.0, metalness=0.5):
        self.name = name
        self.color = Color(200, 200, 200) if color is None else color
        self.opacity, self.roughness, self.metalness = opacity, roughness, metalness


class TransformableObject:
    __slots__ = ("_look",)

    def __init__(self, material=None):
        self._look = material

    @property
    def material(self):
        return self._look

    @material.setter
    def material(self, material):
        if material is not None and not isinstance(material, Material):
            raise TypeError("material: a Material is needed")
        self._look = material


class Line(TransformableObject):
    __slots__ = ("_ends",)

    def __init__(self, start, end):
        super().__init__()
        if not isinstance(start, Point) or not isinstance(end, Point):
            raise TypeError("a line runs between two Point objects")
        self._ends = (start, end)

    start_point = property(lambda self: self._ends[0])
    end_point = property(lambda self: self._ends[1])


def _core():
    from quenyx import _polyline

    return _polyline


class Polyline(TransformableObject):
    __slots__ = ("_vertices",)

    def __init__(self, points):
        super().__init__()
        if not isinstance(points, list):
            points = list(points)
        if not all(map(Point.__instancecheck__, points)):
            raise TypeError("a polyline runs through Point objects")
        self._vertices = points  # kept as given: `points` is this list

    points = property(lambda self: self._vertices)
    start_point = property(lambda self: self._vertices[0])
    end_point = property(lambda self: self._vertices[-1])

    def serialize(self):
        return [[point.x, point.y, point.z] for point in self._vertices]

    @classmethod
    def _deserialize(cls, data):
        return cls([Point(x, y, z) for x, y, z in data])

    def get_reversed_polyline(self):
        return Polyline(self._vertices[::-1])

    def is_monotonic_ascending_x(self, strict=True):
        return _core().is_monotonic_ascending_x(self, bool(strict))

    @classmethod
    def get_lowest_or_highest_profile_x(cls, profile_1, profile_2, lowest=True):
        return _core().envelope(profile_1, profile_2, bool(lowest))

    def intersections_with_x_location(self, x):
        return _core().at_x(self, _number("x", x))

    def intersections_with_polyline(self, other):
        return _core().intersections(self, other)

    def point_is_on_polyline(self, point):
        return _core().on_path(self, point)

    def get_polyline_between(self, start_point, end_point, inclusive=False):
        return _core().between(self, start_point, end_point, bool(inclusive))

    def split(self, point):
        return _core().split(self, point)

    @staticmethod
    def _concatenate(polyline_1, polyline_2):
        return _core().concatenate(polyline_1, polyline_2)

    def combine_with(self, other):
        return _core().combine(self, other)

    def is_equal_to(self, other):
        return _core().equal(self, other)

    def find_overlaps(self, other):
        return _core().overlaps(self, other)


class Polygon(TransformableObject):
    __slots__ = ("_corners",)

    def __init__(self, points, *, material=None):
        super().__init__(material)
        corners = list(points)
        if any(not isinstance(point, Point) for point in corners):
            raise TypeError("a polygon has Point objects as corners")
        if len(corners) > 1 and corners[0] == corners[-1]:
            corners.pop()
        xs, ys = [p.x for p in corners], [p.y for p in corners]
        span = max(max(xs) - min(xs), max(ys) - min(ys)) if corners else 0.0
        if len(corners) < 3 or abs(self._twice_area(corners)) <= 2 * max(ISCLOSE_ATOL, ISCLOSE_RTOL * span * span):
            raise ValueError("the corners enclose no area")
        self._corners = tuple(corners)

    @staticmethod
    def _twice_area(corners):
        return math.fsum(p.x * q.y - q.x * p.y for p, q in zip(corners, corners[1:] + corners[:1]))

    points = property(lambda self: list(self._corners))

    @property
    def centroid(self):
        corners = list(self._corners)
        twice = self._twice_area(corners)
        cx = math.fsum((p.x + q.x) * (p.x * q.y - q.x * p.y) for p, q in zip(corners, corners[1:] + corners[:1]))
        cy = math.fsum((p.y + q.y) * (p.x * q.y - q.x * p.y) for p, q in zip(corners, corners[1:] + corners[:1]))
        return cx / (3 * twice), cy / (3 * twice)


class CircularExtrusion(TransformableObject):
    __slots__ = ("diameter", "line")

    def __init__(self, diameter, line, *, material=None):
        super().__init__(material)
        if _number("diameter", diameter) <= 0 or not isinstance(line, Line):
            raise ValueError("an extrusion needs a positive diameter and a Line")
        self.diameter = diameter
        self.line = line


class Group(TransformableObject):
    __slots__ = ("_members",)

    def __init__(self, objects):
        super().__init__()
        members = list(objects)
        if any(not isinstance(obj, TransformableObject) for obj in members):
            raise TypeError("a group holds TransformableObject objects")
        self._members = members

    objects = property(lambda self: list(self._members))


class _GLTF:
    """The objects as one binary glTF file (trimesh scene export)."""

    @classmethod
    def _meshes(cls, obj, inherited):
        import trimesh

        material = obj.material or inherited
        if isinstance(obj, Group):
            for member in obj.objects:
                yield from cls._meshes(member, material)
            return
        if isinstance(obj, (Line, Polyline)):
            ends = [obj.start_point, obj.end_point] if isinstance(obj, Line) else obj.points
            if len(ends) > 1:
                yield trimesh.load_path([[p.x, p.y, p.z] for p in ends])
            return
        if isinstance(obj, Polygon):
            corners = obj.points
            mesh = trimesh.Trimesh(vertices=[[p.x, p.y, p.z] for p in corners],
                                   faces=[[0, i, i + 1] for i in range(1, len(corners) - 1)], process=False)
        elif isinstance(obj, CircularExtrusion):
            a, b = obj.line.start_point, obj.line.end_point
            mesh = trimesh.creation.cylinder(radius=obj.diameter / 2, segment=[[a.x, a.y, a.z], [b.x, b.y, b.z]])
        else:
            raise TypeError(f"no glTF form for {type(obj).__name__}")
        if material is not None:
            r, g, b = material.color.rgb
            mesh.visual = trimesh.visual.TextureVisuals(material=trimesh.visual.material.PBRMaterial(
                name=material.name, baseColorFactor=[r, g, b, round(material.opacity * 255)],
                metallicFactor=material.metalness, roughnessFactor=material.roughness))
        yield mesh

    @classmethod
    def to_gltf(cls, *objects):
        import trimesh

        from quenyx.core import File

        scene = trimesh.Scene()
        for obj in objects:
            if not isinstance(obj, TransformableObject):
                raise TypeError(f"no glTF form for {type(obj).__name__}")
            for mesh in cls._meshes(obj, None):
                scene.add_geometry(mesh)
        return File.from_data(scene.export(file_type="glb"))
