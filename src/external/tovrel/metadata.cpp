// Metadata: the identification data written into the input file.
#include "module.h"

namespace tovrel {
namespace {

const char* const METADATA_FIELDS[] = {"_file_name", "_company",    "_created_by", "_title_1",
                              "_title_2",   "_title_3",    "_write_date", "_write_time"};

py::object Metadata_init(qx::Args a) {
    for (int i = 4; i <= 6; ++i) {
        Py_ssize_t n = PyObject_Length(a[i].ptr());
        if (n < 0) throw py::error_already_set();
        if (n > 50)
            fail("Max amount of character of identification title is 50: " + std::to_string(n) + " present.");
    }
    for (int i = 0; i < 8; ++i) a[0].attr(METADATA_FIELDS[i]) = a[i + 1];
    return py::none();
}

py::object Metadata_serialize(qx::Args a) {
    py::handle self = a[0];
    py::object now = qx::lookup("datetime", "datetime").attr("now")();
    py::dict d;
    d["date"] = qx::truthy(self.attr("_write_date")) ? now.attr("strftime")("%d/%m/%Y") : py::str("01/01/1900");
    d["time"] = qx::truthy(self.attr("_write_time")) ? now.attr("strftime")("%H:%M:%S") : py::str("00:00:00");
    const char* keys[] = {"file_name", "company", "created_by", "title_1", "title_2", "title_3"};
    for (int i = 0; i < 6; ++i) d[keys[i]] = self.attr(METADATA_FIELDS[i]);
    return std::move(d);
}

}  // namespace

void init_metadata(qx::Module& m) {
    qx::Class c(m, "Metadata");
    c.doc("Identification data of the input file: file name, company, author, three title lines (at most 50 "
          "characters each) and whether the real date and time are written.")
        .def({"__init__",
              "(self, file_name: str = '-', company: str = '-', created_by: str = '-', title_1: str = '-', "
              "title_2: str = '-', title_3: str = '-', write_date: bool = False, write_time: bool = False)",
              Metadata_init})
        .def({"_serialize", "(self) -> Dict[str, str]", Metadata_serialize});
    Metadata_cls = qx::keep(c.build());
}

}  // namespace tovrel
