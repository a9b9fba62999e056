// The readers of the result document: OlvinderOutputFileParser (streamed, section by section,
// with its nested SectionResult) and OutputFileParser (the whole document in memory).
#include "module.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function
#include "result_tree.h"
#include "qx_signatures.h"

namespace olvinder {

namespace {

// Turns XML result documents into Python lists and dicts of check results, by two routes. The
// streaming parser walks a seekable binary file and hands out one section at a time, while the
// in-memory parser builds the whole tree at once and searches it by section id. Both wrap a
// section in the same SectionResult class, which gives one list per check with one entry per
// extreme. Methods and classes are looked up through Python, so replacements are honoured; where
// nothing is replaced, the native functions are called directly. The streaming parser remembers
// the file position it started with and puts it back when a walk completes or a section is found.
const size_t CHUNK = 1 << 16;

// Looked up on every use, so a SectionResult class put in place of the built-in one is used by
// both parsers.
py::object section_result_class() { return ns[QX_NAME("OlvinderOutputFileParser")].attr(QX_NAME("SectionResult")); }

// `prefix` must end inside an open quote, since the text added here closes it. With the prefix
// "section with id '" and id 7 the message reads: section with id '7' is not available in the
// result file.
[[noreturn]] void not_available(const std::string& prefix, py::handle id) {
    qx::raise_error(qx::errors::ParsingError, prefix + qx::shown(id) + "' is not available in the result file.");
}

// ---- SectionResult -------------------------------------------------------------------------

QX_SIGNATURE(SrInitParams, "(self, id_: int, element: ET.Element)");
// The id is stored as passed and is not compared with the one in the element.
py::object sr_init(const SrInitParams& p) {
    p.self.attr(QX_NAME("_id")) = p.id_;
    p.self.attr(QX_NAME("_element")) = p.element;
    return py::none();
}

py::object sr_id(const qx::Self& p) { return p.self.attr(QX_NAME("_id")); }

// The extremes of a section: the children of its first ExtremeResults.
std::vector<Element> extremes_in(const Element& section) {
    // Only the first container counts. A section without one has no extremes, so each check then
    // gives an empty list instead of an error.
    std::vector<Element> containers = children(section, Tag::ExtremeResults);
    return containers.empty() ? std::vector<Element>() : children(containers.front());
}

std::vector<Element> extremes_of(py::handle self) { return extremes_in(element_of(self.attr(QX_NAME("_element")))); }

// The extremes of the section's `_element` while it is the same element of this module's own (its
// tree never changes), for the checks read one after another by extremes().
struct ExtremesCache {
    // A strong reference: while it is held, no other object can take the same address, so the
    // identity test in of() cannot match by accident.
    py::object element;
    std::vector<Element> extremes;
    // Fetches `_element` on each call, so an element swapped between two checks is noticed and its
    // extremes are read anew. The returned reference is good until the next call, which may
    // replace the vector.
    const std::vector<Element>& of(py::handle self) {
        py::object e = self.attr(QX_NAME("_element"));
        if (!element || !e.is(element)) {
            // Filled before `element` is set, so if reading throws, the cache still holds its old,
            // matching pair.
            extremes = extremes_in(element_of(e));
            // An element of another type may be changed by its owner between two checks. It is
            // therefore not remembered, and the next call reads it again.
            element = py::isinstance<Element>(e) ? e : py::object();
        }
        return extremes;
    }
};

// Collects and wraps all extremes first and then returns an iterator over that list, so a later
// change of `_element` does not affect an iteration under way.
py::object sr_iter_extremes(const qx::Self& p) {
    py::list items;
    for (const Element& e : extremes_of(p.self)) items.append(wrap(e));
    return items.attr(QX_NAME("__iter__"))();
}

// Plain handles used only for identity tests; init_readers fills them and keeps the objects alive.
py::handle SectionResult_iter;       // the class's own _iter_extreme_results
// Indexed by the numeric value of Check. A change of order in that enumeration, here, or in the
// name lists of sr_extremes and init_readers has to be made in all of them, or results end up
// under the wrong key.
py::handle SectionResult_checks[8];  // and its own check methods, in the order of Check

// `method` is `function` bound to `self`: replaced neither on the class nor on the instance.
bool own_method(py::handle method, py::handle function, py::handle self) {
    // All three tests are needed. A plain function set on the instance is not a bound method, an
    // override in a subclass has another function, and a method borrowed from another instance, as
    // in `a.shear = b.shear`, has the right function but the wrong self.
    return PyMethod_Check(method.ptr()) && PyMethod_Function(method.ptr()) == function.ptr() &&
           PyMethod_Self(method.ptr()) == self.ptr();
}

// Gives one entry per extreme in the order they are met, so the lists of different checks line up
// by index. The cache is optional and pays off only when several checks are read in a row.
py::list results(py::handle self, Check check, ExtremesCache* cache = nullptr) {
    py::list out;
    py::object method = self.attr(QX_NAME("_iter_extreme_results"));
    if (own_method(method, SectionResult_iter, self)) {
        // Not replaced: the extremes straight from the section, without element objects.
        if (cache) {
            for (const Element& e : cache->of(self)) out.append(read_check(e, check));
        } else {
            for (const Element& e : extremes_of(self)) out.append(read_check(e, check));
        }
        return out;
    }
    // A replaced iterator decides which extremes count. Its items may be elements of another kind,
    // so each passes through element_of before it is read.
    for (py::handle extreme : method()) out.append(read_check(element_of(extreme), check));
    return out;
}

// The eight check bodies differ only in the Check they pass on. None gives a cache, so each
// separate call reads the extremes afresh.
py::object sr_capacity(const qx::Self& p) { return results(p.self, Check::Capacity); }
py::object sr_shear(const qx::Self& p) { return results(p.self, Check::Shear); }
py::object sr_torsion(const qx::Self& p) { return results(p.self, Check::Torsion); }
py::object sr_interaction(const qx::Self& p) { return results(p.self, Check::Interaction); }
py::object sr_crack_width(const qx::Self& p) { return results(p.self, Check::CrackWidth); }
py::object sr_detailing(const qx::Self& p) { return results(p.self, Check::Detailing); }
py::object sr_stress_limitation(const qx::Self& p) { return results(p.self, Check::StressLimitation); }
py::object sr_fatigue(const qx::Self& p) { return results(p.self, Check::Fatigue); }

// Turns the lists around: eight lists, one per check, become one dict per extreme. With three
// extremes, eight lists of three entries give three dicts of eight keys.
py::object sr_extremes(const qx::Self& p) {
    // The order matches Check, because the index is cast to it below. The names serve both as the
    // methods to look up and as the keys of the dicts.
    static const qx::Name CHECKS[] = {qx::Name("capacity"),          qx::Name("shear"),       qx::Name("torsion"),
                                      qx::Name("interaction"),       qx::Name("crack_width"), qx::Name("detailing"),
                                      qx::Name("stress_limitation"), qx::Name("fatigue")};
    std::vector<py::tuple> lists;
    // Starts at the largest value so that the first list sets the length. After that the shortest
    // list wins, as with zip: if a replaced check returns two entries and the others three, two
    // dicts come out.
    size_t n = SIZE_MAX;
    ExtremesCache cache;
    for (int k = 0; k < 8; ++k) {
        // The class's own check is read without a call through Python.
        py::object method = p.self.attr(CHECKS[k]);
        // The direct path shares the cache, so an unchanged section has its extremes collected
        // once and not eight times. A replaced check is called as a normal Python method and its
        // result is used instead.
        py::object found = own_method(method, SectionResult_checks[k], p.self)
                               ? py::object(results(p.self, static_cast<Check>(k), &cache))
                               : method();
        // A replaced check may return any iterable, even a generator; making it a tuple consumes
        // it once and gives a length and indexed access. The release and steal pair only changes
        // the C++ type and leaves the reference count alone.
        lists.push_back(py::reinterpret_steal<py::tuple>(qx::steal(PySequence_Tuple(found.ptr())).release()));
        n = std::min(n, static_cast<size_t>(lists.back().size()));
    }
    py::list out;
    for (size_t i = 0; i < n; ++i) {
        py::dict d;
        for (size_t k = 0; k < 8; ++k) qx::set_item(d, CHECKS[k], lists[k][i]);
        out.append(d);
    }
    return out;
}

// ---- the streamed walk ---------------------------------------------------------------------

// One walk of section_results(): reads the stream in chunks of 64 KiB (`read` looked up for each,
// each giving bytes) and hands out each completed section, which owns its elements (nothing is emptied behind the
// caller's back). When the scanner gives up, expat reads the stream again from its start and the
// sections already handed out are passed over.
struct SectionWalk {
    // Owned references, so the parser and its file outlive the walk even if the caller keeps
    // nothing but the iterator.
    py::object reader, file;
    bool filter = false;  // only sections with this id (see TreeBuilder::only)
    long long wanted = 0;
    std::unique_ptr<TreeBuilder> builder;
    std::unique_ptr<qx::XmlRead> read;
    // `failed` means that parsing has broken off while finished sections may still be waiting.
    // `ended` means the iteration is over, and from then on each call raises StopIteration.
    bool failed = false, ended = false;
    // `handed` counts the sections given to the caller; `skip` is how many rebuilt sections must
    // be dropped before the next one is new.
    size_t handed = 0, skip = 0;
    qx::XmlStream::Error error;

