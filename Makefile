# Everyday commands. `make play` and `make test` are all a player or a new
# developer needs; the rest are the deeper suites CI runs too. The Debian
# packages each target needs are listed in .ci/packages.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build play test test-sanitize test-windows dist fuzz bench bench-windows screenshot clean

all: build

build:
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# Only the game and its companion library, in build-play/ (no test tree, so
# neither GoogleTest nor Google Benchmark is needed). The game runs inside
# play/, which holds the player's data files and which `make clean` leaves
# alone; it finds its DLL folder beside the executable. Data files an older
# `make play` left in build/ move over once.
play:
	cmake --preset play >/dev/null
	cmake --build --preset play -j $(JOBS)
	@mkdir -p play
	@for file in GameData.config README.txt 34fsosc.config; do \
	  if [ -f build/$$file ] && [ ! -e play/$$file ]; then mv build/$$file play/; fi; \
	done
	cd play && ../build-play/gloamspirewarrens

# In a terminal, CTest rewrites one progress line in place for as long as
# each test's line fits the terminal's width (the longest take some 130
# columns); one that does not fit leaves its first part behind, a row a
# test. A failing test's output is shown as it fails, and the list of
# failures closes the run, followed by the tests that were skipped and why
# (tests/skipped.sh reads the reasons from the run's JUnit report). Make's
# status is CTest's.
CTEST_REPORT = Testing/report.xml
define run_ctest
	@rm -f $(1)/$(CTEST_REPORT)
	@status=0; ctest --preset $(2) -j $(JOBS) --progress --output-junit $(CTEST_REPORT) || status=$$?; \
	tests/skipped.sh $(1)/$(CTEST_REPORT); exit $$status
endef

test: build
	$(call run_ctest,build,dev)

# The suite of `make test` under AddressSanitizer and UndefinedBehaviorSanitizer,
# all but linux_requirements: the sanitizers' runtimes need the shared C++
# library, so this build links it as one and is not the player's build whose
# demands that test reads.
test-sanitize:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	$(call run_ctest,build-sanitize,sanitize)

# The Windows build, cross-compiled with MinGW-w64 and tested under wine.
# The build also sets up the wine prefix in build-windows/wine-prefix; the
# unit suite and the end-to-end tests of the .exe then run under wine, with
# one wine server for the whole run (the tests' `wine` fixture starts it
# before the first and stops it after the last).
test-windows:
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	$(call run_ctest,build-windows,windows)

# The player's archives, in build-dist/: gloamspirewarrens-VERSION-linux-x64.tar.gz
# and gloamspirewarrens-VERSION-windows-x64.zip (Release builds, packed by
# dist/pack.sh), and SHA256SUMS beside them. Each is unpacked and played
# once, the .zip under wine, before make reports success. Every entry has the
# time of the last commit, so two builds of one commit give the same bytes.
# The recipes name the source folder as the shell's "$PWD", in quotes, never
# as $(CURDIR), which make pastes into the command line unquoted.
DIST_WINE_ENV = env WINEDEBUG=-all WINEPREFIX="$$PWD/build-dist/wine-prefix"
dist:
	cmake --preset dist-linux >/dev/null
	cmake --build --preset dist-linux -j $(JOBS)
	cmake --preset dist-windows >/dev/null
	cmake --build --preset dist-windows -j $(JOBS)
	@# The Release game asks no more of a player's machine than its note says.
	tests/dist/requirements.sh objdump \
	  "$$(sed -n 's/^set(GLOAM_LINUX_GLIBC \([0-9.]*\))$$/\1/p' CMakeLists.txt)" build-dist/linux README.md
	rm -rf build-dist/gloamspirewarrens-* build-dist/SHA256SUMS
	dist/pack.sh build-dist/linux build-dist
	dist/pack.sh build-dist/windows build-dist
	@status=0; \
	tests/dist/play_archive.sh build-dist/gloamspirewarrens-*-linux-x64.tar.gz \
	  build-dist/play-linux & linux=$$!; \
	$(DIST_WINE_ENV) tests/dist/play_archive.sh build-dist/gloamspirewarrens-*-windows-x64.zip \
	  build-dist/play-windows & windows=$$!; \
	wait $$linux || status=1; wait $$windows || status=1; \
	$(DIST_WINE_ENV) wineserver -k 2>/dev/null; \
	[ $$status -eq 0 ] || exit $$status; \
	cd build-dist && LC_ALL=C sha256sum gloamspirewarrens-*-linux-x64.tar.gz \
	  gloamspirewarrens-*-windows-x64.zip >SHA256SUMS && ls -l gloamspirewarrens-* && cat SHA256SUMS

# Bounded libFuzzer runs of every fuzz target (FUZZ_SECONDS each), by
# fuzz/run.sh, which says where the corpora, logs and findings go.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Benchmarks: not tests, and not part of `make test`. Each figure is shown
# against its goal with the machine's load; a missed goal fails the run only
# in a strict one (`make bench STRICT=1`, or BENCH_STRICT=1 in the
# environment), as a busy machine can make a ratio miss by itself.
BENCH_ENV = $(if $(filter 1,$(STRICT)),env BENCH_STRICT=1)
bench:
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	./build-bench/gloamspirewarrens_bench
	$(BENCH_ENV) bench/run.sh build-bench

# The Windows game against its floor loop under wine, in build-bench-windows/
# (STRICT=1 as for bench).
bench-windows:
	cmake --preset bench-windows >/dev/null
	cmake --build --preset bench-windows -j $(JOBS)
	$(BENCH_ENV) bench/run_win32.sh build-bench-windows

# docs/screenshot.png, the README's picture, made again from a real run of
# the play build in tmux (needs tmux, imagemagick and fonts-dejavu-core).
screenshot:
	cmake --preset play >/dev/null
	cmake --build --preset play -j $(JOBS)
	docs/screenshot.sh build-play/gloamspirewarrens docs/screenshot.png

clean:
	rm -rf build build-*
