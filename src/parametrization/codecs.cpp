// The table of the field types' value codecs, the calls through it, and the date and colour codecs.
#include "codecs.h"

#include "lookup.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace parametrization {

namespace {

using qx::borrow;
using qx::steal;

// The field types whose values reach the app as objects, in the registry's order, then the classes
// whose codecs are reached otherwise: `_serialize_params` encodes an `Entity` with the codec that
// `_EntityOptionField` inherits from `_EntitySelectField`, whose codec the list field calls.
//
// field                        registered  rank  value class          again  encoder           decoder
const FieldCodec kFieldCodecs[] = {
    {"GeoPointField", true, 4, "GeoPoint", true, encode_point, decode_point},
    {"GeoPolylineField", true, 5, "GeoPolyline", true, encode_polyline, decode_polyline},
    {"GeoPolygonField", true, 6, "GeoPolygon", true, encode_polygon, decode_polygon},
    {"_GeoMultiPointField", true, 0, nullptr, false, encode_points, decode_points},
    {"_GeoMultiPolylineField", true, 0, nullptr, false, encode_polylines, decode_polylines},
    {"_GeoMultiPolygonField", true, 0, nullptr, false, encode_polygons, decode_polygons},
    {"ColorField", true, 3, "Color", true, encode_color, decode_color},
    {"DateField", true, 0, nullptr, false, encode_date, decode_date},
    {"EntityOptionField", true, 0, nullptr, false, encode_entity, decode_entity},
    {"ChildEntityOptionField", true, 0, nullptr, false, encode_entity, decode_entity},
    {"SiblingEntityOptionField", true, 0, nullptr, false, encode_entity, decode_entity},
    {"EntityMultiSelectField", true, 0, nullptr, false, encode_entities, decode_entities},
    {"ChildEntityMultiSelectField", true, 0, nullptr, false, encode_entities, decode_entities},
    {"SiblingEntityMultiSelectField", true, 0, nullptr, false, encode_entities, decode_entities},
    {"FileField", true, 8, "FileResource", false, encode_file, decode_file},
    {"MultiFileField", true, 0, nullptr, false, encode_files, decode_files},
    {"Chat", true, 2, "ChatConversation", true, encode_chat, decode_chat},
    {"HexmoorFileField", true, 1, "HexmoorFile", true, encode_hexmoor_file, decode_hexmoor_file},
    {"_EntityOptionField", false, 7, "Entity", false, encode_entity, decode_entity},
    {"_EntitySelectField", false, 0, nullptr, false, encode_entity, decode_entity},
};
// Also the length of `kit_members`, which runs parallel to the table: entry i describes row i.
constexpr size_t kCodecs = sizeof(kFieldCodecs) / sizeof(kFieldCodecs[0]);

// Per row: the module's name of its class, and the members that its C++ bodies stand for, as the
// class found them when the module was built.
struct KitMembers {
    py::handle name;
    // Compared later with what the class holds at that moment, to find out whether app code has
    // replaced the method.
    qx::Own encoder, decoder;
};
// Empty until `init_codecs` fills it, so encoding and decoding through the table have to wait
// until then.
KitMembers kit_members[kCodecs];
qx::Forever<std::vector<ValueCodec>> value_tests;  // the rows with a rank, in rank order

// Pointer subtraction, so `row` must be a reference into `kFieldCodecs` itself, never a copy. The
// ColorField row, for example, gives 6.
size_t index_of(const FieldCodec& row) { return static_cast<size_t>(&row - kFieldCodecs); }

// Looks the class up by name at each call, so a class that was rebound in the module is the one
// that gets used.
py::object field_class(size_t i) { return ns[kFieldCodecs[i].field]; }

// The module's class of row `i`, when it takes `own` (the row's member) still; empty otherwise.
py::object keeping(size_t i, const qx::Own& own) {
    PyObject* cls = PyDict_GetItemWithError(ns.dict().ptr(), kit_members[i].name.ptr());
    if (!cls) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::object();
    }
    py::object held = borrow(cls);  // reading its members may run a key's `__eq__`, which may unbind it
    return qx::class_keeps(held, own) ? held : py::object();
}

// Calls the class's Python decoder with only the keywords that were given, so one with a narrower
// signature still works when no keywords are passed. A keyword holding None is not null and is
// therefore passed.
py::object call_decoder(py::handle cls, py::handle value, const DecodeKeywords& keywords) {
    // Room for the value and at most three keywords. The pointers are borrowed, so the caller's
    // handles must outlive the call.
    PyObject* args[4] = {value.ptr()};
    size_t n = 1;
    py::list names;
    const std::pair<const char*, py::handle> given[] = {
        {"workspace_id", keywords.workspace_id}, {"entity_id", keywords.entity_id}, {"api", keywords.api}};
    for (const auto& [name, keyword] : given)
        if (keyword) {
            names.append(py::str(name));
            // Keyword values follow the positional one, in the order of `names`. With workspace_id
            // and api given, `args` is value, workspace_id, api and the names are ("workspace_id",
            // "api").
            args[n++] = keyword.ptr();
        }
    py::object fn = cls.attr(QX_NAME("_deserialize_param"));
    py::object kwnames = steal(PyList_AsTuple(names.ptr()));
    AppCall app;
    // The count is 1 because vectorcall counts positional arguments only; the number of keyword
    // values comes from the length of the names tuple.
    return steal(PyObject_Vectorcall(fn.ptr(), args, 1, PyTuple_GET_SIZE(kwnames.ptr()) ? kwnames.ptr() : nullptr));
}

