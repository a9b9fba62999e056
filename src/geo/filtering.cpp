// Thinning and merging of one-dimensional layouts. Each public operation is all or nothing: when
// it fails, the layer list and every layer (levels, properties) are as they were before the call.
#include "module.h"

#include <vector>

namespace geo {
namespace {

// What a failing operation puts back: the list's items, and each layer's levels and its
// properties (the same dictionary object, with its items as they were).
class Snapshot {
  public:
    // PySequence_List makes a new list, so items_ keeps the original order and keeps every layer
    // alive while the change edits the live list.
    explicit Snapshot(const py::list& layers) : items_(qx::steal(PySequence_List(layers.ptr()))) {
        for (py::handle layer : items_) {
            Saved s{qx::borrow(layer), layer.attr(QX_NAME("top_of_layer")), layer.attr(QX_NAME("bottom_of_layer")),
                    layer.attr(QX_NAME("properties")), py::none()};
            // The copy is shallow: it holds the same value objects under a separate dictionary.
            // For None properties, items stays None, which tells restore that there is nothing to
            // refill.
            if (PyDict_Check(s.properties.ptr())) s.items = qx::steal(PyDict_Copy(s.properties.ptr()));
            saved_.push_back(std::move(s));
        }
    }

    // Restores everything, a step that fails passed over (run by qx::on_error, quietly).
    void restore(const py::list& layers) const {
        // Assigning to the full slice refills the existing list object instead of replacing it, so
        // whoever holds a reference to that list sees the restored layers.
        if (PySequence_SetSlice(layers.ptr(), 0, PY_SSIZE_T_MAX, items_.ptr()) < 0) PyErr_Clear();
        for (const Saved& s : saved_) {
            if (PyObject_SetAttr(s.layer.ptr(), QX_NAME("top_of_layer").ptr(), s.top.ptr()) < 0 ||
                PyObject_SetAttr(s.layer.ptr(), QX_NAME("bottom_of_layer").ptr(), s.bottom.ptr()) < 0 ||
                PyObject_SetAttr(s.layer.ptr(), QX_NAME("properties").ptr(), s.properties.ptr()) < 0)
                PyErr_Clear();
            if (!s.items.is_none()) {
                // Clearing first drops keys the change may have added; an update alone would leave
                // them. Layers that share one dictionary refill it more than once, with equal
                // contents, since all copies were taken before the change.
                PyDict_Clear(s.properties.ptr());
                if (PyDict_Update(s.properties.ptr(), s.items.ptr()) < 0) PyErr_Clear();
            }
        }
    }

