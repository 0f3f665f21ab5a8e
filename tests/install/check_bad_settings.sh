#!/usr/bin/env bash
# Host settings that would name the installed files wrongly or leave the
# desktop entry blank stop the configure step, with a message naming the cause.
#
# usage: check_bad_settings.sh SOURCE_DIR CONFIG_DIR
set -euo pipefail
source_dir=$1 config_dir=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name | change to host_settings.json (Python, on the dict d) | expected message
cases=(
  'identifier with a space|d["identifier"] = "com.mivo.my app"|is not a reverse-DNS name'
  'identifier with one part|d["identifier"] = "sorvani"|is not a reverse-DNS name'
  'identifier with a slash|d["identifier"] = "com.mivo/sorvani"|is not a reverse-DNS name'
  'empty description|d["description"] = ""|"description" is needed'
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r name change expected <<< "$row"
  work=$tmp/case
  rm -rf "$work" && mkdir -p "$work/config"
  cp "$config_dir"/*.json "$work/config/"
  python3 - "$work/config/host_settings.json" "$change" <<'EOF'
import json, sys
path, change = sys.argv[1:]
with open(path) as f:
    d = json.load(f)
exec(change)
with open(path, "w") as f:
    json.dump(d, f)
EOF
  if cmake -S "$source_dir" -B "$work/build" -DSORVANI_CONFIG_DIR="$work/config" \
       -DSORVANI_BUILD_TESTS=OFF > "$work/log" 2>&1; then
    echo "FAIL: $name: configured without complaint" >&2
    failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' < "$work/log" | grep -qF "$expected"; then
    echo "FAIL: $name: the error does not say '$expected':" >&2
    cat "$work/log" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done
[ "$failures" -eq 0 ]
