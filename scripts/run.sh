#!/usr/bin/env bash
# Builds the main job and runs it. Until the standalone application exists this builds every
# target of the release preset and lists where the artefacts are.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

echo "Built artefacts (build/release):"
find build/release -maxdepth 3 -type f \( -name '*.a' -o -name '*.so' -o -perm -u+x \) \
    -not -path '*/CMakeFiles/*' -not -name '*.sh' | sort
