// The function maker's templates as the build's interpreter compiled them (make_templates.py).
#pragma once

namespace qx::layer_templates {

struct Entry {
    const char* key;   // template_key's text of the shape
    const char* data;  // the code object, marshalled
    long size;
};

extern const long magic;   // the interpreter's magic number, as PyImport_GetMagicNumber gives it
extern const int version;  // 0xMMmm: its major and minor version
extern const Entry entries[];
extern const int count;

}  // namespace qx::layer_templates
