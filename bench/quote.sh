# Sourced by the benchmark scripts. hyperfine takes each command as one
# string, which a shell (or, with -N, hyperfine's own word splitter) reads
# again: a path goes into it through `quote` alone, never between bare
# quotes, so a folder name with a space, a quote or a $ in it stays one word
# as it is.

# quote WORD: WORD in single quotes, each of its own single quotes as '\''.
quote() {
  local q="'\\''"
  printf "'%s'" "${1//\'/$q}"
}
