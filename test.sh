#!/usr/bin/env bash
# Sets Plover up (packages, a build with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" test
cd "$root/build/test"
ctest --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 300
