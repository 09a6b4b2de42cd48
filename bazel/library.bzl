"""How teluv.BUILD builds the libraries: compiler options and shared libraries."""

TELUV_COPTS = [
    "-std=c++20",
    "-fvisibility=hidden",
    "-fvisibility-inlines-hidden",
    "-Wall",
    "-Wextra",
    "-Wpedantic",
]

def teluv_shared_library(name, srcs, hdrs, includes, linkopts = []):
    """The shared library lib<name>.so and, as `name`, what its clients link.

    Clients get its headers and the library itself, linked dynamically, so that every
    program and module of a process shares one copy of its state.
    """
    native.cc_library(
        name = name + "_objects",
        srcs = srcs,
        hdrs = hdrs,
        includes = includes,
        copts = TELUV_COPTS,
        alwayslink = True,
        linkstatic = True,
        visibility = ["//visibility:private"],
    )
    native.cc_binary(
        name = "lib" + name + ".so",
        deps = [":" + name + "_objects"],
        linkshared = True,
        linkopts = ["-Wl,-soname,lib" + name + ".so", "-Wl,--no-undefined"] + linkopts,
    )
    native.cc_import(
        name = name + "_import",
        shared_library = ":lib" + name + ".so",
        visibility = ["//visibility:private"],
    )
    native.cc_library(
        name = name,
        hdrs = hdrs,
        includes = includes,
        deps = [":" + name + "_import"],
        visibility = ["//visibility:public"],
    )
