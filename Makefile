# Thin wrapper over CMake. Every target installs what it needs first (scripts/install-deps.sh).
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
WERROR ?= OFF
JOBS ?= 2
CMAKE_FLAGS ?=

export QT_QPA_PLATFORM ?= offscreen
# ccache (used when installed): paths below the clone count as relative, so clones in other
# folders share the cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

.PHONY: all deps configure build test demo bench corpus asan fuzz package check-package check-debian13 format check-format check-graph clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQUOR_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --label-exclude corpus

demo: build
	@bash scripts/demo.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

# The Debian package (build/quor_<version>_<arch>.deb), and its check: lintian, the files it
# holds, and the unpacked programs running the demo jobs.
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls quor_*.deb

check-package: package
	@bash scripts/check-package.sh $(BUILD)

# The same build, tests and package check on Debian 13, in a minimal Debian 13 system that
# debootstrap makes (kept in /var/cache/quor-debian13 for the day; needs root or sudo).
# DEBIAN13_TARGETS names further targets to run there afterwards, e.g. "asan corpus demo".
DEBIAN13_TARGETS ?=
check-debian13:
	@JOBS=$(JOBS) bash scripts/check-debian13.sh $(DEBIAN13_TARGETS)

# Checks that need the template corpus beside the repository (../shared/fr3-corpus).
# Then the corpus figures: one-line labels wrapped past their box, script handlers run and skipped.
corpus: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --label-regex corpus
	@bash scripts/corpus-figures.sh $(BUILD)

# The libFuzzer targets, built with clang under the sanitizers in $(BUILD)-fuzz and run one after
# the other for FUZZ_SECONDS each (all of them, or those FUZZ_TARGETS names); see scripts/fuzz.sh.
# Not part of `make test`: a full run takes a couple of hours.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?=
fuzz: deps
	@BUILD=$(BUILD)-fuzz JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The engine and parser tests once more under the address and undefined-behaviour sanitizers.
asan: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON -DQUOR_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan -j$(JOBS) --target sanitized_tests
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS) --label-regex sanitized

# The library graph: no cycle between the project's libraries, and the logic libraries link no
# widgets. GRAPH_FLAGS=--print lists what each library links.
check-graph: configure
	@cmake -S . -B $(BUILD) --graphviz=$(BUILD)/graph/quor.dot >/dev/null
	@python3 scripts/check-libgraph.py $(BUILD)/graph/quor.dot $(BUILD)/widget-free-libraries.txt $(GRAPH_FLAGS)

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format -i

check-format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	@rm -rf $(BUILD) $(BUILD)-asan
