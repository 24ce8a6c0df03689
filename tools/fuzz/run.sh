#!/usr/bin/env bash
# Runs every libFuzzer harness of build/fuzz for FUZZ_SECONDS each (default 60), one after
# the other, from its committed seeds (tests/fuzz/corpus/NAME). New inputs that reach new
# code go to build/fuzz/corpus/NAME, findings to build/fuzz/findings/NAME. Prints one line
# per harness: executions and whether it found anything. Exit 1 when one did.
#   FUZZ_SECONDS=600 tools/fuzz/run.sh [NAME ...]   (FUZZ_MAX_LEN: longest input, default 65536)
# tests/fuzz/NAME.options holds a harness's own libFuzzer flags, one a line (e.g. a smaller
# -max_len for an input that is never large); FUZZ_MAX_LEN, when set, still wins.
# FUZZ_SKIP="NAME ..." leaves those harnesses out of a run of all of them.
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds="${FUZZ_SECONDS:-60}"
build="build/fuzz/tests/fuzz"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/fuzz_*; do
    [ -x "$program" ] || continue
    name="$(basename "$program" | sed 's/^fuzz_//')"
    case " ${FUZZ_SKIP:-} " in *" $name "*) echo "fuzz $name: left out (FUZZ_SKIP)"; continue ;; esac
    names+=("$name")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no harness in $build (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 2
fi
failed=0
for name in "${names[@]}"; do
  work="build/fuzz/corpus/$name"
  findings="build/fuzz/findings/$name"
  mkdir -p "$work" "$findings"
  log="build/fuzz/$name.log"
  flags=(-max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -timeout=20)
  if [ -f "tests/fuzz/$name.options" ]; then
    while read -r flag; do
      case "$flag" in ''|'#'*) ;; *) flags+=("$flag") ;; esac
    done <"tests/fuzz/$name.options"
  fi
  [ -n "${FUZZ_MAX_LEN:-}" ] && flags+=(-max_len="$FUZZ_MAX_LEN")
  "$build/fuzz_$name" "${flags[@]}" -print_final_stats=1 -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1
  code=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(find "$findings" -type f | wc -l)
  if [ "$code" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "fuzz $name: ${runs:-?} executions in ${seconds} s, FOUND $found (exit $code; see $log and $findings)"
  else
    echo "fuzz $name: ${runs:-?} executions in ${seconds} s, nothing found"
  fi
done
exit $failed
