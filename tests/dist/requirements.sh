#!/usr/bin/env bash
# What the Linux game and its library ask of a player's machine, read from
# their dynamic sections and symbol versions (objdump -T): the C library and
# its loader and nothing else, and no glibc symbol version newer than the one
# the player's note states; libgcc_s, which every glibc system has, only for
# its oldest unwinder entry points (GCC_4.2.0 at most). A new call into
# glibc, or a build that links the C++ runtime as a shared library again,
# fails here; so does a
# note or README that no longer states the version, and a note that does
# not name libgcc_s.so.1 while the game needs it.
#
#   requirements.sh OBJDUMP GLIBC_VERSION BUILD_DIR README
set -u

usage="usage: requirements.sh OBJDUMP GLIBC_VERSION BUILD_DIR README"
objdump=${1:?$usage}
stated=${2:?$usage}
build=${3:?$usage}
readme=${4:?$usage}

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for text in "$build/HowToPlay.txt" "$readme"; do
  grep -qF "glibc $stated or newer" "$text" ||
    fail "$text does not state glibc $stated: $(grep -i 'glibc [0-9]' "$text")"
done

for binary in "$build/gloamspirewarrens" "$build/DLL/ServerHandler.dll"; do
  name=${binary#"$build"/}
  [ -f "$binary" ] || { fail "$name is missing"; continue; }
  headers=$("$objdump" -p "$binary") || { fail "$objdump -p $name"; continue; }
  symbols=$("$objdump" -T "$binary") || { fail "$objdump -T $name"; continue; }

  # The libraries it needs: the C library, the loader and libgcc_s only;
  # the note names each one beyond the C library and its loader.
  while read -r library; do
    case "$library" in
      libc.so.6 | ld-linux-x86-64.so.2) ;;
      libgcc_s.so.1)
        grep -qF "$library" "$build/HowToPlay.txt" ||
          fail "$name needs $library, which the note does not name"
        ;;
      *) fail "$name needs $library" ;;
    esac
  done < <(sed -n 's/^ *NEEDED *//p' <<<"$headers")

  # Every version it asks for: glibc's, and none past the stated one.
  newest=
  while read -r version; do
    case "$version" in
      GLIBC_[0-9]*.[0-9]*) ;;
      GCC_3.0 | GCC_3.3 | GCC_3.3.1 | GCC_3.4 | GCC_4.2.0) continue ;;
      *) fail "$name asks for $version"; continue ;;
    esac
    number=${version#GLIBC_}
    if [ "$(printf '%s\n' "$stated" "$number" | sort -V | tail -n 1)" != "$stated" ]; then
      fail "$name asks for $version, newer than the stated glibc $stated: $(grep -F "($version)" <<<"$symbols" | awk '{print $NF}' | tr '\n' ' ')"
    fi
    newest=$(printf '%s\n' "$newest" "$number" | sed '/^$/d' | sort -V | tail -n 1)
  done < <(grep -F '*UND*' <<<"$symbols" | grep -o '([^)]*)' | tr -d '()' | sort -u)
  echo "$name: glibc ${newest:-(none)} at most"
done

[ $status -eq 0 ] && echo "ok   nothing newer than glibc $stated"
exit $status
