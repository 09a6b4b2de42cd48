"""Bazel rules for Teluv test modules.

In a WORKSPACE:

    local_repository(name = "teluv_bazel", path = "<teluv>/bazel")
    load("@teluv_bazel//:defs.bzl", "teluv_repository")
    teluv_repository(name = "teluv", path = "<teluv>")

and in a BUILD file:

    load("@teluv_bazel//:defs.bzl", "teluv_test")
    teluv_test(name = "geometry_test", srcs = ["GeometryTests.cpp"], shard_count = 3)
"""

def _teluv_repository_impl(ctx):
    if ctx.attr.path.startswith("/"):
        root = ctx.path(ctx.attr.path)
    else:
        workspace = ctx.path(Label("@//:WORKSPACE")).dirname
        root = ctx.path("%s/%s" % (workspace, ctx.attr.path))
    for part in ["Src", "apps", "cmake", "host", "include"]:
        ctx.symlink(root.get_child(part), part)
    ctx.symlink(Label("@teluv_bazel//:teluv.BUILD"), "BUILD.bazel")
    ctx.file("WORKSPACE", 'workspace(name = "teluv")\n')

# The Teluv source tree as a repository: the directories the build reads, and
# teluv.BUILD as its BUILD file. `path` is absolute or relative to the main workspace.
teluv_repository = repository_rule(
    implementation = _teluv_repository_impl,
    attrs = {"path": attr.string(mandatory = True)},
    local = True,
)

def teluv_test(name, srcs, deps = [], shard_count = None, copts = [], console_options = [],
               data = [], **kwargs):
    """A Teluv test module (`srcs`) run under teluv-console as a test.

    The module is a cc_binary with linkshared, linked against the unit-testing library. The
    test runs every case of the module, or with `bazel test --test_filter=PATH` the cases
    of that target path; with `shard_count`, each shard runs its round-robin share of the
    cases and writes its own test.xml. `console_options` go to teluv-console as they are
    (for example ["--filter", "-*.Slow*"]). Other arguments (size, timeout, tags, ...) go
    to the sh_test.
    """
    module = "lib%s_module.so" % name
    native.cc_binary(
        name = module,
        srcs = srcs,
        deps = deps + ["@teluv//:TeluvUnitTesting"],
        copts = ["-std=c++20"] + copts,
        linkshared = True,
        testonly = True,
        visibility = ["//visibility:private"],
    )
    native.sh_test(
        name = name,
        srcs = ["@teluv_bazel//:teluv_test_runner.sh"],
        args = [
            "$(rootpath @teluv//:teluv-console)",
            "$(rootpath @teluv//:libTeluvUnitTesting.so)",
            "$(rootpath :%s)" % module,
        ] + console_options,
        data = [
            "@teluv//:teluv-console",
            "@teluv//:libTeluvUnitTesting.so",
            ":" + module,
        ] + data,
        shard_count = shard_count,
        **kwargs
    )