// Year, month and day of a text of exactly the form "dddd-dd-dd" in ASCII digits; false otherwise.
bool canonical_date(PyObject* text, long parts[3]) {
    if (!PyUnicode_Check(text) || PyUnicode_GET_LENGTH(text) != 10) return false;
    int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    long values[3] = {0, 0, 0};
    for (Py_ssize_t i = 0, part = 0; i < 10; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        // Positions 4 and 7 hold the dashes; each one moves on to the next number.
        if (i == 4 || i == 7) {
            if (c != '-') return false;
            ++part;
        } else if (c >= '0' && c <= '9') {
            values[part] = values[part] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i) parts[i] = values[i];
    return true;
}

}  // namespace

// ---- the calls through the table -----------------------------------------------------------------

const FieldCodec& codec_row(Codec codec) { return kFieldCodecs[static_cast<size_t>(codec)]; }

py::object encode_with(Codec codec, py::handle value) { return encode_value(codec_row(codec), value); }

// Takes the C++ encoder as long as the class still has the method it was built with. Otherwise the
// replaced Python `_serialize_param` is called, so an override by the app is respected.
py::object encode_value(const FieldCodec& row, py::handle value) {
    size_t i = index_of(row);
    if (keeping(i, kit_members[i].encoder)) return row.encode(value);
    py::object cls = field_class(i);
    AppCall app;
    return cls.attr(QX_NAME("_serialize_param"))(value);
}

// The counterpart of `encode_value`. The decoder is tested separately, so replacing only one of
// the two methods leaves the other on its C++ path.
py::object decode_with(Codec codec, py::handle value, const DecodeKeywords& keywords) {
    size_t i = static_cast<size_t>(codec);
    if (keeping(i, kit_members[i].decoder)) return kFieldCodecs[i].decode(value, keywords);
    return call_decoder(field_class(i), value, keywords);
}

// Finds the row by the identity of the class's `_deserialize_param`, so a subclass that merely
// inherits the method matches as well. A non-class, a class without the method or one with its own
// override gives nullptr. If rows share one method, the first of them is returned.
const FieldCodec* own_decoder(py::handle cls) {
    if (!PyType_Check(cls.ptr())) return nullptr;
    py::object member = qx::class_member(cls, QX_NAME("_deserialize_param"));
    if (!member) return nullptr;
    for (size_t i = 0; i < kCodecs; ++i)
        if (kit_members[i].decoder.object().ptr() == member.ptr()) return &kFieldCodecs[i];
    return nullptr;
}

// The pointer leads into the vector itself and stays valid because only `init_codecs` changes it.
const ValueCodec* value_codecs(size_t& count) {
    count = value_tests->size();
    return value_tests->data();
}

// ---- the date and colour codecs ----------------------------------------------------------------

py::object encode_date(py::handle value) { return value.attr(QX_NAME("isoformat"))(); }

// None and texts that are not a valid date in `format` give None; other errors, such as a
// TypeError for a non-text value, are passed on.
py::object decode_date_as(py::handle value, py::handle format) {
    if (value.is_none()) return py::none();
    py::handle datetime_cls = QX_ONCE(qx::lookup<"datetime">("datetime"));
    // `PyDate_FromDate` goes through the datetime C API, which has to be loaded before it is used.
    qx::datetime_api();
    try {
        // strptime("dddd-dd-dd", "%Y-%m-%d") reads exactly these three numbers: build the date
        // directly, with its own check of the calendar. Every other text goes through strptime.
        long ymd[3];
        // The shortcut holds only for this one format; with "%d-%m-%Y", say, the same text has to
        // go through `strptime`.
        if (canonical_date(value.ptr(), ymd) && PyUnicode_Check(format.ptr()) &&
            PyUnicode_Compare(format.ptr(), QX_NAME("%Y-%m-%d").ptr()) == 0)
            return steal(PyDate_FromDate(static_cast<int>(ymd[0]), static_cast<int>(ymd[1]), static_cast<int>(ymd[2])));
        return datetime_cls.attr(QX_NAME("strptime"))(value, format).attr(QX_NAME("date"))();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
        return py::none();
    }
}

