"""Refuses an extension module whose thread-locals rely on more than the dynamic TLS model gives.

Usage: python check_tls.py PATH...   (a module, a folder searched for `*.so`, or a wheel)

A module that Python loads at run time reaches its thread-locals through __tls_get_addr. Two other
forms are refused, each named with the module:
- TLS descriptors (R_X86_64_TLSDESC, from -mtls-dialect=gnu2): the code keeps vector registers
  live across the descriptor's call, which the loader's slow path clobbered until glibc's bug 31372
  was fixed (2024), on a thread's first access to a module outside static TLS;
- the initial-exec model (R_X86_64_TPOFF64/32, or the STATIC_TLS flag): the loader must find room
  for the module's block in static TLS, and an import fails where many modules load.

The relocations are read as the loader reads them, from the dynamic segment. Exits 1 on a refusal.
"""

import os
import struct
import sys
import zipfile

EM_X86_64 = 62
PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_PLTRELSZ, DT_RELA, DT_RELASZ, DT_RELAENT, DT_JMPREL, DT_FLAGS = 0, 2, 7, 8, 9, 23, 30
DF_STATIC_TLS = 0x10
REFUSED = {  # x86-64 relocation type: what it says of the build
    36: "R_X86_64_TLSDESC (TLS descriptors: -mtls-dialect=gnu2)",
    18: "R_X86_64_TPOFF64 (the initial-exec TLS model)",
    23: "R_X86_64_TPOFF32 (the initial-exec TLS model)",
}


def problems(data):
    """What the ELF image `data` (a 64-bit little-endian shared object) has that is refused."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return ["not a 64-bit little-endian ELF file"]
    machine, = struct.unpack_from("<H", data, 18)
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    loads, dynamic = [], None
    for i in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    if dynamic is None:
        return ["no dynamic segment"]

    def offset(vaddr):
        for start, at, size in loads:
            if start <= vaddr < start + size:
                return at + vaddr - start
        raise ValueError(f"address {vaddr:#x} is in no loaded segment")

    tags = {}
    for at in range(dynamic[0], dynamic[0] + dynamic[1], 16):
        tag, value = struct.unpack_from("<qQ", data, at)
        if tag == DT_NULL:
            break
        tags[tag] = value
    found = []
    if tags.get(DT_FLAGS, 0) & DF_STATIC_TLS:
        found.append("the STATIC_TLS flag (the initial-exec TLS model)")
    if machine == EM_X86_64:
        counts = {}
        entry = tags.get(DT_RELAENT, 24)
        for table, size in ((DT_RELA, DT_RELASZ), (DT_JMPREL, DT_PLTRELSZ)):
            if table not in tags:
                continue
            start = offset(tags[table])
            for at in range(start, start + tags.get(size, 0), entry):
                kind = struct.unpack_from("<Q", data, at + 8)[0] & 0xFFFFFFFF
                if kind in REFUSED:
                    counts[kind] = counts.get(kind, 0) + 1
        found += [f"{n} relocation{'s' * (n > 1)} {REFUSED[kind]}" for kind, n in sorted(counts.items())]
    return found


def modules(path):
    """(name, bytes) of each module that `path` holds or is."""
    if path.endswith(".whl"):
        with zipfile.ZipFile(path) as wheel:
            for name in sorted(wheel.namelist()):
                if name.endswith(".so"):
                    yield f"{path}:{name}", wheel.read(name)
    elif os.path.isdir(path):
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(".so"):
                    yield from modules(os.path.join(folder, f))
    else:
        with open(path, "rb") as f:
            yield path, f.read()


def main(paths):
    refused = 0
    for path in paths:
        for name, data in modules(path):
            for problem in problems(data):
                print(f"{name}: {problem}", file=sys.stderr)
                refused += 1
    return 1 if refused else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
