#!/usr/bin/env bash
# Builds the window-state file decoder with libFuzzer and fuzzes it for a
# bounded time. Usage: run_state_file_fuzz.sh [seconds, default 60]
# Exits non-zero when the fuzzer finds a crash; the input is kept and named.
set -euo pipefail

seconds="${1:-60}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cxx="${CLANGXX:-clang++}"
work="$(mktemp -d "${TMPDIR:-/tmp}/state-file-fuzz.XXXXXX")"
keep=0
cleanup() { if [[ $keep == 0 ]]; then rm -rf "$work"; fi; }
trap cleanup EXIT

"$cxx" -std=c++20 -g -O1 \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" -I"$root" \
  "$here/state_file_fuzz.cpp" "$root/window_state/state_file.cpp" \
  -o "$work/state_file_fuzz"

# Seeds: an empty table, and one entry "mivo" 1200.5 x 780 at (-10, 20).
mkdir "$work/corpus"
printf '\0\0\0\0\0\0\0\0' > "$work/corpus/empty"
printf '\1\0\0\0\0\0\0\0\4\0\0\0\0\0\0\0mivo\0\0\0\0\0\302\222\100\0\0\0\0\0\140\210\100\366\377\377\377\24\0\0\0\0\1\1\0' \
  > "$work/corpus/one-entry"

if ! "$work/state_file_fuzz" -max_total_time="$seconds" -artifact_prefix="$work/" "$work/corpus"; then
  keep=1
  echo "state-file fuzzing found a crash; inputs kept in $work:" >&2
  ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|  $work/|" >&2 || true
  exit 1
fi
