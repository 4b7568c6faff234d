#!/usr/bin/env bash
# Every #include "module/..." in src/ and tools/ must point at the module
# itself or at one the table below lets it use: arrows only downward. The
# table is the module order written down (CONTRIBUTING.md shows it too); a
# new arrow is added here, on purpose, or not at all.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# module: the modules it may include (besides itself)
declare -A allowed=(
    [levels]=""
    [ui]="levels"
    [audio]="levels"
    [materials]=""
    [rtf]=""
    [station]="materials rtf"
    [documents]="station materials rtf"
    [rtfview]="rtf materials"
    [shell]="ui audio station materials levels"
    [screens]="shell ui audio station materials rtf rtfview"
    [app]="screens shell ui audio station"
    [kimtool]="documents station materials rtf"
    [zult-answers]="station materials levels"
)

# The module a file belongs to: its folder (one library per folder).
module_of() {
    case "$1" in
        src/*/*) local m=${1#src/}; echo "${m%%/*}" ;;
        tools/*/*) local m=${1#tools/}; echo "${m%%/*}" ;;
    esac
}

failures=0
files=$(find src tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ -n "$files" ] || { echo "check-layers: no sources under $PWD/src" >&2; exit 1; }
for file in $files; do
    from=$(module_of "$file")
    if [ -z "${allowed[$from]+set}" ]; then
        echo "$file: module '$from' is not in the table of scripts/check-layers.sh" >&2
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r target; do
        [ -n "$target" ] || continue
        [ -e "src/$target" ] || continue # a tool's own header, or a system one
        to=$(module_of "src/$target")
        [ "$to" = "$from" ] && continue
        case " ${allowed[$from]} " in
            *" $to "*) ;;
            *)
                echo "$file includes \"$target\": $from may not use $to" >&2
                failures=$((failures + 1))
                ;;
        esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures include(s) against the module order" >&2
    exit 1
fi
echo "check-layers: $(echo "$files" | wc -l) files, every include downward"