  private:
    struct Saved {
        py::object layer, top, bottom, properties, items;
    };
    py::list items_;
    std::vector<Saved> saved_;
};

// Runs `change`; when it raises, restores `snapshot` and raises the same error.
template <class F>
void all_or_nothing(const py::list& layers, F&& change) {
    // The snapshot is complete before `change` starts, so an error while reading the layers leaves
    // here with nothing modified. Calls may nest: an inner one goes back to its own start, the
    // outer one to the state before everything.
    Snapshot snapshot(layers);
    qx::on_error([&] { snapshot.restore(layers); }, std::forward<F>(change));
}

// Instances of subclasses count as well, which makes the order of the tests in merged_value
// matter.
bool is_type(py::handle value, PyTypeObject* type) { return PyObject_TypeCheck(value.ptr(), type); }

// Gives the value the merged layer gets for one property. The type of `v1` alone picks the rule:
// booleans and strings must agree, numbers are averaged with the layer thicknesses as weights.
// With thicknesses 2 and 1 and values 10 and 16 the result is (20 + 16) / 3 = 12.
py::object merged_value(py::handle name, py::handle first, py::handle second, py::handle v1, py::handle v2) {
    // This test has to come before the numeric one: Python's bool is a subclass of int, so True
    // and False would otherwise be averaged into a fraction.
    if (is_type(v1, &PyBool_Type) || is_type(v1, &PyUnicode_Type)) {
        if (!equal(v1, v2))
            qx::raise(PyExc_ValueError, "Cannot merge layers: values for property '" + qx::shown(name) +
                                            "' do not match ('" + qx::shown(v1) + "' != '" + qx::shown(v2) + "').");
        return qx::borrow(v1);
    }
    if (is_type(v1, &PyLong_Type) || is_type(v1, &PyFloat_Type)) {
        py::object t1 = first.attr(QX_NAME("thickness")), t2 = second.attr(QX_NAME("thickness"));
        py::object weighted = qx::steal(PyNumber_Add(qx::steal(PyNumber_Multiply(t1.ptr(), v1.ptr())).ptr(),
                                                     qx::steal(PyNumber_Multiply(t2.ptr(), v2.ptr())).ptr()));
        py::object total = qx::steal(PyNumber_Add(t1.ptr(), t2.ptr()));
        // True division turns integers into a float, so two layers that both hold 5 give 5.0. Two
        // plain numeric thicknesses that add up to zero raise ZeroDivisionError.
        return qx::steal(PyNumber_TrueDivide(weighted.ptr(), total.ptr()));
    }
    qx::raise(PyExc_NotImplementedError,
              ("Cannot merge layers: values of property '" + qx::shown(name) + "' are of type '" +
               qx::shown(py::type::handle_of(v1)) + "', which is not supported.")
                  .c_str());
}

// Merges layer i + 1 into layer i (same soil).
void merge_pair(const py::list& layers, Py_ssize_t i) {
    // These are owning references, so `second` stays alive after its removal from the list at the
    // end.
    py::object first = layers[i], second = layers[i + 1];
    py::object p1 = first.attr(QX_NAME("properties"));
    if (!p1.is_none()) {
        py::object p2 = second.attr(QX_NAME("properties"));
        py::list names1(p1.attr(QX_NAME("keys"))()), names2(p2.attr(QX_NAME("keys"))());
        // The names are compared as sets, so the same properties in a different order still merge.
        if (!equal(py::set(names1), py::set(names2))) {
            qx::raise(PyExc_AttributeError,
                      ("Cannot merge layers: layers do not share all properties. First layer properties: \n" +
                       qx::shown(names1) + ", \n second layer properties: \n" + qx::shown(names2))
                          .c_str());
        }
        // A snapshot: the attribute reads may change the list that `keys()` gave.
        for (py::handle name : qx::snapshot(names1)) {
            // Names come from `keys()` but values are read and written as attributes, so the
            // properties object has to support both. Results go straight into the first layer's
            // object; if a later name fails, the names already merged are undone by the caller's
            // snapshot.
            py::object v1 = qx::steal(PyObject_GetAttr(p1.ptr(), name.ptr()));
            py::object v2 = qx::steal(PyObject_GetAttr(p2.ptr(), name.ptr()));
            py::object merged = merged_value(name, first, second, v1, v2);
            if (PyObject_SetAttr(p1.ptr(), name.ptr(), merged.ptr()) < 0) throw py::error_already_set();
        }
    }
    // The bottom moves only after the properties are merged, so the weights above are read while
    // both layers still have their own levels.
    first.attr(QX_NAME("bottom_of_layer")) = second.attr(QX_NAME("bottom_of_layer"));
    if (PySequence_DelItem(layers.ptr(), i + 1) < 0) throw py::error_already_set();
}

void merge_layers(const py::list& layers) {
    Py_ssize_t i = 0;
    // The length is read again on each pass because a merge shortens the list. Every pass either
    // advances `i` or removes a layer, so the loop ends; an empty or one-layer list is left alone.
    while (i + 1 < Py_ssize_t(py::len(layers))) {
        py::object soil = py::object(layers[i]).attr(QX_NAME("soil")),
                   next = py::object(layers[i + 1]).attr(QX_NAME("soil"));
        if (!truthy(qx::steal(PyObject_RichCompare(soil.ptr(), next.ptr(), Py_EQ)))) {
            ++i;
            continue;
        }
        // `i` stays put so that the grown layer is compared with its new neighbour. Soils A, A, A,
        // B merge twice at index 0 before the loop moves on to B.
        merge_pair(layers, i);
    }
}

void move_bottoms(const py::list& layers) {
    py::object isclose = ns[QX_NAME("math")].attr(QX_NAME("isclose"));
    py::dict tolerances;
    tolerances[QX_NAME("rel_tol")] = ns[QX_NAME("ISCLOSE_RTOL")];
    tolerances[QX_NAME("abs_tol")] = ns[QX_NAME("ISCLOSE_ATOL")];
    // Each bottom is set to the top of the layer below, so a bottom at -2.0 above a top at -2.5
    // becomes -2.5. A bottom already within the tolerances keeps its exact value, and the last
    // layer, with nothing below it, is not touched.
    for (Py_ssize_t i = 0; i + 1 < Py_ssize_t(py::len(layers)); ++i) {
        py::object layer = layers[i];
        py::object next_top = py::object(layers[i + 1]).attr(QX_NAME("top_of_layer"));
        if (!truthy(isclose(layer.attr(QX_NAME("bottom_of_layer")), next_top, **tolerances)))
            layer.attr(QX_NAME("bottom_of_layer")) = next_top;
    }
}

// The position of the very layer object in the list.
Py_ssize_t position_of(const py::list& layers, py::handle layer) {
    Py_ssize_t n = py::len(layers);
    // Comparing pointers keeps apart two layers that would compare equal, and runs no Python code
    // that could resize the list during the scan.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (PyList_GET_ITEM(layers.ptr(), i) == layer.ptr()) return i;
    qx::raise(PyExc_ValueError, "layer is not in the layout");
}

// Measures from the first top to the last bottom, so a gap between layers counts too. The block
// must not be empty.
py::object block_span(const py::list& block) {
    return abs_difference(py::object(block[0]).attr(QX_NAME("top_of_layer")),
                          py::object(block[py::len(block) - 1]).attr(QX_NAME("bottom_of_layer")));
}

// The block's dominant soil by summed thickness (first name on ties) over the block's span, with
// the properties of the thickest block layer of that soil (the uppermost on ties). `block` is a
// snapshot: the attribute reads may change the list it was taken of.
py::object dominant_layer(const py::tuple& block) {
    py::list soils;
    for (py::handle layer : block) {
        py::object soil = layer.attr(QX_NAME("soil"));
        if (!qx::contains(soils, soil)) soils.append(soil);
    }
    py::dict sums;
    // Sums are kept per soil name, so unequal soils that share a name add to the same total.
    for (py::handle soil : soils) sums[soil.attr(QX_NAME("name"))] = py::float_(0.0);
    for (py::handle layer : block) {
        py::object name = layer.attr(QX_NAME("soil")).attr(QX_NAME("name"));
        sums[name] = qx::steal(PyNumber_Add(py::object(sums[name]).ptr(), layer.attr(QX_NAME("thickness")).ptr()));
    }
    // The sum decides, not the single thickest layer: with Sand 0.2, Clay 0.3, Sand 0.2, Sand wins
    // by 0.4 to 0.3, and the properties come from the first Sand layer.
    py::object dominant_name, greatest;
    for (py::handle soil : soils) {
        py::object name = soil.attr(QX_NAME("name")), sum = sums[name];
        if (!greatest || qx::less(greatest, sum)) dominant_name = name, greatest = sum;
    }
    py::object dominant;
    for (py::handle soil : soils)
        if (equal(soil.attr(QX_NAME("name")), dominant_name)) {
            dominant = qx::borrow(soil);
            break;
        }
    py::object properties, thickest;
    for (py::handle layer : block) {
        if (!truthy(qx::steal(PyObject_RichCompare(layer.attr(QX_NAME("soil")).ptr(), dominant.ptr(), Py_EQ))))
            continue;
        py::object thickness = layer.attr(QX_NAME("thickness"));
        if (!thickest || qx::less(thickest, thickness))
            thickest = thickness, properties = layer.attr(QX_NAME("properties"));
    }
    return ns[QX_NAME("SoilLayer")](dominant, py::object(block[0]).attr(QX_NAME("top_of_layer")),
                                    py::object(block[py::len(block) - 1]).attr(QX_NAME("bottom_of_layer")), properties);
}

// Describes the swap of layers[start:end] for one new layer; `end` is exclusive.
py::dict replacement(Py_ssize_t start, Py_ssize_t end, py::object layer) {
    py::dict out;
    out[py::handle(QX_NAME("start_index"))] = start;
    out[py::handle(QX_NAME("end_index"))] = end;
    out[py::handle(QX_NAME("new_layer"))] = layer;
    return out;
}

}  // namespace

// Decides what takes the place of one block of thin layers. A thick enough block becomes its own
// layer; a thinner one is absorbed by the layer below when it is at the top, otherwise by the
// previous replacement or the layer above. `layers` is only read, but the last entry of
// `replacements_so_far` may be popped, so the caller must append the result to that same list.
py::object get_replacement_dict_from_soil_layer_block(const ReplacementParams& p) {
    py::list block(qx::borrow(p.block)), layers(qx::borrow(p.layers));
    py::handle minimum = p.min_layer_thickness, so_far = p.replacements_so_far;
    py::object first = block[0], last = block[py::len(block) - 1];
    Py_ssize_t start = position_of(layers, first), end = position_of(layers, last) + 1;
    py::object last_bottom = last.attr(QX_NAME("bottom_of_layer"));
    // Situation B: the block is at least the minimum thick; also a top block with no layer below it
    // to stretch (every layer thin and the whole layout thinner than the minimum).
    if (!qx::less(block_span(block), minimum) || (start == 0 && end >= Py_ssize_t(py::len(layers))))
        return replacement(start, end, dominant_layer(qx::snapshot(block)));
    py::object SoilLayer = ns[QX_NAME("SoilLayer")];
    // A layer below exists here, since a block reaching the end of the list has returned already.
    // It is stretched up to the block's top and is itself replaced, hence `end + 1`: thin layers 0
    // and 1 give the range 0 to 3, with layer 2's soil.
    if (start == 0) {
        py::object below = layers[end];
        return replacement(start, end + 1,
                           SoilLayer(below.attr(QX_NAME("soil")), first.attr(QX_NAME("top_of_layer")),
                                     below.attr(QX_NAME("bottom_of_layer")), below.attr(QX_NAME("properties"))));
    }
    Py_ssize_t previous_count = py::len(so_far);
    if (previous_count > 0) {
        py::object previous = so_far[py::int_(previous_count - 1)];
        // The previous replacement ends right where this block starts, so the layer above is
        // already part of it, and a separate entry would overlap. With thin, thick, thin, thick,
        // the first block gives 0 to 2 and the second widens that to 0 to 3.
        if (equal(previous[py::handle(QX_NAME("end_index"))], py::int_(start))) {
            py::object grown = previous[py::handle(QX_NAME("new_layer"))];
            py::object merged_start = previous[py::handle(QX_NAME("start_index"))];
            py::object layer = SoilLayer(grown.attr(QX_NAME("soil")), grown.attr(QX_NAME("top_of_layer")), last_bottom,
                                         grown.attr(QX_NAME("properties")));
            // The wider entry returned below covers the old one, which must go or its range would
            // be replaced twice. It is popped only after the new layer has been built.
            so_far.attr(QX_NAME("pop"))();
            return replacement(merged_start.cast<Py_ssize_t>(), end, layer);
        }
    }
    // `start` is at least 1 here, and no earlier replacement ends at the block, so the layer above
    // is still the original one.
    py::object above = layers[start - 1];
    return replacement(start - 1, end,
                       SoilLayer(above.attr(QX_NAME("soil")), above.attr(QX_NAME("top_of_layer")), last_bottom,
                                 above.attr(QX_NAME("properties"))));
}

py::object SoilLayout_filter_layers_on_thickness(const FilterParams& p) {
    py::handle self = p.self, minimum = p.min_layer_thickness;
    if (minimum.is_none()) qx::raise(PyExc_TypeError, "'min_layer_thickness' must be a real number, not NoneType");
    py::list layers = layers_of(self);
    py::list replacements, block;
    py::object make_replacement = ns[QX_NAME("_get_replacement_dict_from_soil_layer_block")];
    auto close_block = [&] {
        // The list itself is passed because the helper may take its last entry back before the new
        // one is appended.
        replacements.append(make_replacement(block, layers, minimum, replacements));
        block = py::list();
    };
    for (py::handle layer : py::list(qx::steal(PySequence_List(layers.ptr())))) {
        // A block is closed as soon as it spans the minimum, so a long run of thin layers becomes
        // several layers. With a minimum of 0.5 and layers of 0.3, two layers span 0.6 and the
        // third starts a new block.
        if (py::len(block) > 0 && !qx::less(block_span(block), minimum)) close_block();
        if (qx::less(layer.attr(QX_NAME("thickness")), minimum))
            block.append(layer);
        else if (py::len(block) > 0)
            close_block();
    }
    // Thin layers at the bottom have no thick layer after them to close their block.
    if (py::len(block) > 0) close_block();

    all_or_nothing(layers, [&] {
        // Indices refer to the list before any edit, and entries run from top to bottom. Working
        // backwards keeps the earlier ones valid: replacing 5 to 7 first does not shift 0 to 2.
        for (Py_ssize_t r = py::len(replacements) - 1; r >= 0; --r) {
            py::object entry = replacements[r];
            Py_ssize_t start = py::object(entry[py::handle(QX_NAME("start_index"))]).cast<Py_ssize_t>();
            Py_ssize_t end = py::object(entry[py::handle(QX_NAME("end_index"))]).cast<Py_ssize_t>();
            if (PySequence_DelSlice(layers.ptr(), start, end) < 0) throw py::error_already_set();
            layers.attr(QX_NAME("insert"))(start, entry[py::handle(QX_NAME("new_layer"))]);
        }
        // Only the True object itself turns this on; another truthy value such as 1 does not. It
        // runs inside the guarded change, so a failed merge also undoes the replacements.
        if (p.merge_adjacent_same_soil_layers == Py_True) self.attr(QX_NAME("_merge_adjacent_same_soil_layers"))();
    });
    return qx::borrow(self);
}

py::object SoilLayout_merge_adjacent_same_soil_layers(const qx::Self& p) {
    py::list layers = layers_of(p.self);
    all_or_nothing(layers, [&] { merge_layers(layers); });
    return {};
}

py::object SoilLayout_update_bottom_depth(const qx::Self& p) {
    py::list layers = layers_of(p.self);
    all_or_nothing(layers, [&] { move_bottoms(layers); });
    return {};
}

py::object SoilLayout_update_layers(const qx::Self& p) {
    py::list layers = layers_of(p.self);
    all_or_nothing(layers, [&] {
        // Merging comes first, so properties are weighted before any bottom is moved. Each call
        // guards only its own work; the outer snapshot is what undoes a finished merge when the
        // bottom update fails.
        p.self.attr(QX_NAME("_merge_adjacent_same_soil_layers"))();
        p.self.attr(QX_NAME("_update_bottom_depth"))();
    });
    return {};
}

}  // namespace geo
