#!/usr/bin/env python3
"""Checks the MEX files of a build against the stand-in MATLAB installation.

    check_mex_files.py TOOLBOX_DIR EXTENSION FILES_LIST LINK_DIR

For every compiled file of FILES_LIST (cmake/kafmex_files.txt), its
<name>EXTENSION in its folder of TOOLBOX_DIR must be a 64-bit ELF file that
  - exports mexFunction and mexfilerequiredapiversion and nothing else,
  - needs libmx and libmex and neither C++ engine library (libMatlabEngine,
    libMatlabDataArray), and was linked to neither (LINK_DIR/<name>.txt holds
    the libraries its target links),
  - loads with every symbol bound against the stand-in libraries, and whose
    API version record names the interleaved complex API (R2018a) and the
    stand-in's release.
Ends with "matlab deliverables: N passed, F failed", counted per file.
"""

import ctypes
import os
import subprocess
import sys

ENGINE_LIBRARIES = ("libMatlabEngine", "libMatlabDataArray")
WANTED_EXPORTS = ["mexFunction", "mexfilerequiredapiversion"]
# The stand-in's values (extern/include/matrix.h, extern/version).
INTERLEAVED_API = 2
STANDIN_RELEASE = 2022 * 10 + 2


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True,
                         capture_output=True, text=True).stdout
    return sorted(line.split()[-1] for line in out.splitlines() if line.strip())


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True,
                         capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        if "(NEEDED)" in line and "[" in line:
            libs.append(line[line.index("[") + 1:line.rindex("]")])
    return libs


def api_record(path):
    lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
    record = lib.mexfilerequiredapiversion
    record.restype = None
    record.argtypes = [ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    built_by = ctypes.c_uint(0)
    target_api = ctypes.c_uint(0)
    record(ctypes.byref(built_by), ctypes.byref(target_api))
    return built_by.value, target_api.value


def check(path, link_file):
    """The first fault found in one MEX file, or None."""
    with open(path, "rb") as f:
        head = f.read(5)
    if head[:4] != b"\x7fELF" or head[4] != 2:
        return "not a 64-bit ELF file"
    exports = exported(path)
    if exports != WANTED_EXPORTS:
        return "exports %s, expected %s" % (exports, WANTED_EXPORTS)
    libs = needed(path)
    engine = [lib for lib in libs if lib.startswith(ENGINE_LIBRARIES)]
    if engine:
        return "needs the engine libraries %s" % engine
    for lib in ("libmx.so", "libmex.so"):
        if lib not in libs:
            return "does not need %s (needs %s)" % (lib, libs)
    if not os.path.isfile(link_file):
        return "no record of its link libraries (%s)" % link_file
    with open(link_file) as f:
        linked = f.read().strip()
    if any(name in linked for name in ENGINE_LIBRARIES):
        return "linked to an engine library: %s" % linked
    try:
        built_by, target_api = api_record(path)
    except OSError as err:
        return "does not load: %s" % err
    if target_api != INTERLEAVED_API or built_by != STANDIN_RELEASE:
        return "API version record (%d, %d), expected (%d, %d)" % (
            built_by, target_api, STANDIN_RELEASE, INTERLEAVED_API)
    return None


def listed_files(list_path):
    """(name, folder) of every "file NAME SOURCE FOLDER" line of the list."""
    files = []
    with open(list_path) as f:
        for line in f:
            words = line.split()
            if len(words) == 4 and words[0] == "file":
                files.append((words[1], words[3]))
    return files


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[2].strip())
        return 2
    toolbox, ext, list_path, link_dir = argv[1:]
    files = listed_files(list_path)
    passed = failed = 0
    for name, folder in files:
        path = os.path.join(toolbox, folder, name + ext)
        if not os.path.isfile(path):
            fault = "no %s%s in %s" % (name, ext, toolbox)
        else:
            fault = check(path, os.path.join(link_dir, name + ".txt"))
        if fault:
            print("FAIL %s: %s" % (name, fault))
            failed += 1
        else:
            print("ok   %s%s: exports %s, needs no engine library, API R2018a"
                  % (name, ext, " and ".join(WANTED_EXPORTS)))
            passed += 1
    # No stray MEX file that the list does not name.
    for folder in (".", "private"):
        where = os.path.join(toolbox, folder)
        if not os.path.isdir(where):
            continue
        for entry in sorted(os.listdir(where)):
            if entry.endswith(ext) and (entry[:-len(ext)], folder) not in files:
                print("FAIL %s: not in the list of compiled files" % entry)
                failed += 1
    print("matlab deliverables: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
