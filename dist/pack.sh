#!/usr/bin/env bash
# Packs the player's archive from a build tree: the game, its DLL folder, the
# note and the licence under one folder named like the archive, the .tar.gz or .zip that
# the build's archive-name.txt names.
#
#   pack.sh BUILD_DIR OUT_DIR      leaves the archive in OUT_DIR
#
# Two packs of one commit are the same byte for byte, wherever and by whom
# they are made: every entry has the commit's time (SOURCE_DATE_EPOCH when
# set), owner root, mode 755 for folders and the program and 644 for the
# rest, and the entries are in name order; the gzip header holds no name or
# time, and the .zip no extra fields (owners, other times).
set -euo pipefail

build=$(cd "${1:?usage: pack.sh BUILD_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: pack.sh BUILD_DIR OUT_DIR}"
out=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
read -r name <"$build/archive-name.txt"
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
# Stripping a Windows program writes a time into its header: this one.
export SOURCE_DATE_EPOCH=$epoch

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
case "$name" in
  *.tar.gz) top=${name%.tar.gz} ;;
  *.zip) top=${name%.zip} ;;
  *) echo "pack.sh: no archive of that kind: $name" >&2; exit 1 ;;
esac
cmake --install "$build" --prefix "$stage/$top" --strip >/dev/null

find "$stage/$top" -type d -exec chmod 755 {} +
find "$stage/$top" -type f -exec chmod 644 {} +
chmod 755 "$stage/$top"/gloamspirewarrens*
find "$stage/$top" -exec touch -h -d "@$epoch" {} +
(cd "$stage" && find "$top" | LC_ALL=C sort) >"$stage/entries"

rm -f "$out/$name"
case "$name" in
  *.tar.gz)
    tar -C "$stage" --create --format=gnu --no-recursion --files-from="$stage/entries" \
      --numeric-owner --owner=0 --group=0 --mtime="@$epoch" | gzip -9 -n >"$out/$name"
    ;;
  *.zip)
    # The time of a .zip entry is local time: UTC, so that it is the same
    # everywhere.
    (cd "$stage" && TZ=UTC zip -q -X -9 "$out/$name" -@ <"$stage/entries")
    ;;
esac
