#!/usr/bin/env bash
# Checks the English catalogue against the sources:
#  - po/en.po compiles (msgfmt --check);
#  - every text marked with Tr or TrNoop in the program's layers has a translation in
#    po/en.po that is neither missing, empty nor fuzzy;
#  - each translation keeps the places of its id: the same {N} and printf directives;
#  - no string literal with non-ASCII text is left unmarked, except the data listed in
#    scripts/untranslated_texts.txt (type labels that name files, font names, ...).
# Usage: check_translations.sh [ROOT]   (the repository by default)
# Prints what is wrong and exits 1; exits 0 when all is well.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
export LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layers=(platform core operations media preview shell cli)
find "${layers[@]}" \( -name '*.cpp' -o -name '*.h' \) | sort >"$work/sources"
extract() {
    xgettext --language=C++ --from-code=UTF-8 --no-wrap --sort-by-file --force-po \
        --files-from="$work/sources" "$@" 2>"$work/xgettext.err" || {
        cat "$work/xgettext.err" >&2
        exit 2
    }
}
extract --keyword --keyword=Tr --keyword=TrNoop -o "$work/marked.pot"
extract --extract-all -o "$work/all.pot"

failed=0
complain() {
    echo "$*"
    failed=1
}

msgfmt --check -o /dev/null po/en.po || complain "po/en.po does not compile"

# Marked texts without an English translation: missing, empty or fuzzy in po/en.po.
msgmerge --quiet --no-fuzzy-matching --no-wrap -o "$work/merged.po" po/en.po "$work/marked.pot"
for kind in untranslated only-fuzzy; do
    msgattrib --$kind --no-obsolete --no-wrap --force-po -o "$work/$kind.po" "$work/merged.po"
    if grep -v '^msgid ""$' "$work/$kind.po" | grep -q '^msgid '; then
        complain "texts ${kind#only-} in po/en.po (add their English):"
        grep -v '^msgid ""$' "$work/$kind.po" | grep -B1 '^msgid ' | grep -v '^--$'
    fi
done

# One line per place a text stands: "FILE:LINE<TAB>TEXT" (the text as in the .po).
places() {
    awk '
        /^#: / { for (i = 2; i <= NF; i++) refs[++n] = $i; next }
        /^msgid "/ { id = substr($0, 8, length($0) - 8); inid = 1; next }
        inid && /^"/ { id = id substr($0, 2, length($0) - 2); next }
        /^msgstr/ { if (inid) for (i = 1; i <= n; i++) print refs[i] "\t" id; inid = 0; n = 0 }
    ' "$1" | sort -u
}
places "$work/marked.pot" >"$work/marked.places"
places "$work/all.pot" >"$work/all.places"
comm -23 "$work/all.places" "$work/marked.places" | LC_ALL=C grep -P '\t.*[\x80-\xff]' |
    while IFS=$'\t' read -r place text; do
        if ! grep -qxF -- "$text" scripts/untranslated_texts.txt; then
            echo "$place: unmarked text \"$text\" (mark it with Tr, or list it as data in scripts/untranslated_texts.txt)"
        fi
    done >"$work/unmarked"
if [ -s "$work/unmarked" ]; then
    cat "$work/unmarked"
    failed=1
fi

# The places of each translation are those of its id.
msgexec -i po/en.po bash -c '
    [ -n "$MSGEXEC_MSGID" ] || exit 0
    holes() { grep -oE "\{[0-9]\}|%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|z|j|t)?[diouxXcsfgeEp%]|%\.\*s" | sort -u | tr "\n" " "; }
    id=$(printf "%s" "$MSGEXEC_MSGID" | holes)
    text=$(holes)
    if [ "$id" != "$text" ]; then
        printf "%s:%s: places differ: id has [%s], translation has [%s]\n" \
            "$MSGEXEC_LOCATION" "$(printf "%s" "$MSGEXEC_MSGID" | head -c 80)" "$id" "$text"
        exit 1
    fi
' || failed=1

exit $failed
