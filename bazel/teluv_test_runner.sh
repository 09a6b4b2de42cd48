#!/bin/sh
# A teluv_test's program: runs the test module under teluv-console. The console reads the
# test runner's environment itself: the shard, XML_OUTPUT_FILE, TESTBRIDGE_TEST_ONLY (the
# path of this "test.run", which names none), the premature-exit marker and TEST_TMPDIR.
# Arguments: console, library, module, then the target's own console options.
set -eu
console=$1
library=$2
module=$3
shift 3
exec "$console" --library "$library" --module "$module" --no-tests=error "$@" -c "test.run"