    // The builder of a reading: the first one, or one for the document read again, where without
    // nesting (or a filter) the sections handed out are the first ones of the document: they are
    // passed over unbuilt; otherwise built and dropped.
    qx::XmlHandler& new_builder() {
        // Has to be worked out before the next line replaces the builder, since it asks the old
        // one about nesting. On the first reading there is no builder, so this is false and `skip`
        // becomes 0. If five sections were out when a second reading starts, the new builder
        // either passes over five or builds five that next() throws away.
        bool plain = builder && !filter && !builder->nested();
        builder = std::make_unique<TreeBuilder>("SectionConcreteCheckResult");
        // The filter belongs to the builder, so a second reading needs it set again; otherwise
        // sections with other ids would come through.
        if (filter) builder->only(wanted);
        if (plain)
            builder->pass_over(handed);
        else
            skip = handed;
        return *builder;
    }

    // Alternates between two steps: hand out a finished section if one is waiting, else parse one
    // more chunk. A chunk may complete no section or several, so the loop runs until the queue has
    // something, the document ends or an error is due.
    py::object next() {
        if (ended) qx::raise(PyExc_StopIteration);
        if (!read) {
            // Done on the first call and not when the walk is created, so a walk that is never
            // advanced leaves the file position alone.
            file.attr(QX_NAME("seek"))(0);
            // The callback captures `this`, so the walk must not move in memory from here on. That
            // holds because py::cast has already moved it into its Python object before anyone can
            // call next().
            read = std::make_unique<qx::XmlRead>(
                file, qx::XmlOptions{.text = true, .namespaces = false},
                qx::XmlChunks{.size = CHUNK, .kind = qx::XmlChunks::ExpectedBytes, .read_each = true}, py::int_(0),
                [this]() -> qx::XmlHandler& { return new_builder(); });
        }
        while (true) {
            // Drops sections the caller already has. If fewer are ready than must be skipped, the
            // rest of the count carries over to the next chunk.
            for (; skip > 0 && !builder->done.empty(); --skip) builder->done.pop_front();
            if (!builder->done.empty()) break;
            // Checked only once the queue is empty, so sections completed before the error still
            // reach the caller. If parsing breaks after three finished sections, three calls
            // succeed and the fourth raises.
            if (failed) {
                ended = true;
                qx::raise_object(qx::xml_parse_error(error));
            }
            // `ended` is set before the reset, so if putting the file back raises, a further call
            // stops cleanly and does not read on. The reset goes through the attribute and so
            // respects an override.
            if (read->ended()) {
                ended = true;
                reader.attr(QX_NAME("_reset_file"))();
                qx::raise(PyExc_StopIteration);
            }
            qx::XmlReader::Status status = read->next();
            // pybind11 turns std::bad_alloc into a Python MemoryError.
            if (status == qx::XmlReader::HandlerFailed) throw std::bad_alloc();
            if (status != qx::XmlReader::Ok) {
                failed = true;
                // Copied because the error may be raised several calls later, after the waiting
                // sections have gone out.
                error = read->end().error;
            }
        }
        // Each finished section is a tree of its own with its root at index 0. The Element takes a
        // share of the tree before the queue lets go of it.
        Element section{builder->done.front(), 0};
        builder->done.pop_front();
        // Counted before the Python object is made, so a section whose constructor raises is still
        // treated as handed out and does not come again in a second reading.
        ++handed;
        py::object id = section_id(section);
        return section_result_class()(id, wrap(section));
    }
};

// ---- OlvinderOutputFileParser --------------------------------------------------------------

QX_SIGNATURE(StreamInitParams, "(self, xml_file: BinaryIO)");
// The file must support tell and seek. Nothing is parsed here; only the position to return to is
// noted.
py::object stream_init(const StreamInitParams& p) {
    p.self.attr(QX_NAME("_pos")) = p.xml_file.attr(QX_NAME("tell"))();
    p.self.attr(QX_NAME("_file")) = p.xml_file;
    return py::none();
}

py::object reset_file(const qx::Self& p) {
    p.self.attr(QX_NAME("_file")).attr(QX_NAME("seek"))(p.self.attr(QX_NAME("_pos")));
    return py::none();
}

// Each call makes a new walk with its own state. It has to be moved into Python, as its unique_ptr
// members cannot be copied.
py::object section_results(const qx::Self& p) {
    SectionWalk walk;
    walk.reader = qx::borrow(p.self);
    walk.file = p.self.attr(QX_NAME("_file"));
    return py::cast(std::move(walk));
}

// Set once the class is built; compared against to see whether a subclass has its own
// section_results.
py::handle StreamParser_cls;

QX_SIGNATURE(IdParams, "(self, id_: int) -> 'OlvinderOutputFileParser.SectionResult'");
py::object stream_section_result(const IdParams& p) {
    // With the reader's own walk and an integer id, sections with other plain ids are skipped
    // while parsing instead of being built and handed out.
    long long wanted = 0;
    // Looked up on the type, where a function comes out unbound and keeps its identity. A subclass
    // that merely inherits the method still passes this test.
    bool own_walk = py::type::handle_of(p.self)
                        .attr(QX_NAME("section_results"))
                        .is(StreamParser_cls.attr(QX_NAME("section_results")));
    // Only an exact int qualifies. A bool, a float or an int subclass takes the unfiltered walk,
    // where Python equality decides.
    if (own_walk && PyLong_CheckExact(p.id_.ptr())) {
        int overflow = 0;
        wanted = PyLong_AsLongLongAndOverflow(p.id_.ptr(), &overflow);
        // An id beyond 64 bits, such as 2 to the power 63, cannot be used as a filter, so the
        // plain walk takes over. The value -1 is also a valid id, so it counts as a failure only
        // if an exception is pending.
        if (overflow || (wanted == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            own_walk = false;
        }
    } else {
        own_walk = false;
    }
    py::object walk;
    if (own_walk) {
        SectionWalk filtered;
        filtered.reader = qx::borrow(p.self);
        filtered.file = p.self.attr(QX_NAME("_file"));
        filtered.filter = true;
        filtered.wanted = wanted;
        walk = py::cast(std::move(filtered));
    } else {
        walk = p.self.attr(QX_NAME("section_results"))();
    }
    // The id is compared even with the filter on, because the filter leaves out only sections with
    // other plain ids. The first match wins, and a later section with the same id is not looked
    // at.
    for (py::handle section : walk) {
        if (qx::truthy(qx::steal(PyObject_RichCompare(section.attr(QX_NAME("id_")).ptr(), p.id_.ptr(), Py_EQ)))) {
            // Leaving the loop early means the walk never reaches its own reset, so the position
            // is put back here. A search that finds nothing has already been reset by the end of
            // the walk.
            p.self.attr(QX_NAME("_reset_file"))();
            return qx::borrow(section);
        }
    }
    not_available("section with id '", p.id_);
}

// ---- OutputFileParser ----------------------------------------------------------------------

QX_SIGNATURE(WholeInitParams, "(self, xml_file: StringIO)");
py::object whole_init(const WholeInitParams& p) {
    // Takes the full contents whatever the current position, so the object must offer getvalue, as
    // StringIO and BytesIO do.
    py::object content = p.xml_file.attr(QX_NAME("getvalue"))();
    std::string data;
    const char* encoding = nullptr;
    if (PyUnicode_Check(content.ptr())) {
        data = qx::utf8(content);
        encoding = "UTF-8";  // text: its declared encoding plays no part
    } else {
        // Accepts bytes and also buffer objects such as a bytearray. `encoding` stays null here,
        // so no encoding is imposed on the parser.
        data = py::bytes(qx::steal(PyBytes_FromObject(content.ptr())));
    }
    TreePtr tree;
    qx::XmlStream::Error error;
    // The XML error becomes the cause of the ParsingError, so the traceback still shows what broke
    // in the document.
    if (!parse_document(data.data(), data.size(), encoding, tree, error)) {
        py::object cause = qx::xml_parse_error(error);
        qx::raise_from(qx::error_type(qx::errors::ParsingError), "Provided 'xml_file' is not a valid XML file.", cause);
    }
    // Index 0 is the root. The wrapper shares the tree, which therefore lives as long as `_root`
    // or an element taken from it.
    p.self.attr(QX_NAME("_root")) = wrap(Element{tree, 0});
    return py::none();
}

// Reads `_root` on each call and keeps no list, so the section ids and the searches always reflect
// the current root.
std::vector<Element> sections(py::handle self) {
    return children(element_of(self.attr(QX_NAME("_root"))), Tag::SectionConcreteCheckResult);
}

// Ids come in document order and repeat if two sections share one.
py::object section_ids(const qx::Self& p) {
    py::list ids;
    for (const Element& s : sections(p.self)) ids.append(section_id(s));
    return ids;
}

QX_SIGNATURE(ElementParams, "(cls, e: ET.Element) -> dict");
py::object element_to_dict_method(const ElementParams& p) { return element_to_dict(element_of(p.e)); }
py::object raw_results(const qx::Self& p) { return element_to_dict(element_of(p.self.attr(QX_NAME("_root")))); }

QX_PARAMS(SectionIdParams, self, section_id);
py::object section_element(const SectionIdParams& p) {
    // Python equality decides, so an equal value of another type also matches. With a repeated id
    // the first section is returned.
    for (const Element& s : sections(p.self))
        if (qx::truthy(qx::steal(PyObject_RichCompare(section_id(s).ptr(), p.section_id.ptr(), Py_EQ)))) return wrap(s);
    not_available("section with id 'section_id = ", p.section_id);
}

// Goes through the `_section_element` attribute and the looked-up class, so overrides of either
// apply. An unknown id raises in the search, before a SectionResult exists. The result object is
// dropped after one check, so asking for two checks searches for the section twice.
py::object whole_result(const SectionIdParams& p, const qx::Name& method) {
    py::object element = p.self.attr(QX_NAME("_section_element"))(p.section_id);
    return section_result_class()(p.section_id, element).attr(method)();
}

// Six of the eight checks have a method here; torsion and interaction can be had only through
// SectionResult or the raw results.
py::object capacity_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("capacity")); }
py::object shear_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("shear")); }
py::object crack_width_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("crack_width")); }
py::object detailing_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("detailing")); }
py::object stress_limitation_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("stress_limitation")); }
py::object fatigue_results(const SectionIdParams& p) { return whole_result(p, QX_NAME("fatigue")); }

}  // namespace

