// The value codecs of the field types, in one table (`kFieldCodecs`, codecs.cpp): per field class
// its decoder, `_deserialize_param`, which `_deserialize_params` reaches through
// `_FIELD_TYPE_MAPPING` under the class's `_type`, and its encoder, `_serialize_param`, which
// `_serialize_params` calls for the instances of a value class. A codec that hands elements on to
// another class's codec (a polyline's points, a list field's elements) calls it through
// `encode_with` / `decode_with`, the class as the module binds it then.
#pragma once

#include "module.h"

#include "datetime_api.h"

#include <cstddef>

namespace parametrization {

// The keywords that a decoder is called with; an empty handle is not passed (and reads as None).
struct DecodeKeywords {
    py::handle workspace_id, entity_id, api;
    static py::handle given(py::handle keyword) { return keyword ? keyword : py::handle(Py_None); }
};

using EncodeBody = py::object (*)(py::handle value);
using DecodeBody = py::object (*)(py::handle value, const DecodeKeywords& keywords);

struct FieldCodec {
    const char* field;        // the field class, by its name in the module
    bool registered;          // in `_FIELD_TYPE_MAPPING` under its `_type` (in the table's order)
    int rank;                 // the place of `value_class` among the instance tests of `_serialize_params`
                              // (1 first); 0: the encoder is not reached from there
    const char* value_class;  // the module's name of the class whose instances it encodes there
    bool again;               // what it encodes there is serialized further
    EncodeBody encode;        // the kit's own `_serialize_param` and `_deserialize_param` in C++: they run
    DecodeBody decode;        // while the class still resolves the name to the member they stand for
};

// The rows that codecs and routes name, by their index in the table (checked at import).
enum class Codec : size_t {
    GeoPoint = 0,
    GeoPolyline = 1,
    GeoPolygon = 2,
    Color = 6,
    Date = 7,
    File = 14,
    EntitySelect = 19,
};

// <field>._serialize_param(value) and <field>._deserialize_param(value, **keywords), the class as
// the module binds it now: the kit's own body where the class still takes it, else the call.
py::object encode_with(Codec codec, py::handle value);
py::object decode_with(Codec codec, py::handle value, const DecodeKeywords& keywords);

// The row whose decoder `cls._deserialize_param` is (the kit's own, `cls` a class that takes it
// from the table's class), found without running Python code; null otherwise.
const FieldCodec* own_decoder(py::handle cls);
const FieldCodec& codec_row(Codec codec);

// The value classes of `_serialize_params`'s instance tests in their order, each with its row.
struct ValueCodec {
    py::handle value_class;
    const FieldCodec* row;
};
const ValueCodec* value_codecs(size_t& count);
// The row's encoder called as `_serialize_params` calls it: the field class as the module binds it.
py::object encode_value(const FieldCodec& row, py::handle value);

// ---- the kit's codecs, defined in the files of their classes ------------------------------------

// geo_fields.cpp
py::object encode_point(py::handle value);
py::object encode_polyline(py::handle value);
py::object encode_polygon(py::handle value);
py::object encode_points(py::handle value);
py::object encode_polylines(py::handle value);
py::object encode_polygons(py::handle value);
py::object decode_point(py::handle value, const DecodeKeywords&);
py::object decode_polyline(py::handle value, const DecodeKeywords&);
py::object decode_polygon(py::handle value, const DecodeKeywords&);
py::object decode_points(py::handle value, const DecodeKeywords&);
py::object decode_polylines(py::handle value, const DecodeKeywords&);
py::object decode_polygons(py::handle value, const DecodeKeywords&);
// reference_fields.cpp
py::object encode_entity(py::handle value);
py::object encode_entities(py::handle value);
py::object decode_entity(py::handle value, const DecodeKeywords& keywords);
py::object decode_entities(py::handle value, const DecodeKeywords& keywords);
py::object encode_file(py::handle value);
py::object encode_files(py::handle value);
py::object decode_file(py::handle value, const DecodeKeywords& keywords);
py::object decode_files(py::handle value, const DecodeKeywords& keywords);
py::object encode_hexmoor_file(py::handle value);
py::object decode_hexmoor_file(py::handle value, const DecodeKeywords&);
// buttons.cpp
py::object encode_chat(py::handle value);
py::object decode_chat(py::handle value, const DecodeKeywords& keywords);
// codecs.cpp
py::object encode_color(py::handle value);
py::object decode_color(py::handle value, const DecodeKeywords&);
py::object encode_date(py::handle value);
py::object decode_date(py::handle value, const DecodeKeywords&);
// The date decoder's work for the module's `_DATE_FORMAT` `format`.
py::object decode_date_as(py::handle value, py::handle format);

// Bodies of the static value codecs of `DateField` and `ColorField`.
QX_PARAMS(ValueEncodeParams, value);      // (value)
QX_PARAMS(ValueDecodeParams, value, __);  // (value, **__)
py::object DateField_serialize_param(const ValueEncodeParams& p);
py::object DateField_deserialize_param(const ValueDecodeParams& p);
py::object ColorField_serialize_param(const ValueEncodeParams& p);
py::object ColorField_deserialize_param(const ValueDecodeParams& p);

}  // namespace parametrization
