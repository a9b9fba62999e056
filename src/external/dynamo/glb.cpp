// convert_geometry_to_glb: Dynamo's geometry JSON (base64 arrays per node) as one trimesh scene
// exported to GLB. The arrays are decoded in C++ straight into the bytes behind numpy arrays.
#include "codec.h"
#include "dynamo.h"
#include "workers/program_workers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>
#include "qx_signatures.h"

namespace dynamo {
namespace {

using qx::Args;

// The bytes that the base64 text decodes to, as Python's lenient decoder gives them. The text is
// read in place and decoded piece by piece straight into the bytes object.
py::bytes decode(py::handle text) {
    // The text goes through `str()` first, and `s` has to outlive the loop below because `in`
    // points into the UTF-8 buffer that belongs to it.
    py::str s(text);
    Py_ssize_t size;
    const char* in = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
    if (!in) throw py::error_already_set();
    // Four characters give three bytes, and the extra 3 cover a last group that is cut short: 10
    // characters give 10 / 4 * 3 + 3 = 9.
    size_t capacity = size_t(size) / 4 * 3 + 3, used = 0;
    PyObject* raw = PyBytes_FromStringAndSize(nullptr, Py_ssize_t(capacity));
    if (!raw) throw py::error_already_set();
    bool complete, fits = true;
    {
        // No Python call may happen inside this block, so failures are only noted in `fits` and
        // `complete` and raised after the lock is back. Writing into `raw` is allowed here since
        // no other code holds it yet.
        py::gil_scoped_release unlocked;
        qx::Base64Decoder decoder;
        std::string piece;
        const size_t chunk = 1 << 16;
        char* out = PyBytes_AS_STRING(raw);
        // One decoder is fed all pieces in order, so a group of four characters may be split
        // between two pieces of 65536.
        for (size_t at = 0; at < size_t(size) && fits; at += chunk) {
            piece.clear();
            decoder.feed(in + at, std::min(chunk, size_t(size) - at), piece);
            // The check comes before the copy, so a piece that would pass the end of the buffer is
            // never written and the loop stops.
            fits = used + piece.size() <= capacity;
            if (fits) std::memcpy(out + used, piece.data(), piece.size());
            used += piece.size();
        }
        complete = decoder.complete();
    }
    if (!fits) {
        // `raw` is a bare reference until the end of the function, so each failure path has to
        // release it before throwing.
        Py_DECREF(raw);
        throw std::runtime_error("base64 decoding overran its buffer");
    }
    if (!complete) {
        Py_DECREF(raw);
        qx::raise(qx::lookup<"binascii">("Error"), "Incorrect padding");
    }
    // The capacity is an upper bound: "AAAA" fills 3 bytes of 6. The object is cut to the bytes
    // used before it is handed out.
    qx::shrink_new_bytes(raw, Py_ssize_t(used));
    return py::reinterpret_steal<py::bytes>(raw);
}

// A member of 4-byte little-endian values as a numpy array of `dtype`; a length that is not a
// multiple of 4 fails on its last group, as unpacking it value by value does.
py::object values(py::handle text, const char* dtype) {
    py::bytes data = decode(text);
    Py_ssize_t size = PyBytes_GET_SIZE(data.ptr());
    // Four characters of base64 without padding give 3 bytes and fail here, while 8 bytes pass as
    // two values.
    if (size % 4 != 0) qx::raise(PyExc_ValueError, "unpack requires a buffer of 4 bytes");
    // `frombuffer` copies nothing: the array is a read-only view that keeps the bytes object
    // alive. The "<" in `dtype` fixes the byte order whatever the machine.
    return qx::import<"numpy">().attr(QX_NAME("frombuffer"))(data, dtype);
}

// (n, 3) float vertices; one or two floats left at the end are dropped.
py::object vertices(py::handle text) {
    py::object floats = values(text, "<f4");
    Py_ssize_t n = py::len(floats) / 3;
    // `reshape` fails on a size that is not n * 3, hence the slice first: 8 floats give n = 2, the
    // slice keeps 6 and the result is (2, 3).
    return floats[py::slice(0, n * 3, 1)].attr(QX_NAME("reshape"))(n, 3);
}

// (n, 4) uint8 colours: red, green, blue, alpha.
py::object colors(py::handle text) {
    py::object words = values(text, "<u4");
    // `view` reinterprets the memory without converting numbers, so the lowest byte of a word
    // comes first: 0xFF0000FF becomes 255, 0, 0, 255, an opaque red.
    return words.attr(QX_NAME("view"))("uint8").attr(QX_NAME("reshape"))(py::len(words), 4);
}

// Only too few rows are an error. Surplus rows pass, and the callers leave them out by indexing or
// slicing.
void need(Py_ssize_t have, Py_ssize_t want, const char* what) {
    if (have < want)
        qx::raise(PyExc_IndexError,
                  std::string(what) + ": " + std::to_string(have) + " given for " + std::to_string(want) + " vertices");
}

// The member of trimesh at `path` (trimesh.visual.TextureVisuals: {visual, TextureVisuals}), read at each
// call.
py::object trimesh(std::initializer_list<py::handle> path) {
    py::object obj = qx::borrow(qx::import<"trimesh">());
    for (py::handle name : path) obj = obj.attr(name);
    return obj;
}

// Adds the triangles of one entry as one mesh per distinct face colour, since each mesh carries a
// single material with a single base colour. Vertices are not shared: every three in a row form a
// triangle.
void add_meshes(py::handle scene, py::handle entry) {
    py::object v = vertices(entry[QX_NAME("TriangleVertices")]);
    Py_ssize_t count = py::len(v);
    // Leaving before the other members are read means that an entry without triangle vertices
    // needs no normals or colours.
    if (count == 0) return;
    py::object normals = vertices(entry[QX_NAME("TriangleNormals")]);
    py::object vertex_colors = colors(entry[QX_NAME("TriangleVertexColors")]);
    // Whole triangles only: 7 vertices give 2 triangles, and normals and colours are then needed
    // for 6 vertices, not 7.
    Py_ssize_t triangles = count / 3;
    need(py::len(normals), triangles * 3, "TriangleNormals");
    need(py::len(vertex_colors), triangles * 3, "TriangleVertexColors");
    if (triangles == 0) return;
    py::object numpy = qx::borrow(qx::import<"numpy">());
    // For two triangles this is [[0, 1, 2], [3, 4, 5]].
    py::object faces = numpy.attr(QX_NAME("arange"))(triangles * 3).attr(QX_NAME("reshape"))(triangles, 3);
    // Gives one colour per triangle, the mean of the colours of its three corners.
    py::object face_colors =
        trimesh({QX_NAME("visual"), QX_NAME("color"), QX_NAME("vertex_to_face_color")})(vertex_colors, faces);
    py::dict unique_kwargs;
    unique_kwargs[QX_NAME("axis")] = 0;
    unique_kwargs[QX_NAME("return_inverse")] = true;
    // `distinct` holds the different colour rows in sorted order and `inverse` the row number for
    // each triangle. Triangles in red, blue, red give distinct = [blue, red] and inverse = [1, 0,
    // 1]. The inverse is flattened because its shape with `axis` set differs between numpy
    // releases.
    py::tuple groups = numpy.attr(QX_NAME("unique"))(face_colors, **unique_kwargs);
    py::object distinct = groups[0], inverse = py::object(groups[1]).attr(QX_NAME("reshape"))(-1);
    Py_ssize_t n_groups = py::len(distinct);
    for (Py_ssize_t g = 0; g < n_groups; ++g) {
        py::object color = distinct[py::int_(g)];
        // The rich comparison is called directly because it yields an array with one boolean per
        // triangle, where a plain C++ comparison would want a single truth value. `nonzero`
        // returns a tuple with one array per dimension, hence the [0].
        py::object members = numpy.attr(QX_NAME("nonzero"))(
            qx::steal(PyObject_RichCompare(inverse.ptr(), py::int_(g).ptr(), Py_EQ)))[py::int_(0)];
        // Vertex numbers of the group's triangles, three each: members [0, 2] give [0, 1, 2, 6, 7,
        // 8], so n is 6.
        py::object index = faces[members].attr(QX_NAME("reshape"))(-1);
        Py_ssize_t n = py::len(index);
        py::list factor;
        // Colour bytes become factors from 0 to 1: 255 gives 1.0 and 51 gives 0.2.
        for (int c = 0; c < 4; ++c) factor.append(py::float_(py::object(color[py::int_(c)]).cast<double>() / 255.0));
        // glTF ignores alpha in OPAQUE mode, so any alpha below 255, even 254, needs BLEND.
        bool transparent = py::object(color[py::int_(3)]).cast<int>() < 255;
        py::dict material_kwargs;
        material_kwargs[QX_NAME("alphaMode")] = transparent ? "BLEND" : "OPAQUE";
        material_kwargs[QX_NAME("doubleSided")] = true;
        material_kwargs[QX_NAME("baseColorFactor")] = factor;
        py::object material =
            trimesh({QX_NAME("visual"), QX_NAME("material"), QX_NAME("PBRMaterial")})(**material_kwargs);
        py::dict visual_kwargs;
        visual_kwargs[QX_NAME("material")] = material;
        py::object visual = trimesh({QX_NAME("visual"), QX_NAME("TextureVisuals")})(**visual_kwargs);
        // The material has no texture, so all vertices get the coordinate (0, 0) and the colour
        // comes from the base colour factor alone.
        visual.attr(QX_NAME("uv")) = numpy.attr(QX_NAME("zeros"))(py::make_tuple(n, 2));
        py::dict mesh_kwargs;
        // Picking by `index` renumbers the vertices from 0 to n - 1, which is why the faces are
        // counted afresh below. The normals must be picked with the same `index` to stay with
        // their vertices.
        mesh_kwargs[QX_NAME("vertices")] = v[index];
        mesh_kwargs[QX_NAME("faces")] = numpy.attr(QX_NAME("arange"))(n).attr(QX_NAME("reshape"))(n / 3, 3);
        mesh_kwargs[QX_NAME("vertex_normals")] = normals[index];
        mesh_kwargs[QX_NAME("visual")] = visual;
        scene.attr(QX_NAME("add_geometry"))(trimesh({QX_NAME("Trimesh")})(**mesh_kwargs));
    }
}

// Adds all line strips of one entry as a single path. The strips lie one after another in the
// vertex array, and `start` is the first vertex of the current one.
void add_path(py::handle scene, py::handle entry) {
    py::object v = vertices(entry[QX_NAME("LineStripVertices")]);
    Py_ssize_t count = py::len(v);
    if (count == 0) return;
    py::object strip_colors = colors(entry[QX_NAME("LineStripColors")]);
    py::object counts = values(entry[QX_NAME("LineStripCounts")], "<u4");
    py::list entities, path_colors;
    Py_ssize_t start = 0, n_colors = py::len(strip_colors);
    for (py::handle c : counts.attr(QX_NAME("tolist"))()) {
        Py_ssize_t n = c.cast<Py_ssize_t>();
        // An empty strip takes no vertex and no colour. Skipping it here keeps a zero count at the
        // very end from failing the colour check.
        if (n == 0) continue;
        // With 4 vertices and counts 2 and 3, the second strip starts at 2 and would end at 5, so
        // it fails; counts 2 and 2 fit exactly.
        if (start + n > count)
            qx::raise(PyExc_IndexError, "LineStripCounts: a strip of " + std::to_string(n) + " vertices from vertex " +
                                            std::to_string(start) + " passes the " + std::to_string(count) +
                                            " line vertices");
        // Only the colour of a strip's first vertex is used, so the colour array may be shorter
        // than the vertex array.
        if (start >= n_colors)
            qx::raise(PyExc_IndexError, "LineStripColors: no colour for line vertex " + std::to_string(start));
        py::list points;
        // The points of a line are indices into `v`, not coordinates: start 2 and n 3 give [2, 3,
        // 4].
        for (Py_ssize_t i = start; i < start + n; ++i) points.append(i);
        py::dict line_kwargs;
        line_kwargs[QX_NAME("points")] = points;
        entities.append(trimesh({QX_NAME("path"), QX_NAME("entities"), QX_NAME("Line")})(**line_kwargs));
        path_colors.append(py::tuple(py::object(strip_colors[py::int_(start)]).attr(QX_NAME("tolist"))()));
        start += n;
    }
    // Line vertices without any polyline add nothing: a path needs at least one.
    if (py::len(entities) == 0) return;
    py::dict path_kwargs;
    path_kwargs[QX_NAME("entities")] = entities;
    path_kwargs[QX_NAME("vertices")] = v;
    // Entities and colours are appended in the same pass of the loop, so they match one to one.
    path_kwargs[QX_NAME("colors")] = path_colors;
    scene.attr(QX_NAME("add_geometry"))(trimesh({QX_NAME("path"), QX_NAME("Path3D")})(**path_kwargs));
}

void add_points(py::handle scene, py::handle entry) {
    py::object v = vertices(entry[QX_NAME("PointVertices")]);
    Py_ssize_t count = py::len(v);
    if (count == 0) return;
    py::object point_colors = colors(entry[QX_NAME("PointVertexColors")]);
    need(py::len(point_colors), count, "PointVertexColors");
    py::dict kwargs;
    kwargs[QX_NAME("vertices")] = v;
    // Surplus colours are cut off so that there is exactly one for each point.
    kwargs[QX_NAME("colors")] = point_colors[py::slice(0, count, 1)];
    scene.attr(QX_NAME("add_geometry"))(trimesh({QX_NAME("points"), QX_NAME("PointCloud")})(**kwargs));
}

py::object convert(py::handle file, py::handle filter) {
    py::object scene = trimesh({QX_NAME("Scene")})();
    py::object data = qx::lookup<"json">("loads")(file.attr(QX_NAME("getvalue_binary"))());
    // None and an empty filter both mean that everything is converted.
    py::object wanted = filter.is_none() ? py::object(py::set()) : py::object(py::set(qx::borrow(filter)));
    bool filtered = py::len(wanted) > 0;
    for (py::handle geometry : py::iter(data)) {
        if (filtered) {
            // The dashes are removed from the file's id only, so "a1-b2" in the file matches
            // "a1b2" in the filter. A filter id that itself has dashes matches nothing.
            py::object id = py::object(geometry[QX_NAME("Id")]).attr(QX_NAME("replace"))("-", "");
            int keep = PySet_Contains(wanted.ptr(), id.ptr());
            if (keep < 0) throw py::error_already_set();
            if (!keep) continue;
        }
        for (py::handle entry : py::iter(geometry[QX_NAME("GeometryEntries")])) {
            // An entry may hold triangles, lines and points at once. Each helper reads its own
            // vertex member and adds nothing when that is empty, but the member has to be present.
            add_meshes(scene, entry);
            add_path(scene, entry);
            add_points(scene, entry);
        }
    }
    data = py::object();  // the parsed document is not needed by the export
    py::object glb = trimesh({QX_NAME("exchange"), QX_NAME("gltf"), QX_NAME("export_glb")})(scene);
    py::object out = qx::lookup<"quenyx.core">("File")();
    qx::with_context(out.attr(QX_NAME("open_binary"))(),
                     [&](py::handle writer) { return writer.attr(QX_NAME("write"))(glb); });
    return out;
}

// The "trimesh" logger is silenced during the conversion: the first of overlapping calls disables
// it, and the last one out sets back the flag that the first found, also when the conversion fails.
QX_SIGNATURE(ConvertGeometryToGlbParams, "(file: File, filter: List[str] = None) -> File");
py::object convert_geometry_to_glb(const ConvertGeometryToGlbParams& p) {
    static constexpr qx::Overlapping quiet{"disabled loggers"};
    py::object logger = qx::lookup<"quenyx.external.dynamo">("trimesh_logger");
    return quiet.run(
        logger,
        [&] {
            py::object was = logger.attr(QX_NAME("disabled"));
            logger.attr(QX_NAME("disabled")) = true;
            return was;
        },
        [&](py::handle was) { logger.attr(QX_NAME("disabled")) = was; }, [&] { return convert(p.file, p.filter); });
}

}  // namespace

void init_glb(qx::Module& m) {
    qx::def(m,
            {"convert_geometry_to_glb", convert_geometry_to_glb,
             "Convert a Dynamo geometry file (.json) to a GLB file that can be used directly in a GeometryResult.\n\n"
             "Specific geometric objects can be filtered by id, obtained with DynamoFile.get_node_id:\n\n"
             ".. code-block:: python\n\n"
             "    sphere_id = dynamo_file.get_node_id(\"Sphere\")\n"
             "    geometry = analysis.get_output_file(\"geometry.json\", as_file=True)\n"
             "    glb_file = convert_geometry_to_glb(geometry, filter=[sphere_id])\n\n"
             ":param file: Dynamo geometry file (.json).\n"
             ":param filter: Filter geometric objects by id (default: include all)."});
}

}  // namespace dynamo
