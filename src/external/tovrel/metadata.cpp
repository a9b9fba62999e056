// Metadata: the identification data written into the input file.
#include "module.h"

#include "declared.h"

namespace tovrel {
namespace {

// What the serializer writes of the stored fields, resolved by name when the class is made.
qx::Forever<declared::Fields> metadata_fields;

// The leading parameters of the Metadata signature in `init_metadata`, up to title_3; the check
// has no use for the two flags that follow them there.
QX_PARAMS(MetadataCheckParams, self, file_name, company, created_by, title_1, title_2, title_3);
py::object Metadata_check(const MetadataCheckParams& p) {
    for (py::handle title : {p.title_1, p.title_2, p.title_3}) {
        // The length counts characters, not encoded bytes. A title of 50 characters passes and one
        // of 51 raises with its length in the message.
        Py_ssize_t n = py::len(title);
        if (n > 50) fail("Max amount of character of identification title is 50: " + std::to_string(n) + " present.");
    }
    return py::none();
}

py::object Metadata_serialize(const qx::Self& p) {
    py::handle self = p.self;
    // Read once for both strings, so date and time belong to the same moment even when the call
    // runs across midnight.
    py::object now = qx::lookup<"datetime">("datetime").attr(QX_NAME("now"))();
    py::dict d;
    // With the flag off a fixed date is written, which keeps the key present and the output the
    // same from one day to the next; the time below works alike.
    d[QX_NAME("date")] = qx::truthy(self.attr(QX_NAME("_write_date"))) ? now.attr(QX_NAME("strftime"))("%d/%m/%Y")
                                                                       : py::str("01/01/1900");
    d[QX_NAME("time")] =
        qx::truthy(self.attr(QX_NAME("_write_time"))) ? now.attr(QX_NAME("strftime"))("%H:%M:%S") : py::str("00:00:00");
    metadata_fields->copy(d, self);
    return d;
}

}  // namespace

// Fills `metadata_fields` before the class is published in `Metadata_cls`, since
// `Metadata_serialize` reads it on each call.
void init_metadata(qx::Module& m) {
    qx::Class c(m, "Metadata");
    c.doc(
        "Identification data of the input file: file name, company, author, three title lines (at most 50 "
        "characters each) and whether the real date and time are written.");
    *metadata_fields = declared::init(c, {.signature = "(self, file_name: str = '-', company: str = '-', "
                                                       "created_by: str = '-', title_1: str = '-', title_2: str = '-', "
                                                       "title_3: str = '-', write_date: bool = False, "
                                                       "write_time: bool = False)",
                                          .check = Metadata_check})
                           .all("_serialize", {"write_date", "write_time"});
    c.def({"_serialize", "(self) -> Dict[str, str]", Metadata_serialize});
    Metadata_cls = qx::keep(c.build());
}

}  // namespace tovrel
