#!/usr/bin/env bash
# Builds everything and runs every check: formatting, static analysis, unit tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the page's checks, and the end-to-end tests in
# the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "formatting"
mapfile -t cpp_files < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'bench/*.cpp')
clang-format --dry-run --Werror "${cpp_files[@]}"

step "build (test build, drivable by WebDriver)"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAFDOCK_AUTOMATION=ON >/dev/null
cmake --build build/test -j"$jobs"

step "unit tests"
ctest --test-dir build/test --output-on-failure -j"$jobs"

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DLEAFDOCK_SANITIZE=address,undefined \
  -DLEAFDOCK_HOST=OFF -DLEAFDOCK_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "clang-tidy"
mapfile -t tidy_files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
run-clang-tidy -quiet -p build/test -j "$jobs" "${tidy_files[@]/#/$PWD/}" >build/test/clang-tidy.log 2>&1 || {
  grep -E "warning:|error:" build/test/clang-tidy.log || cat build/test/clang-tidy.log
  exit 1
}

if [ -f web/package.json ]; then
  step "page: types, lint, unit tests"
  (cd web && npm run typecheck && npm run lint && npm test)
fi

step "end-to-end tests in the real window"
LEAFDOCK_E2E_BINARY="$PWD/build/test/leafdock" \
  xvfb-run -a -s "-screen 0 2560x1440x24" node --test --test-concurrency=1 tests/e2e/
