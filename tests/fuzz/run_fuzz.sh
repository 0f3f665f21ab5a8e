#!/usr/bin/env bash
# Builds one fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes it for a bounded time from its seeds.
# Usage: run_fuzz.sh TARGET SECONDS [SOURCE...]
#   TARGET   tests/fuzz/TARGET.cpp; seeds in tests/fuzz/seeds/TARGET/, and
#            tests/fuzz/TARGET.dict is used when present
#   SOURCE   program sources it needs, relative to the repository's root
# Exits non-zero when the fuzzer finds a fault; the input is kept and named.
set -euo pipefail

target="$1"
seconds="$2"
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cxx="${CLANGXX:-clang++}"
work="$(mktemp -d "${TMPDIR:-/tmp}/$target.XXXXXX")"
keep=0
cleanup() { if [[ $keep == 0 ]]; then rm -rf "$work"; fi; }
trap cleanup EXIT

sources=()
for source in "$@"; do sources+=("$root/$source"); done
"$cxx" -std=c++20 -g -O1 \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" -I"$root" -I"$here" \
  "$here/$target.cpp" "${sources[@]}" \
  -o "$work/$target"

# The fuzzer adds what it finds to the first folder: a copy, not the seeds.
mkdir "$work/corpus"
if [[ -d "$here/seeds/$target" ]]; then cp -r "$here/seeds/$target/." "$work/corpus/"; fi
options=(-max_total_time="$seconds" -timeout=10 -artifact_prefix="$work/")
if [[ -f "$here/$target.dict" ]]; then options+=(-dict="$here/$target.dict"); fi

if ! "$work/$target" "${options[@]}" "$work/corpus"; then
  keep=1
  echo "$target found a fault; inputs kept in $work:" >&2
  ls "$work" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed "s|^|  $work/|" >&2 || true
  exit 1
fi
