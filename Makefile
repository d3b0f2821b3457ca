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
FUZZ_SECONDS ?= 10
FUZZ_TARGETS ?= volume chain walk browse keys image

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

# The libFuzzer targets, each for FUZZ_SECONDS on one core: the boot-sector reader
# (volume), the FAT load and chain walk (chain), the tree walk with the disk report (walk),
# the directory browser (browse), the key-script reader (keys) and the whole program over an
# image (image), seeded by the corpus generator. A crash stops with a non-zero status and
# leaves crash-* in $(FUZZ_BUILD)/work-TARGET; the corpus grown stays there for the next run.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALD_FUZZ=ON -DKORVALD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target korvald_fuzz korvald_fuzz_volume korvald_fuzz_chain korvald_fuzz_walk korvald_fuzz_browse korvald_fuzz_keys korvald_make_corpus
	$(FUZZ_BUILD)/fuzz/korvald_make_corpus $(FUZZ_BUILD)/seeds
	for t in $(FUZZ_TARGETS); do \
	    bin=korvald_fuzz_$$t; seeds=images; max_len=32768; \
	    case $$t in image) bin=korvald_fuzz;; browse) seeds=browse;; keys) seeds=keys; max_len=512;; esac; \
	    mkdir -p $(FUZZ_BUILD)/work-$$t/corpus; \
	    echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	    (cd $(FUZZ_BUILD)/work-$$t && ../fuzz/$$bin -max_total_time=$(FUZZ_SECONDS) -max_len=$$max_len -timeout=20 \
	        -rss_limit_mb=4096 -print_final_stats=1 corpus ../seeds/$$seeds >log 2>&1); status=$$?; \
	    grep -E '^#[0-9]+.DONE|^stat::|ERROR|SUMMARY|fuzz check' $(FUZZ_BUILD)/work-$$t/log; \
	    if [ $$status -ne 0 ]; then tail -n 40 $(FUZZ_BUILD)/work-$$t/log; exit 1; fi; \
	done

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
