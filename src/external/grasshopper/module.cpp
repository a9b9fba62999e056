// Module `external.grasshopper`: Grasshopper scripts run on the "grasshopper" queue with their
// input parameters as data trees.
#include "workers/program_workers.h"
#include "qx_signatures.h"

namespace py = pybind11;
namespace {

// Bound first in the module's init. The code below finds `_DataTree`, `_index_of_branch`,
// `_convert_dict_to_gh_trees` and `_JobContent` here by name on each call, so the module
// attributes must keep these names.
qx::Namespace ns;  // the module's globals, read at call time

// _DataTree

QX_SIGNATURE(DataTreeInitParams, "(self, name: str)");
// The dict in `data` goes into the job content as it stands, so its keys are part of the format
// that is sent. A tree named "my_int" starts as {"ParamName": "my_int", "InnerTree": {}}.
py::object DataTree_init(const DataTreeInitParams& p) {
    py::dict data;
    data[QX_NAME("ParamName")] = p.name;
    data[QX_NAME("InnerTree")] = py::dict();
    p.self.attr(QX_NAME("data")) = data;
    return {};
}

QX_SIGNATURE(DataTreeAppendParams, "(self, path: list, items: list) -> None");
// Adds one branch: path [0, 1] with items [5] sets InnerTree["0;1"] to [{"data": 5}]. The items
// are wrapped but not converted; making text of them is up to the caller.
py::object DataTree_append(const DataTreeAppendParams& p) {
    std::string key;
    bool first = true;
    for (py::handle element : py::iter(p.path)) {
        // The separator goes before each element but the first, so a path of one element has none
        // and an empty path gives the key "".
        key += (first ? "" : ";") + qx::str(element);
        first = false;
    }
    py::list records;
    for (py::handle item : py::iter(p.items)) {
        py::dict record;
        record[QX_NAME("data")] = item;
        records.append(record);
    }
    py::object tree = p.self.attr(QX_NAME("data"))[QX_NAME("InnerTree")];
    // An assignment, so a second append with the same path replaces the records of the first
    // instead of adding to them.
    tree[py::str(key)] = records;
    return {};
}

// _index_of_branch: the runs of decimal digits, as integers.
QX_SIGNATURE(IndexOfBranchParams, "(branch_input: str) -> List[int]");
// "{0;1;12}" gives [0, 1, 12], and text without digits gives an empty list. Braces, separators and
// signs are dropped, so "-1" gives [1].
py::object index_of_branch(const IndexOfBranchParams& p) {
    return py::list(qx::lookup<"builtins">("map")(qx::lookup<"builtins">("int"),
                                                  qx::lookup<"re">("findall")(R"(\d+)", p.branch_input)));
}

// The default branch path: one element, the set holding 0 (its text is "{0}").
py::list default_path() {
    // A set is used for its text: `DataTree_append` puts str({0}) in the key, which makes it "{0}"
    // with braces. Keys made from a dict's branches have no braces.
    py::set zero;
    zero.add(py::int_(0));
    py::list path;
    path.append(zero);
    return path;
}

QX_SIGNATURE(ConvertDictToGhTreesParams, "(d: dict) -> List[_DataTree]");
// Makes one tree per entry, in the order of the dict. The type of the value decides the branches:
// a dict gives one branch per key, anything else a single branch at the default path.
py::object convert_dict_to_gh_trees(const ConvertDictToGhTreesParams& p) {
    py::list trees;
    py::object DataTree = ns[QX_NAME("_DataTree")];
    for (py::handle item : py::iter(p.d.attr(QX_NAME("items"))())) {
        py::tuple pair(py::reinterpret_borrow<py::object>(item));
        py::object name = pair[0], value = pair[1];
        py::object tree = DataTree(name);
        if (PyDict_Check(value.ptr())) {
            for (py::handle branch_item : py::iter(value.attr(QX_NAME("items"))())) {
                py::tuple branch(py::reinterpret_borrow<py::object>(branch_item));
                py::object values = branch[1];
                // A branch needs at least one value: item 0 of an empty list raises IndexError.
                py::object first = values[py::int_(0)];
                py::list items;
                // The first element decides for the whole branch. If it is a dict, each element
                // must be one with a "data" key, whose value is taken unchanged; otherwise each
                // element becomes text.
                bool records = PyDict_Check(first.ptr());
                for (py::handle element : py::iter(values))
                    items.append(records ? py::object(element[QX_NAME("data")]) : py::object(py::str(element)));
                // For '{0;1;1}': [1, 2] the path is [0, 1, 1] and the items are ["1", "2"], stored
                // under the key "0;1;1".
                tree.attr(QX_NAME("append"))(ns[QX_NAME("_index_of_branch")](branch[0]), items);
            }
        } else if (PyBool_Check(value.ptr())) {
            // A bool has its own case so that it stays a bool; the last case would send it as the
            // text "True".
            py::list items;
            items.append(value);
            tree.attr(QX_NAME("append"))(default_path(), items);
        } else if (PyList_Check(value.ptr())) {
            // The elements of a plain list keep their types, unlike those of a dict's branches:
            // [1, 2] is stored under "{0}" as [{"data": 1}, {"data": 2}].
            tree.attr(QX_NAME("append"))(default_path(), value);
        } else {
            // Whatever is left becomes text: 1 is sent as "1" and None as "None".
            py::list items;
            items.append(py::str(value));
            tree.attr(QX_NAME("append"))(default_path(), items);
        }
        trees.append(tree);
    }
    return trees;
}

// GrasshopperAnalysis

// The data trees of the input parameters (none: no trees).
QX_SIGNATURE(AnalysisInitParams, "(self, *, script: File, input_parameters: Dict[str, Any] = None)");
py::object Analysis_input_trees(const AnalysisInitParams& p) {
    // None and an empty dict are both false, so both lead to an empty list of trees.
    py::object parameters = qx::truthy(p.input_parameters) ? qx::borrow(p.input_parameters) : py::dict();
    return ns[QX_NAME("_convert_dict_to_gh_trees")](parameters);
}

// Takes the trees made from the input parameters and sends the `data` dict of each, in order,
// beside the script's bytes as base64 text.
py::object Analysis_generate_job_content(const qx::Self& p) {
    py::list values;
    for (py::handle tree : py::iter(p.self.attr(QX_NAME("_input_trees")))) values.append(tree.attr(QX_NAME("data")));
    py::dict kwargs;
    kwargs[QX_NAME("algo")] = workers::base64_text(p.self.attr(QX_NAME("script")).attr(QX_NAME("getvalue_binary"))());
    kwargs[QX_NAME("pointer")] = py::none();
    kwargs[QX_NAME("values")] = values;
    return ns[QX_NAME("_JobContent")](**kwargs);
}

py::object Analysis_get_output(const qx::Self& p) {
    return p.self.attr(QX_NAME("_get_result_content"))()[QX_NAME("output")];
}

const char* const ANALYSIS_DOC =
    "::version(v14.8.0)\n\n"
    "Performs an analysis using Grasshopper on a remote server by means of a worker. Start the analysis with\n"
    ":meth:`execute` and an appropriate timeout (in seconds); retrieve the output with :meth:`get_output`.\n\n"
    "Usage:\n\n.. code-block:: python\n\n"
    "    input_parameters = dict(\n"
    "        my_int=1,\n"
    "        my_bool=True,\n"
    "        my_string=\"test\",\n"
    "        my_list=[1, 2, 3],\n"
    "        my_dict={'{0;0;0}': [1], '{0;1;1}': [1, 2, 3]},\n"
    "    )\n"
    "    analysis = GrasshopperAnalysis(script=script, input_parameters=input_parameters)\n"
    "    analysis.execute(timeout=10)\n"
    "    output = analysis.get_output()\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";

const char* const INIT_DOC =
    ":param script: Grasshopper script (.gh)\n"
    ":param input_parameters: input parameters passed to the Grasshopper script; their key names are\n"
    "    matched with the Hops parameter names in Grasshopper and substituted accordingly";

const char* const GET_OUTPUT_DOC =
    "Retrieve the output generated by running the Grasshopper analysis; call :meth:`execute` first.\n\n"
    "The output holds \"absolutetolerance\" (float), \"angletolerance\" (float), \"modelunits\" (str),\n"
    "\"algo\" (str), \"pointer\" (str), \"cachesolve\" (bool), \"recursionlevel\" (int), \"values\" (list of\n"
    "dict), \"warnings\" (list of str) and \"errors\" (list of str).";

}  // namespace

