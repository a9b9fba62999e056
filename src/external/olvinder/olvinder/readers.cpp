// The readers of the result document: OlvinderOutputFileParser (streamed, section by section,
// with its nested SectionResult) and OutputFileParser (the whole document in memory).
#include "module.h"

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function
#include "result_tree.h"

namespace olvinder {

namespace {


const size_t CHUNK = 1 << 16;

py::object section_result_class() { return global("OlvinderOutputFileParser").attr(QX_NAME("SectionResult")); }

[[noreturn]] void not_available(const std::string& prefix, py::handle id) {
    qx::raise_error("ParsingError", prefix + qx::str(id) + "' is not available in the result file.");
}

// ---- SectionResult -------------------------------------------------------------------------

py::object sr_init(qx::Args a) {
    a[0].attr(QX_NAME("_id")) = a[1];
    a[0].attr(QX_NAME("_element")) = a[2];
    return py::none();
}

py::object sr_id(qx::Args a) { return a[0].attr(QX_NAME("_id")); }

py::object sr_iter_extremes(qx::Args a) {
    Element section = element_of(a[0].attr(QX_NAME("_element")));
    py::list items;
    std::vector<Element> containers = children(section, "ExtremeResults");
    if (!containers.empty())
        for (const Element& e : children(containers.front(), nullptr)) items.append(wrap(e));
    return items.attr("__iter__")();
}

py::object results(py::handle self, Check check) {
    py::list out;
    for (py::handle extreme : self.attr(QX_NAME("_iter_extreme_results"))()) out.append(read_check(element_of(extreme), check));
    return out;
}

py::object sr_capacity(qx::Args a) { return results(a[0], Check::Capacity); }
py::object sr_shear(qx::Args a) { return results(a[0], Check::Shear); }
py::object sr_torsion(qx::Args a) { return results(a[0], Check::Torsion); }
py::object sr_interaction(qx::Args a) { return results(a[0], Check::Interaction); }
py::object sr_crack_width(qx::Args a) { return results(a[0], Check::CrackWidth); }
py::object sr_detailing(qx::Args a) { return results(a[0], Check::Detailing); }
py::object sr_stress_limitation(qx::Args a) { return results(a[0], Check::StressLimitation); }
py::object sr_fatigue(qx::Args a) { return results(a[0], Check::Fatigue); }

const char* const CHECKS[] = {"capacity",    "shear",     "torsion",           "interaction",
                              "crack_width", "detailing", "stress_limitation", "fatigue"};

py::object sr_extremes(qx::Args a) {
    std::vector<py::list> lists;
    size_t n = SIZE_MAX;
    for (const char* name : CHECKS) {
        lists.push_back(py::list(a[0].attr(name)()));
        n = std::min(n, static_cast<size_t>(lists.back().size()));
    }
    py::list out;
    for (size_t i = 0; i < n; ++i) {
        py::dict d;
        for (size_t k = 0; k < 8; ++k) d[CHECKS[k]] = lists[k][i];
        out.append(d);
    }
    return out;
}

// ---- the streamed walk ---------------------------------------------------------------------

// One walk of section_results(): reads the stream in chunks and hands out each completed
// section, which owns its elements (nothing is emptied behind the caller's back).
struct SectionWalk {
    py::object reader, file;
    TreeBuilder builder{"SectionConcreteCheckResult"};
    std::unique_ptr<qx::XmlStream> parser;
    bool started = false, finished = false, ended = false;
    qx::XmlStream::Error error;
    bool failed = false;

