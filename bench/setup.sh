#!/usr/bin/env bash
# Installs what the side-by-side comparison needs besides the project's own prerequisites:
# the peer frameworks Catch2, doctest, Boost.Test and Criterion (GoogleTest is a prerequisite
# already; with CTest it is also the process-per-case peer of the supervised runs).
# They are benchmark dependencies only; the normal build and tests never need them.
# Does nothing when every package is present.
set -euo pipefail

packages=(catch2 doctest-dev libboost-test-dev libgtest-dev libbenchmark-dev libcriterion-dev time)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    run=()
elif command -v sudo >/dev/null 2>&1; then
    run=(sudo)
else
    echo "setup.sh: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi
echo "setup.sh: installing ${missing[*]}"
"${run[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq "${missing[@]}"