QX_MODULE(grasshopper, m) {
    // Comes before the rest because the functions read the module's names through `ns`.
    ns.bind(m);
    m.attr("base64") = qx::import_module("base64");
    m.attr("re") = qx::import_module("re");
    qx::import_from(m, "typing", {"Any", "cast", "List", "Dict"});
    // `_JobContent` is not just re-exported: `Analysis_generate_job_content` looks it up in this
    // module.
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_JobContent"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::set_all(m, {"GrasshopperAnalysis"});

    qx::Class tree(m, "_DataTree");
    tree.def({"__init__", DataTree_init})
        .def({"append", DataTree_append,
              "Append a path to the tree.\n\n:param path: list of integers defining a path\n"
              ":param items: list of data to add to the tree"});
    tree.build();
    qx::def(m, {"_index_of_branch", index_of_branch, "Translate a branch index to a list of integers."});
    qx::def(m, {"_convert_dict_to_gh_trees", convert_dict_to_gh_trees,
                "Take a dictionary and convert it to a list of Grasshopper data trees.\n\n"
                ":param d: dictionary whose keys match the Hops parameter names in Grasshopper"});

    // The signature text here is the same as that of `AnalysisInitParams`, which
    // `Analysis_input_trees` receives; change both together.
    workers::build_program_analysis(
        m, {.class_name = "GrasshopperAnalysis",
            .queue = "grasshopper",
            .imports = {},
            .doc = ANALYSIS_DOC,
            .init = {.signature = "(self, *, script: File, input_parameters: Dict[str, Any] = None)",
                     .doc = INIT_DOC,
                     .stores = "script",
                     .computed = {{"_input_trees=input_parameters", Analysis_input_trees}},
                     .farwork = {.passing = workers::FarworkArgs::both_by_keyword}},
            .members = {{"_generate_job_content", "(self) -> _JobContent", Analysis_generate_job_content},
                        {"get_output", "(self) -> dict", Analysis_get_output, GET_OUTPUT_DOC}}});
}
