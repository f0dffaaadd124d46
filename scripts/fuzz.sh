#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target on its corpus in tests/fuzz/corpus/ for a
# while. The inputs a run finds that reach new code are merged into that corpus, so the corpus
# kept in the repository grows only by what adds coverage. Fails when any target crashes, leaks,
# trips a sanitizer, breaks one of its own checks, times out or runs out of memory.
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   bash scripts/fuzz.sh --replay [target ...]    runs every corpus input once and changes nothing
#
# A failing input is kept in build/fuzz/runs/<target>/artifacts/; replay it with
#   build/fuzz/tests/fuzz/<target>_fuzz <that file>
set -euo pipefail
cd "$(dirname "$0")/.."

replay=false
seconds=60
if [ "${1:-}" = "--replay" ]; then
  replay=true
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
if ((seconds < 1)) || [[ "${1:-}" == -* ]]; then
  echo "usage: $0 [seconds per target | --replay] [target ...]" >&2
  exit 2
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(bridge_call asset_path parcel_route manifest minisign package)
fi

# Room for every structure these parsers know; bulk bytes would only slow each run down.
declare -A max_len=([bridge_call]=8192 [asset_path]=1024 [parcel_route]=2048 [manifest]=4096 [minisign]=2048
  [package]=4096)

bash scripts/setup.sh
started=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

failed=()
summary=()
for target in "${targets[@]}"; do
  binary="build/fuzz/tests/fuzz/${target}_fuzz"
  corpus="tests/fuzz/corpus/$target"
  work="build/fuzz/runs/$target"
  if [ ! -x "$binary" ] || [ -z "${max_len[$target]:-}" ]; then
    echo "no fuzz target named $target" >&2
    exit 2
  fi
  rm -rf "$work"
  mkdir -p "$work/found" "$work/artifacts" "$corpus"
  before=$(find "$corpus" -type f | wc -l)

  status=0
  if $replay; then
    printf '\n=== %s: replaying %d inputs\n' "$target" "$before"
    "$binary" "$corpus" -runs=0 -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/fuzz.log" 2>&1 || status=$?
  else
    printf '\n=== %s: %s s\n' "$target" "$seconds"
    # New inputs go to a scratch folder first; only the merge below decides what the corpus keeps.
    "$binary" "$work/found" "$corpus" \
      -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
      -dict="tests/fuzz/$target.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
      >"$work/fuzz.log" 2>&1 || status=$?
  fi

  # A sanitizer that recovers would let the run end with status 0, so the log is read as well.
  if ((status != 0)) || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|fuzz invariant broken|SUMMARY: ' "$work/fuzz.log"; then
    failed+=("$target")
    echo "FAILED (status $status); the report:"
    grep -m1 -n -E '==[0-9]+==|runtime error:|fuzz invariant broken|ERROR: libFuzzer' "$work/fuzz.log" |
      cut -d: -f1 | xargs -r -I{} tail -n +{} "$work/fuzz.log" | head -n 60 || true
    find "$work/artifacts" -type f | sed 's/^/artifact: /'
    summary+=("$(printf '%-13s FAILED, see %s' "$target" "$work/fuzz.log")")
    continue
  fi

  if ! $replay; then
    # The hand-made seeds stay as they are; everything else is minimised afresh, so the corpus keeps
    # one small input per piece of coverage rather than every input that was new when it was found.
    rm -rf "$work/minimal" "$work/grown"
    mkdir -p "$work/minimal" "$work/grown"
    find "$corpus" -maxdepth 1 -regextype posix-extended -type f ! -regex '.*/[0-9a-f]{40}' -exec cp -t "$work/minimal/" {} +
    find "$corpus" -maxdepth 1 -regextype posix-extended -type f -regex '.*/[0-9a-f]{40}' -exec cp -t "$work/grown/" {} +
    if ! "$binary" -merge=1 -artifact_prefix="$work/artifacts/" "$work/minimal" "$work/grown" "$work/found" \
      >"$work/merge.log" 2>&1; then
      failed+=("$target")
      echo "FAILED while merging; the corpus is left as it was; see $work/merge.log"
      summary+=("$(printf '%-13s FAILED while merging, see %s' "$target" "$work/merge.log")")
      continue
    fi
    find "$corpus" -maxdepth 1 -regextype posix-extended -type f -regex '.*/[0-9a-f]{40}' -delete
    find "$work/minimal" -maxdepth 1 -type f -exec cp -t "$corpus/" {} +
  fi
  after=$(find "$corpus" -type f | wc -l)

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/fuzz.log" | tail -n 1)
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$done_line")
  features=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$done_line")
  line=$(printf '%-13s runs %-9s cov %-5s ft %-6s corpus %d -> %d files' \
    "$target" "${runs:-?}" "${cov:-?}" "${features:-?}" "$before" "$after")
  echo "$line"
  summary+=("$line")
done

printf '\n=== summary (%d s)\n' $((SECONDS - started))
printf '%s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
