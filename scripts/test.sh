#!/usr/bin/env bash
# Builds everything and runs every check: formatting, static analysis, unit tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the Windows cross build and its unit tests under
# wine, the page's checks, and the end-to-end tests in the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "formatting"
mapfile -t cpp_files < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'tools/*.cpp' 'bench/*.cpp' 'packaging/*.cpp')
clang-format --dry-run --Werror "${cpp_files[@]}"

step "layers: which folder may include which"
bash scripts/check-layers.sh

step "build (test build, drivable by WebDriver)"
cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"

step "unit tests"
ctest --preset test -j"$jobs"

step "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

step "fuzzing: bridge messages and arguments, asset paths, the parcel route, update manifests, signatures, packages (20 s each)"
bash scripts/fuzz.sh 20

step "clang-tidy"
# Another platform's backend is checked by that platform's build.
mapfile -t tidy_files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' ':!src/*/windows/*')
run-clang-tidy -quiet -p build/test -j "$jobs" "${tidy_files[@]/#/$PWD/}" >build/test/clang-tidy.log 2>&1 || {
  grep -E "warning:|error:" build/test/clang-tidy.log || cat build/test/clang-tidy.log
  exit 1
}

if [ -f web/package.json ]; then
  step "page: qpdf's own test files from Debian's qpdf source package (cached), for the check of Delete against qpdf"
  LEAFDOCK_QPDF_CORPUS=$(bash scripts/qpdf-corpus.sh)
  export LEAFDOCK_QPDF_CORPUS
  step "page: types, lint, unit tests"
  (cd web && npm run typecheck && npm run lint && npm test && npm run --silent check-engines)
  step "page: build and unit tests under Debian 12's own Node.js"
  bash scripts/check-debian-node.sh
fi

# Every display below is started with -noreset: Xvfb otherwise resets when its last client leaves,
# and turns away a program that connects meanwhile (one test's window closing as the next one's
# opens), which the program reports as having no display.

step "Windows: libraries from Debian's sources (cached), the cross build, its unit tests under wine"
LEAFDOCK_WINDOWS_DEPS=$(bash scripts/build-windows-deps.sh)
export LEAFDOCK_WINDOWS_DEPS
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
# On a display of its own, so that the dialog tests show the system's real dialogs.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --preset windows -j"$jobs"

step "end-to-end tests in the real window"
# What the tests delete goes to a trash of their own, not to the trash of whoever runs them.
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
LEAFDOCK_E2E_BINARY="$PWD/build/test/leafdock" \
  xvfb-run -a -s "-screen 0 2560x1440x24 -noreset" node --test --test-concurrency=1 tests/e2e/

step "the release build, as scripts/run.sh builds it: start, page, close"
bash scripts/build-release.sh
LEAFDOCK_RELEASE_BINARY="$PWD/build/release/leafdock" LEAFDOCK_PROBE_LIBRARY="$PWD/build/test/tests/libleafdock_startup_probe.so" \
  xvfb-run -a -s "-screen 0 2560x1440x24 -noreset" node --test tests/smoke/

step "installed files and the Debian package"
bash scripts/check-package.sh build/release
