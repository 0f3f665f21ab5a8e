#!/usr/bin/env bash
# Installs the program into a scratch prefix and builds its Debian package,
# then checks both hold exactly the program, its launcher, its module for the
# web process
# and its catalogs of translated texts (where the program looks for them) and
# its desktop files, that those pass the desktop's own validators and agree on
# one identifier, that the program, its launcher and the module link only
# libraries they call, and the launcher neither GTK nor the engine, that the
# package's Depends was worked out from them and its installed size stays
# under 2 MiB.
#
# usage: check_install.sh BUILD_DIR COMPONENT IDENTIFIER VERSION SOURCE_ICON MODULE_DIR PROGRAM_DIR
set -euo pipefail
build=$1 component=$2 id=$3 version=$4 source_icon=$5 module_dir=$6 program_dir=$7
sizes=(48 64 128 256)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --build "$build" --target sorvani sorvani-launcher sorvani-desktop-files

# The files both the prefix and the package must hold, and nothing else.
module=$module_dir/sorvani-web-process.so
expected=(bin/sorvani "$program_dir/sorvani" "$module" "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml")
for n in "${sizes[@]}"; do expected+=("share/icons/hicolor/${n}x${n}/apps/$id.png"); done
catalogs=(zh_CN zh en)
for language in "${catalogs[@]}"; do expected+=("share/locale/$language/LC_MESSAGES/sorvani.mo"); done
printf '%s\n' "${expected[@]}" | sort > "$tmp/expected"

same_files() {  # LABEL LISTING
  if ! diff -u "$tmp/expected" "$2" > "$tmp/diff"; then
    fail "$1 does not hold exactly the program and its desktop files:"
    cat "$tmp/diff" >&2
  fi
}

echo "== cmake --install (component $component)"
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" --component "$component"
(cd "$prefix" && find . -type f -o -type l) | sed 's|^\./||' | sort > "$tmp/installed"
same_files "the install prefix" "$tmp/installed"
program=$program_dir/sorvani
for file in bin/sorvani "$program"; do
  [ -x "$prefix/$file" ] || fail "$file is not executable"
done

echo "== launcher, module for the web process and catalogs"
# Asked of the installed program itself, started by its launcher as the
# desktop does: its start-up trace names the folders it took its module and
# its catalogs of translated texts from, which must be where those were
# installed.
home=$tmp/home
mkdir -p "$home"
trace=$tmp/trace
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  DBUS_SESSION_BUS_ADDRESS=disabled: SORVANI_TRACE_STARTUP=1 \
  timeout -s KILL 60 xvfb-run -a "$prefix/bin/sorvani" > "$trace" 2>&1 &
runner=$!
for _ in $(seq 300); do
  grep -q 'start-up step \(module-folder\|web-context\) ' "$trace" && break
  sleep 0.1
done
# xvfb-run's children first, so the display goes with the program.
pkill -TERM -P "$(pgrep -P "$runner" | head -n1)" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
told=$(sed -n 's/^sorvani: start-up step module-folder at [0-9.]* ms: //p' "$trace")
if [ -z "$told" ]; then
  fail "bin/sorvani started no program that took a module for the web process:"
  grep '^sorvani:' "$trace" >&2 || tail -n 20 "$trace" >&2
elif [ "$(realpath "$told")" != "$(realpath "$prefix/$module_dir")" ]; then
  fail "the program takes its module from $told, not from where it was installed ($prefix/$module_dir)"
fi

echo "== libraries"
# The program and its module name only libraries they call: each must define
# a symbol that the file itself takes from it.
for file in "$prefix/bin/sorvani" "$prefix/$program" "$prefix/$module"; do
  nm -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//' | sort -u > "$tmp/imports"
  while read -r needed; do
    path=$(ldd "$file" | awk -v n="$needed" '$1 == n {print $3}')
    [ -n "$path" ] || continue
    nm -D --defined-only "$path" | awk '{print $NF}' | sed 's/@.*//' | sort -u > "$tmp/exports"
    [ -n "$(comm -12 "$tmp/imports" "$tmp/exports" | head -n1)" ] \
      || fail "$(basename "$file") links $needed but calls nothing of it"
  done < <(objdump -p "$file" | awk '$1 == "NEEDED" {print $2}')
done

# The launcher decides a hand-over without loading the toolkit or the engine.
launcher_needs=$(objdump -p "$prefix/bin/sorvani" | awk '$1 == "NEEDED" {print $2}' | tr '\n' ' ')
! grep -Eq 'lib(gtk|gdk|webkit|javascriptcore|soup)' <<< "$launcher_needs" \
  || fail "the launcher loads the toolkit or the engine: $launcher_needs"

