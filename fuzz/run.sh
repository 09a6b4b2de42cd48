#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset into build/fuzz and runs each for a
# bounded time, starting from its committed seeds. Any finding (a sanitizer report, a
# failed check, a crash, a timeout or running out of memory) makes the script fail; the
# input behind it is left in build/fuzz/findings/<target>/.
#
#   TELUV_FUZZ_SECONDS   seconds per target (default 60)
#   TELUV_FUZZ_TARGETS   the targets to run, separated by spaces (default: all)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${TELUV_FUZZ_SECONDS:-60}"
targets="${TELUV_FUZZ_TARGETS:-target_path path_tokenizer console}"

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: TELUV_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi

# The longest input each target is given, in bytes. Long strings come cheap through the
# fields' repeat escape; the console needs real bytes for a long line.
max_len() {
    case "$1" in
    target_path) echo 1024 ;;
    path_tokenizer) echo 1024 ;;
    console) echo 8192 ;;
    *)
        echo "run.sh: unknown target '$1'" >&2
        return 1
        ;;
    esac
}

executables=()
for target in $targets; do
    max_len "$target" >/dev/null
    executables+=("fuzz_$target")
done

cd "$root"
cmake --preset fuzz -B "$build"
cmake --build "$build" --target "${executables[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

summary=()
failed=0
for target in $targets; do
    # The corpus grown here is kept for the next local run; the seeds are only read.
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    log="$build/logs/$target.log"
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    dictionary=()
    if [[ -f "$root/fuzz/$target.dict" ]]; then
        dictionary=("-dict=$root/fuzz/$target.dict")
    fi

    echo "== fuzz_$target: $seconds s, inputs up to $(max_len "$target") bytes"
    status=0
    "$build/bin/fuzz_$target" \
        -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${dictionary[@]}" \
        "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?

    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    if [[ "$status" -ne 0 || -z "$executions" ]]; then
        echo "fuzz_$target FAILED (exit status $status); the end of its log ($log):"
        tail -n 60 "$log"
        echo "The input behind it: $(ls "$findings" 2>/dev/null | sed "s|^|$findings/|" | tr '\n' ' ')"
        summary+=("fuzz_$target: FAILED after ${executions:-?} executions")
        failed=1
    else
        grep '^stat::' "$log"
        summary+=("fuzz_$target: $executions executions in $seconds s, no finding")
    fi
done

echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
