#!/usr/bin/env bash
# The program's texts and their translations (po/).
#   translations.sh check WORK_DIR   fails when a text marked with tr() in the
#                                    sources has no translation in a .po file,
#                                    or a translation drops or adds a {name}
#   translations.sh catalogs DIR     checks the catalogs built into DIR: the
#                                    language a LANGUAGE list picks
#   translations.sh update           rewrites po/sorvani.pot from the sources
#                                    and merges it into the .po files, which
#                                    then need their new texts translated
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

extract() {  # extract OUTPUT.pot
  (cd "$root" && find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --files-from=- --language=C++ --from-code=UTF-8 --keyword=tr --add-comments=TRANSLATORS: \
      --package-name=sorvani --sort-by-file --add-location=file -o "$1")
}

case "${1:-}" in
  check)
    work=$2
    mkdir -p "$work"
    extract "$work/sorvani.pot"
    status=0
    for po in "$root"/po/*.po; do
      msgcmp "$po" "$work/sorvani.pot" || status=1
      # A translation with other {names} than its text loses or garbles a value.
      msgexec -i "$po" sh -c '
        [ -z "$MSGEXEC_MSGID" ] && exit 0
        want=$(printf "%s" "$MSGEXEC_MSGID" | grep -o "{[a-z_]*}" | sort | tr "\n" " ")
        have=$(grep -o "{[a-z_]*}" | sort | tr "\n" " ")
        [ "$want" = "$have" ] && exit 0
        echo "$MSGEXEC_LOCATION: the translation has {names} \"$have\", the text \"$want\"" >&2
        exit 1' || status=1
    done
    [ $status -eq 0 ] || echo "translations.sh update, then translate the new texts in po/*.po" >&2
    exit $status
    ;;
  catalogs)
    status=0
    # LANGUAGE -> the text "Copy" is shown as. gettext tries each language of
    # the list in turn, and zh_TW falls back to zh.
    while read -r language want; do
      got=$(env -i TEXTDOMAINDIR="$2" LANGUAGE="$language" LC_ALL=C.UTF-8 gettext -d sorvani Copy)
      [ "$got" = "$want" ] && continue
      echo "LANGUAGE=$language shows \"$got\" for \"Copy\", not \"$want\"" >&2
      status=1
    done <<'TABLE'
zh_CN 复制
zh_TW:en 复制
zh 复制
en:zh_CN Copy
en_GB:zh_CN Copy
fr:zh_CN 复制
fr:de Copy
TABLE
    exit $status
    ;;
  update)
    extract "$root/po/sorvani.pot"
    for po in "$root"/po/*.po; do msgmerge --quiet --update --backup=none --no-fuzzy-matching "$po" "$root/po/sorvani.pot"; done
    ;;
  *)
    echo "usage: $0 check WORK_DIR | catalogs DIR | update" >&2
    exit 2
    ;;
esac