echo "== catalogs of translated texts"
# Found where they were installed (the trace); and they translate.
told=$(sed -n 's/^sorvani: start-up step locale-folder at [0-9.]* ms: //p' "$trace")
if [ -z "$told" ]; then
  fail "the program did not say where it takes its catalogs from"
elif [ "$(realpath -m "$told")" != "$(realpath "$prefix/share/locale")" ]; then
  fail "the program takes its catalogs from $told, not from where they were installed ($prefix/share/locale)"
fi
for language in "${catalogs[@]}"; do
  want=Copy
  [ "$language" = en ] || want=复制
  got=$(TEXTDOMAINDIR=$prefix/share/locale LANGUAGE=$language LC_ALL=C.UTF-8 gettext -d sorvani Copy)
  [ "$got" = "$want" ] || fail "the $language catalog gives \"$got\" for \"Copy\", not \"$want\""
done

echo "== icons"
# Where the picture is opaque (alpha over a half): its box must be the source's,
# scaled to fit the square and centred; a stretched or shifted icon fails.
opaque_box() { convert "$1" -alpha extract -threshold 50% -format '%w %h %@\n' info:; }
read -r src_w src_h src_box < <(opaque_box "$source_icon")
for n in "${sizes[@]}"; do
  icon=$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png
  [ -f "$icon" ] || continue
  read -r fmt w h channels < <(identify -format '%m %w %h %[channels]\n' "$icon")
  [ "$fmt $w $h" = "PNG $n $n" ] || fail "$icon is $fmt ${w}x$h, not a ${n}x$n PNG"
  [ "$channels" = srgba ] || fail "$icon has no alpha channel ($channels)"
  read -r _ _ box < <(opaque_box "$icon")
  python3 - "$icon" "$n" "$box" "$src_w" "$src_h" "$src_box" <<'EOF' || fail "$icon"
import re, sys
icon, n, box, src_w, src_h, src_box = sys.argv[1:]
n, src_w, src_h = int(n), int(src_w), int(src_h)
parse = lambda b: tuple(map(int, re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", b).groups()))
w, h, x, y = parse(box)
sw, sh, _, _ = parse(src_box)
scale = n / max(src_w, src_h)
want_w, want_h = sw * scale, sh * scale
if abs(w - want_w) > 1.5 or abs(h - want_h) > 1.5:
    sys.exit(f"{icon}: the picture is {w}x{h}, scaled to fit it would be {want_w:.0f}x{want_h:.0f}")
if abs(x - (n - x - w)) > 1 or abs(y - (n - y - h)) > 1:
    sys.exit(f"{icon}: the picture ({box}) is not centred")
EOF
done

echo "== desktop entry"
desktop=$prefix/share/applications/$id.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" > "$tmp/dfv" 2>&1 || fail "desktop-file-validate refused $desktop"
  cat "$tmp/dfv"
  ! grep -Eq ': (error|warning): ' "$tmp/dfv" || fail "desktop-file-validate found problems in $desktop"
  # The desktop finds the icon by Icon= and ties the running window to the
  # entry by StartupWMClass=; both must be the identifier the files carry.
  for key in Icon StartupWMClass; do
    value=$(sed -n "s/^$key=//p" "$desktop")
    [ "$value" = "$id" ] || fail "$key=$value in $desktop, the identifier is $id"
  done
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ "$exec_line" = sorvani ] || fail "Exec=$exec_line: the program takes no file or address"
fi

echo "== metainfo"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" > "$tmp/asv" 2>&1 || fail "appstreamcli refused $metainfo"
  cat "$tmp/asv"
  ! grep -Eq '^[EW]: ' "$tmp/asv" || fail "appstreamcli found errors or warnings in $metainfo"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "$metainfo does not launch $id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo has no release $version"
fi

echo "== Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" > "$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$tmp/package/sorvani_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  fail "cpack made no $(basename "$deb"); it made: $(cd "$tmp/package" && ls ./*.deb 2>/dev/null)"
else
  dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort > "$tmp/packaged"
  same_files "the package" "$tmp/packaged"
  [ "$(dpkg-deb --field "$deb" Package)" = sorvani ] || fail "the package is not named sorvani"
  [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  for lib in libwebkit2gtk-4.1-0 libgtk-3-0; do
    grep -Eq "(^|, *)$lib( |,|$)" <<< "$depends" || fail "Depends does not name $lib"
  done
  size=$(dpkg-deb --field "$deb" Installed-Size)
  [ "$size" -lt 2048 ] || fail "the package installs $size KiB, more than 2 MiB"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All install and package checks passed."
