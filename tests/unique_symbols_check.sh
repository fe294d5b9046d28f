#!/usr/bin/env bash
# Checks the plugin's object files for names that two parts of the library could both claim.
# The linker keeps one definition of an external name and silently drops the others when
# they are weak (inline functions, templates), so two subsystems that each define, say,
# mapData_(VuObjectStruct*) link fine and then read each other's data. Rules:
#
#   1. A name defined strongly in one object file is defined in no other.
#   2. An object file of numbermap/, maps/ or sets/ defines external C++ names only inside
#      its own namespace (numbermap::, maps::, sets::); the C names bridge/exports.map
#      lists (the class records and the other exports) and the C++ library's instantiations
#      are the exceptions. Weak names at global scope must be bridge/'s, the one place the
#      subsystems meet: their identifier is declared in a bridge/ header.
#   3. No subsystem's object file defines a name of another subsystem's namespace.
#
# Usage: unique_symbols_check.sh SOURCE_DIR OBJECT_FILE...
# Exits 1 and names each offending symbol and file when a rule is broken.
set -euo pipefail

source_dir=$1
shift
subsystems=(numbermap maps sets)

# "T file symbol" for every external definition; T stands for any strong kind, W for weak.
# __x86.get_pc_thunk.* are strong by their symbol kind but live in comdat groups, merged
# like weak definitions; DW.ref.* likewise. __odr_asan.* are AddressSanitizer's markers
# beside each global of a sanitizer build, not names of the library.
definitions=$(for object in "$@"; do
  nm --defined-only --extern-only "$object" |
    awk -v f="$object" 'NF == 3 && $3 !~ /^(__x86\.get_pc_thunk\.|DW\.ref\.|__odr_asan\.)/ {
      kind = ($2 ~ /^[WVvwu]$/) ? "W" : "T"; print kind, f, $3 }'
done)

failed=0
complain() {
  echo "$1: $(echo "$3" | c++filt) ($3) in ${2#"$source_dir"/}" >&2
  failed=1
}

# Rule 1.
while read -r symbol; do
  [ -n "$symbol" ] || continue
  files=$(awk -v s="$symbol" '$3 == s { print $2 }' <<<"$definitions" | tr '\n' ' ')
  complain "defined strongly and again elsewhere" "$files" "$symbol"
done < <(awk '{ count[$3]++; if ($1 == "T") strong[$3] = 1 }
              END { for (s in count) if (strong[s] && count[s] > 1) print s }' <<<"$definitions")

# The outermost scope of a mangled name: "std" for the C++ library's own, "global:NAME"
# for a name at global scope, the namespace otherwise, "other" for what the runtime makes
# (operators, special names).
scope_of() {
  local s=${1#_Z}
  s=${s#GV}; s=${s#TV}; s=${s#TI}; s=${s#TS}; s=${s#TH}; s=${s#TW}
  local nested=0
  if [[ $s == N* ]]; then
    nested=1
    s=${s#N}
    while [[ $s == [rVKRO]* ]]; do s=${s:1}; done
  fi
  if [[ $s == St* || $s == S[a-z]* ]]; then echo std; return; fi
  if [[ $s =~ ^([0-9]+) ]]; then
    local length=${BASH_REMATCH[1]}
    local name=${s:${#length}:$length}
    if [[ $name == __gnu_cxx || $name == __cxxabiv1 ]]; then echo std
    elif ((nested)); then echo "$name"
    else echo "global:$name"; fi
    return
  fi
  echo other
}

# Rules 2 and 3.
while read -r kind file symbol; do
  subsystem=
  within=${file#*.dir/}   # the object's path below its target's folder: maps/x.cpp.o
  for candidate in "${subsystems[@]}"; do
    [[ /$within == */"$candidate"/* ]] && subsystem=$candidate
  done
  [ -n "$subsystem" ] || continue
  if [[ $symbol != _Z* ]]; then
    # A C name (or a C++ variable at global scope, which is not mangled): only the names the
    # library exports may be such.
    if [ "$kind" = T ] && ! grep -qw -- "$symbol" "$source_dir"/bridge/exports.map; then
      complain "a C name the library does not export, outside namespace $subsystem" "$file" "$symbol"
    fi
    continue
  fi
  scope=$(scope_of "$symbol")
  case $scope in
    std | other | "$subsystem") continue ;;
  esac
  name=${scope#global:}
  if [[ " ${subsystems[*]} " == *" $name "* ]]; then
    complain "another subsystem's name" "$file" "$symbol"
  elif [ "$kind" = T ]; then
    complain "defined at global scope, outside namespace $subsystem" "$file" "$symbol"
  elif ! grep -qw -- "$name" "$source_dir"/bridge/*.h; then
    complain "weak at global scope and not bridge/'s" "$file" "$symbol"
  fi
done <<<"$definitions"

exit $failed
