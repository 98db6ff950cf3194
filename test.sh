#!/usr/bin/env bash
# Sets Plover up (packages, a build with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors), checks that the programs the tests run beside Plover are there (a test that misses
# one would only skip), checks the layout of the sources, runs every test, and runs each fuzz
# target of the clang libFuzzer build for a few seconds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" test
"$root/scripts/check_test_tools.sh"
"$root/scripts/check_format.sh"
"$root/scripts/check_layers.sh"
ctest --test-dir "$root/build/test" --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 300
"$root/scripts/run_fuzzers.sh" "${PLOVER_FUZZ_SECONDS:-5}"
