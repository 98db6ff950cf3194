#!/usr/bin/env bash
# Sets Plover up (packages, build) and starts it in the current directory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh" release
exec "$root/build/release/bin/plover" "$@"