// Reads `_DATE_FORMAT` from the module at each call; the None test comes first and spares that
// lookup.
py::object decode_date(py::handle value, const DecodeKeywords&) {
    return value.is_none() ? py::none() : decode_date_as(value, ns[QX_NAME("_DATE_FORMAT")]);
}

py::object encode_color(py::handle value) {
    py::dict out;
    qx::set_item(out, QX_NAME("r"), value.attr(QX_NAME("r")));
    qx::set_item(out, QX_NAME("g"), value.attr(QX_NAME("g")));
    qx::set_item(out, QX_NAME("b"), value.attr(QX_NAME("b")));
    return out;
}

// Accepts only a plain dict with exactly the keys r, g and b. {"r": 255, "g": 0, "b": 0} becomes a
// Color; a fourth key, a missing key or another type gives None.
py::object decode_color(py::handle value, const DecodeKeywords&) {
    PyObject* v = value.ptr();
    if (!PyDict_CheckExact(v) || PyDict_GET_SIZE(v) != 3) return py::none();
    py::object rgb[3];
    const qx::Name* keys[3] = {&QX_NAME("r"), &QX_NAME("g"), &QX_NAME("b")};
    for (int i = 0; i < 3; ++i) {
        PyObject* c = PyDict_GetItemWithError(v, keys[i]->ptr());
        if (!c) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::none();
        }
        // The dict lends its values, so each gets a reference of its own before further lookups
        // and the constructor can run Python code.
        rgb[i] = borrow(c);
    }
    try {
        return ns[QX_NAME("Color")](rgb[0], rgb[1], rgb[2]);
    } catch (py::error_already_set& e) {
        // Values that Color refuses count as no colour. Exceptions outside `Exception`, such as
        // KeyboardInterrupt, still go through.
        if (!e.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

py::object DateField_serialize_param(const ValueEncodeParams& p) { return encode_date(p.value); }
// Passes empty keywords, which the date decoder ignores, as does the colour decoder below.
py::object DateField_deserialize_param(const ValueDecodeParams& p) { return decode_date(p.value, {}); }
py::object ColorField_serialize_param(const ValueEncodeParams& p) { return encode_color(p.value); }
py::object ColorField_deserialize_param(const ValueDecodeParams& p) { return decode_color(p.value, {}); }

// ---- import ----------------------------------------------------------------------------------

void init_codecs(qx::Module& m) {
    // The rows checked against the enum. A row inserted or moved in the table without the same
    // change in the enum shifts the indexes and stops the import here, instead of letting a value
    // reach another type's codec.
    const std::pair<Codec, const char*> named[] = {{Codec::GeoPoint, "GeoPointField"},
                                                   {Codec::GeoPolyline, "GeoPolylineField"},
                                                   {Codec::GeoPolygon, "GeoPolygonField"},
                                                   {Codec::Color, "ColorField"},
                                                   {Codec::Date, "DateField"},
                                                   {Codec::File, "FileField"},
                                                   {Codec::EntitySelect, "_EntitySelectField"}};
    for (const auto& [codec, field] : named)
        if (std::strcmp(codec_row(codec).field, field) != 0)
            qx::raise(PyExc_ImportError, std::string("quenyx.parametrization: the codec table lists ") +
                                             codec_row(codec).field + " where " + field + " belongs");

    py::dict mapping;
    // Needs the field and value classes to exist in the module already, so this runs after they
    // have been built.
    for (size_t i = 0; i < kCodecs; ++i) {
        const FieldCodec& row = kFieldCodecs[i];
        kit_members[i].name = qx::keep(py::str(row.field));
        py::object cls = qx::named(m, "_FIELD_TYPE_MAPPING", kit_members[i].name);
        // Records the members as they are at import, before the app can replace them; every later
        // test in `keeping` compares with these.
        kit_members[i].encoder = qx::Own::found(cls, QX_NAME("_serialize_param"));
        kit_members[i].decoder = qx::Own::found(cls, QX_NAME("_deserialize_param"));
        // Keyed by the class's `_type`. The last two rows are not registered and stay out of the
        // mapping.
        if (row.registered) mapping[cls.attr("_type")] = cls;
        // Rank 0 means no value class to test. Rank is independent of registration:
        // `_EntityOptionField` is not in the mapping, yet its Entity class joins with rank 7.
        if (row.rank) value_tests->push_back({qx::keep(qx::named(m, row.field, py::str(row.value_class))), &row});
    }
    // The table is in registry order, so the value classes have to be put in rank order: Chat's,
    // with rank 2, moves ahead of Color with 3. The ranks in use are distinct, so it does not
    // matter that `std::sort` is not stable.
    std::sort(value_tests->begin(), value_tests->end(),
              [](const ValueCodec& a, const ValueCodec& b) { return a.row->rank < b.row->rank; });
    m.attr("_FIELD_TYPE_MAPPING") = mapping;
}

}  // namespace parametrization
