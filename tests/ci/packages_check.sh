#!/usr/bin/env bash
# The README's table of what each target needs says what .ci/packages says:
# for every target there, the packages in its row of the table (the first
# `...` of its last column) are the target's list less those of `make play`,
# which every row is read on top of. The lists themselves live only in
# .ci/packages, which .ci/run installs from.
#
#   packages_check.sh PACKAGES README
set -u
usage="usage: packages_check.sh PACKAGES README"
packages=${1:?$usage}
readme=${2:?$usage}

list_of() { # TARGET: its packages from .ci/packages, one a line, sorted
  awk -v target="$1:" '!/^#/ && $1 == target { for (i = 2; i <= NF; i++) print $i }' "$packages" | sort -u
}
row_of() { # TARGET: the packages of its README row, one a line, sorted
  awk -F'|' -v command="\`make $1\`" '
    { cell = $2; gsub(/^ +| +$/, "", cell) }
    cell == command { last = $4; sub(/^[^`]*`/, "", last); sub(/`.*/, "", last); print last }' "$readme" |
    tr ' ' '\n' | sed '/^$/d' | sort -u
}

play=$(list_of play)
[ -n "$play" ] || { echo "no play: line in $packages"; exit 1; }
status=0
targets=$(awk '!/^#/ && /^[a-z-]+:/ { sub(/:$/, "", $1); print $1 }' "$packages")
for target in $targets; do
  want=$(list_of "$target")
  [ "$target" = play ] || want=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$play"))
  got=$(row_of "$target")
  # "as `make test`": the row borrows another target's list.
  same=$(awk -F'|' -v command="\`make $target\`" '
    { cell = $2; gsub(/^ +| +$/, "", cell) } cell == command && $4 ~ /^ *as `make / {
      sub(/^ *as `make /, "", $4); sub(/`.*/, "", $4); print $4 }' "$readme")
  if [ -n "$same" ]; then
    got=$(row_of "$same")
    [ "$same" = play ] || [ "$(list_of "$same")" = "$(list_of "$target")" ] ||
      { echo "make $target: the README says as make $same, .ci/packages lists them apart"; status=1; }
  fi
  if [ -z "$got" ]; then
    echo "make $target: no row in the README's table"
    status=1
  elif [ "$got" != "$want" ]; then
    echo "make $target: the README names [$(echo $got)], .ci/packages [$(echo $want)]"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the README's table matches .ci/packages for: $(echo $targets)"
exit "$status"
