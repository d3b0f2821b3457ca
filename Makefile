# Thin wrapper over CMake: `make run` starts the program on the demonstration diskette,
# `make test` builds and runs every test, `make test-sanitize` runs them under ASan/UBSan,
# `make install PREFIX=DIR` installs the program and its manual page, `make package` builds
# a Debian package in the build directory, `make bench` prints every benchmark's figures
# beside its peer tools' (bench/run.sh).
BUILD ?= build
PREFIX ?= /usr/local
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all build run test test-sanitize install package fuzz fuzz-archive bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target korvald
	./$(BUILD)/korvald

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# DESTDIR, when given, is put before PREFIX (staged installs).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cd $(BUILD) && cpack -G DEB

$(SANITIZE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVALD_SANITIZE=ON

test-sanitize: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The libFuzzer target over whole images, seeded with the damaged-image corpus, for
# FUZZ_SECONDS; a crash stops it with a non-zero status and leaves crash-* files.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALD_FUZZ=ON -DKORVALD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target korvald_fuzz korvald_make_corpus
	mkdir -p $(FUZZ_BUILD)/seeds $(FUZZ_BUILD)/work
	$(FUZZ_BUILD)/fuzz/korvald_make_corpus $(FUZZ_BUILD)/seeds
	cd $(FUZZ_BUILD) && ./fuzz/korvald_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=32768 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 work seeds

# The libFuzzer target over archival containers (ImageDisk, TeleDisk, CopyQM ...) read
# through libdsk, seeded with containers of the corpus's diskettes, for FUZZ_SECONDS.
fuzz-archive:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALD_FUZZ=ON -DKORVALD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target korvald_fuzz_archive korvald_make_archive_seeds
	mkdir -p $(FUZZ_BUILD)/archive-seeds $(FUZZ_BUILD)/archive-work
	$(FUZZ_BUILD)/fuzz/korvald_make_archive_seeds $(FUZZ_BUILD)/archive-seeds
	cd $(FUZZ_BUILD) && ./fuzz/korvald_fuzz_archive -max_total_time=$(FUZZ_SECONDS) -max_len=32768 -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 archive-work archive-seeds

bench:
	bench/run.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