// The walk type comes first, then SectionResult, then the streaming parser that contains it. The
// handles for the identity tests are filled as soon as the class they come from is built.
void init_readers(qx::Module& m) {
    init_elements(m);
    // Registering the type is what lets py::cast turn a walk into a Python iterator. `__iter__`
    // returns the object itself, so a for loop continues the same walk and does not start again.
    py::class_<SectionWalk>(m, "_SectionWalk")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &SectionWalk::next);
    // The extra reference has to be taken before the name is deleted, as the deletion drops the
    // one held by the module.
    qx::keep(m.attr("_SectionWalk"));  // registered for the walks, but no name of the module
    py::delattr(m, "_SectionWalk");

    qx::Class stream(m, "OlvinderOutputFileParser");
    stream
        .doc(
            "Streaming parser of the Olvinder result document, for very large result files.\n\n"
            "Results that can be extracted from a section: capacity, shear, torsion, interaction, crack width, "
            "detailing, stress limitation and fatigue.\n\n"
            "Example, all sections::\n\n"
            "    with analysis.get_output_file(as_file=True).open_binary() as f:\n"
            "        parser = OlvinderOutputFileParser(f)\n"
            "        for section in parser.section_results():\n"
            "            capacity = section.capacity()\n\n"
            "Example, one section::\n\n"
            "    section = parser.section_result(2)\n\n"
            "Example, per extreme::\n\n"
            "    for extreme in section.extremes():\n"
            "        shear = extreme['shear']")
        .def({"__init__", stream_init, ":param xml_file: the Olvinder result file."})
        .def({"_reset_file", "(self) -> None", reset_file,
              "Put the file back at the position it had when the parser was made."})
        .def({"section_result", stream_section_result,
              "Retrieve the section result of the provided id.\n\n:raises ParsingError: when no section has this id."})
        .def({"section_results",
              "(self) -> Iterator['OlvinderOutputFileParser.SectionResult']",
              section_results,
              "The results of all sections, one at a time.",
              {},
              true});

    qx::Class sr(stream, "SectionResult");
    sr.doc("Parsed result section, on which specific results can be retrieved.")
        .def({"__init__", sr_init,
              "Do not construct this object yourself, but get it from "
              ":meth:`OlvinderOutputFileParser.section_results`."})
        .property({"id_", "(self) -> int", sr_id})
        .def({"extremes", "(self) -> List[dict]", sr_extremes,
              "All results combined per extreme for the current section."})
        .def({"_iter_extreme_results", "(self) -> Iterator[ET.Element]", sr_iter_extremes, nullptr, {}, true})
        .def({"capacity", "(self) -> List[Optional[dict]]", sr_capacity,
              "Capacity results of all extremes of the current section: Fu, Fu1, Fu2 (N, Qy, Qz, Mx, My, Mz), "
              "CheckValue and Result (new in v13.4.0); None for an extreme without results."})
        .def({"shear", "(self) -> List[Optional[dict]]", sr_shear,
              "Shear resistances of all extremes of the current section: Ved, Vrd, Vrdc, Vrdmax, Vrdr, Vrds, "
              "CheckValue and Result (new in v13.4.0); None for an extreme without results."})
        .def({"torsion", "(self) -> List[Optional[dict]]", sr_torsion,
              "::version(v13.4.0)\n\nTorsion results of all extremes of the current section: Ted, Trdc, Trdmax, Trds, "
              "Trd, CheckValue and Result; None for an extreme without results."})
        .def({"interaction", "(self) -> List[Optional[dict]]", sr_interaction,
              "::version(v13.4.0)\n\nInteraction results of all extremes of the current section: Ned, Medy, Medz, "
              "Ved, Ted, CheckValue, CheckValueShearAndTorsion, CheckValueShearTorsionAndBending and Result; None "
              "for an extreme without results."})
        .def({"crack_width", "(self) -> List[Optional[dict]]", sr_crack_width,
              "Crack width (short/long) results of all extremes of the current section; Result is new in "
              "v13.4.0; None for an extreme without results."})
        .def({"detailing", "(self) -> List[Optional[dict]]", sr_detailing,
              "Unity checks of the longitudinal and the shear reinforcement of all extremes of the current "
              "section; CheckValue, CheckValueLongReinf, CheckValueShearReinf and Result are new in v13.4.0."})
        .def({"stress_limitation", "(self) -> List[Optional[dict]]", sr_stress_limitation,
              "Short- and long-term stress limitation results of all extremes of the current section; the six "
              "per-check keys are new in v13.4.0."})
        .def({"fatigue", "(self) -> List[Optional[dict]]", sr_fatigue,
              "Fatigue results of all extremes of the current section; Result in the fatigue and the shear "
              "dictionaries is new in v13.4.0."});
    py::object section_result = sr.build();
    // Read from the class, not from an instance, so this is the bare function that
    // PyMethod_Function returns for a method nobody has replaced.
    SectionResult_iter = qx::keep(section_result.attr(QX_NAME("_iter_extreme_results")));
    // Same order as Check and as the names in sr_extremes, because position k is what links the
    // three.
    const char* const checks[] = {"capacity",    "shear",     "torsion",           "interaction",
                                  "crack_width", "detailing", "stress_limitation", "fatigue"};
    for (int k = 0; k < 8; ++k) SectionResult_checks[k] = qx::keep(section_result.attr(checks[k]));
    // Has to come before stream.build(), so that the finished parser class has the SectionResult
    // attribute which section_result_class() looks up.
    stream.nested("SectionResult", section_result);
    StreamParser_cls = qx::keep(stream.build());

    // Not related to the streaming parser by inheritance; it borrows only that class's
    // SectionResult, and does so when a result is asked for.
    qx::Class whole(m, "OutputFileParser");
    whole
        .def({"__init__", whole_init,
              "Parser of the Olvinder result document held in memory. For very large result files, use "
              ":class:`OlvinderOutputFileParser`.\n\n"
              "Example::\n\n"
              "    parser = OutputFileParser(analysis.get_output_file())\n"
              "    for section_id in parser.section_ids:\n"
              "        capacity = parser.capacity_results(section_id)\n\n"
              ":param xml_file: the Olvinder result file.\n"
              ":raises ParsingError: when the file is not valid XML."})
        .property({"section_ids", "(self) -> List[int]", section_ids})
        .def_class({"_element_to_dict", element_to_dict_method})
        .def({"raw_results", "(self) -> dict", raw_results,
              "The whole result document as nested dictionaries, for results that the methods do not extract."})
        .def({"_section_element", "(self, section_id: int) -> ET.Element", section_element})
        .def({"capacity_results", "(self, section_id: int) -> List[Optional[Dict[str, Any]]]", capacity_results,
              "Results of the applied internal forces, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."})
        .def({"shear_results", "(self, section_id: int) -> List[Optional[Dict[str, Any]]]", shear_results,
              "Shear resistances, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."})
        .def({"crack_width_results", "(self, section_id: int) -> List[Optional[Dict[str, Optional[Dict[str, Any]]]]]",
              crack_width_results,
              "Short- and long-term crack widths, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."})
        .def({"detailing_results", "(self, section_id: int) -> List[Optional[Dict[str, Optional[float]]]]",
              detailing_results,
              "Unity checks of the longitudinal and the shear reinforcement, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."})
        .def({"stress_limitation_results", "(self, section_id: int) -> List[Optional[Dict[str, Optional[float]]]]",
              stress_limitation_results,
              "Short- and long-term stress limitation results, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."})
        .def({"fatigue_results", "(self, section_id: int) -> List[Optional[dict]]", fatigue_results,
              "Fatigue results, for all extremes of the section.\n\n"
              ":raises ParsingError: if section_id is not in the result file."});
    whole.build();
}

}  // namespace olvinder