    py::object next() {
        if (ended) throw py::stop_iteration();
        if (!started) {
            started = true;
            file.attr(QX_NAME("seek"))(0);
            parser = std::make_unique<qx::XmlStream>(builder, true, nullptr, false);
        }
        while (builder.done.empty()) {
            if (failed) {
                ended = true;
                qx::raise_object(parse_error(error));
            }
            if (finished) {
                ended = true;
                reader.attr(QX_NAME("_reset_file"))();
                throw py::stop_iteration();
            }
            py::object chunk = file.attr(QX_NAME("read"))(CHUNK);
            char* data = nullptr;
            Py_ssize_t size = 0;
            if (PyBytes_AsStringAndSize(chunk.ptr(), &data, &size) < 0) throw py::error_already_set();
            bool last = size == 0;
            qx::XmlStream::Status status;
            {
                py::gil_scoped_release unlocked;
                status = parser->feed(data, static_cast<size_t>(size), last);
            }
            if (status == qx::XmlStream::HandlerFailed) throw std::bad_alloc();
            if (status != qx::XmlStream::Ok) {
                failed = true;
                error = parser->error();
            }
            if (last) finished = true;
        }
        Element section{builder.done.front(), 0};
        builder.done.pop_front();
        py::object id = section_id(section);
        return section_result_class()(id, wrap(section));
    }
};

// ---- OlvinderOutputFileParser --------------------------------------------------------------

py::object stream_init(qx::Args a) {
    a[0].attr(QX_NAME("_pos")) = a[1].attr(QX_NAME("tell"))();
    a[0].attr(QX_NAME("_file")) = a[1];
    return py::none();
}

py::object reset_file(qx::Args a) {
    a[0].attr(QX_NAME("_file")).attr(QX_NAME("seek"))(a[0].attr(QX_NAME("_pos")));
    return py::none();
}

py::object section_results(qx::Args a) {
    SectionWalk walk;
    walk.reader = qx::borrow(a[0]);
    walk.file = a[0].attr(QX_NAME("_file"));
    return py::cast(std::move(walk));
}

py::handle StreamParser_cls;

py::object stream_section_result(qx::Args a) {
    // With the reader's own walk and an integer id, sections with other plain ids are skipped
    // while parsing instead of being built and handed out.
    long long wanted = 0;
    bool own_walk = py::type::handle_of(a[0]).attr(QX_NAME("section_results")).is(StreamParser_cls.attr(QX_NAME("section_results")));
    if (own_walk && PyLong_CheckExact(a[1].ptr())) {
        int overflow = 0;
        wanted = PyLong_AsLongLongAndOverflow(a[1].ptr(), &overflow);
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
        filtered.reader = qx::borrow(a[0]);
        filtered.file = a[0].attr(QX_NAME("_file"));
        filtered.builder.only(wanted);
        walk = py::cast(std::move(filtered));
    } else {
        walk = a[0].attr(QX_NAME("section_results"))();
    }
    for (py::handle section : walk) {
        if (qx::truthy(qx::steal(PyObject_RichCompare(section.attr(QX_NAME("id_")).ptr(), a[1].ptr(), Py_EQ)))) {
            a[0].attr(QX_NAME("_reset_file"))();
            return qx::borrow(section);
        }
    }
    not_available("section with id '", a[1]);
}

// ---- OutputFileParser ----------------------------------------------------------------------

py::object whole_init(qx::Args a) {
    py::object content = a[1].attr(QX_NAME("getvalue"))();
    std::string data;
    const char* encoding = nullptr;
    if (PyUnicode_Check(content.ptr())) {
        data = content.cast<std::string>();
        encoding = "UTF-8";  // text: its declared encoding plays no part
    } else {
        data = py::bytes(qx::steal(PyBytes_FromObject(content.ptr())));
    }
    TreePtr tree;
    qx::XmlStream::Error error;
    if (!parse_document(data.data(), data.size(), encoding, tree, error)) {
        py::object cause = parse_error(error);
        qx::raise_from(qx::error_type("ParsingError"), "Provided 'xml_file' is not a valid XML file.", cause);
    }
    a[0].attr(QX_NAME("_root")) = wrap(Element{tree, 0});
    return py::none();
}

std::vector<Element> sections(py::handle self) {
    return children(element_of(self.attr(QX_NAME("_root"))), "SectionConcreteCheckResult");
}

py::object section_ids(qx::Args a) {
    py::list ids;
    for (const Element& s : sections(a[0])) ids.append(section_id(s));
    return ids;
}

py::object element_to_dict_method(qx::Args a) { return element_to_dict(element_of(a[1])); }
py::object raw_results(qx::Args a) { return element_to_dict(element_of(a[0].attr(QX_NAME("_root")))); }

py::object section_element(qx::Args a) {
    for (const Element& s : sections(a[0]))
        if (qx::truthy(qx::steal(PyObject_RichCompare(section_id(s).ptr(), a[1].ptr(), Py_EQ)))) return wrap(s);
    not_available("section with id 'section_id = ", a[1]);
}

py::object whole_result(qx::Args a, const char* method) {
    py::object element = a[0].attr("_section_element")(a[1]);
    return section_result_class()(a[1], element).attr(method)();
}

py::object capacity_results(qx::Args a) { return whole_result(a, "capacity"); }
py::object shear_results(qx::Args a) { return whole_result(a, "shear"); }
py::object crack_width_results(qx::Args a) { return whole_result(a, "crack_width"); }
py::object detailing_results(qx::Args a) { return whole_result(a, "detailing"); }
py::object stress_limitation_results(qx::Args a) { return whole_result(a, "stress_limitation"); }
py::object fatigue_results(qx::Args a) { return whole_result(a, "fatigue"); }

}  // namespace

void init_readers(qx::Module& m) {
    init_elements(m);
    py::class_<SectionWalk>(m, "_SectionWalk")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &SectionWalk::next);
    qx::keep(m.attr("_SectionWalk"));  // registered for the walks, but no name of the module
    py::delattr(m, "_SectionWalk");

    qx::Class stream(m, "OlvinderOutputFileParser");
    stream
        .doc("Streaming parser of the Olvinder result document, for very large result files.\n\n"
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
        .def({"__init__", "(self, xml_file: BinaryIO)", stream_init, ":param xml_file: the Olvinder result file."})
        .def({"_reset_file", "(self) -> None", reset_file,
              "Put the file back at the position it had when the parser was made."})
        .def({"section_result", "(self, id_: int) -> 'OlvinderOutputFileParser.SectionResult'", stream_section_result,
              "Retrieve the section result of the provided id.\n\n:raises ParsingError: when no section has this id."})
        .def({"section_results", "(self) -> Iterator['OlvinderOutputFileParser.SectionResult']", section_results,
              "The results of all sections, one at a time.", {}, true});

    qx::Class sr(stream, "SectionResult");
    sr.doc("Parsed result section, on which specific results can be retrieved.")
        .def({"__init__", "(self, id_: int, element: ET.Element)", sr_init,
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
    stream.nested("SectionResult", sr.build());
    StreamParser_cls = qx::keep(stream.build());

    qx::Class whole(m, "OutputFileParser");
    whole.def({"__init__", "(self, xml_file: StringIO)", whole_init,
               "Parser of the Olvinder result document held in memory. For very large result files, use "
               ":class:`OlvinderOutputFileParser`.\n\n"
               "Example::\n\n"
               "    parser = OutputFileParser(analysis.get_output_file())\n"
               "    for section_id in parser.section_ids:\n"
               "        capacity = parser.capacity_results(section_id)\n\n"
               ":param xml_file: the Olvinder result file.\n"
               ":raises ParsingError: when the file is not valid XML."})
        .property({"section_ids", "(self) -> List[int]", section_ids})
        .def_class({"_element_to_dict", "(cls, e: ET.Element) -> dict", element_to_dict_method})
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
