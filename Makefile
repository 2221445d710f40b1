# Build, run and test Vandrel Quorvana. Every target installs what it needs first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
APP := $(BUILD)/VandrelQuorvana_artefacts/Release/Standalone/Vandrel Quorvana
export CCACHE_BASEDIR := $(CURDIR)
# Long quality runs (trainings measured against renderings) and hours of simulated play that the
# sanitizers only slow down, by minutes each; the plain suite runs them.
SANITIZER_SKIP := 'TrainingQuality|LongSession|MatchFigure.AgreesWith|MatchFigure.OnNewPlaying|BandSources.AMixedReference'

.PHONY: all deps configure build run test test-tsan test-asan sanitize bench quality demo e2e install uninstall validate host-check host-cpu clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display found: the application needs a window."; \
		echo "Without a display, use the offline tool instead: 'make demo' shows it at work,"; \
		echo "and '$(BUILD)/tools/quorvana-match --help' lists its options."; \
		exit 1; \
	fi
	"$(APP)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j$(JOBS)

# Library and tests only, under ThreadSanitizer / AddressSanitizer + UndefinedBehaviorSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_TSAN=ON
	cmake --build build-tsan -j$(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --test-dir build-tsan --output-on-failure --no-tests=error -j$(JOBS) -E $(SANITIZER_SKIP)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_ASAN=ON
	cmake --build build-asan -j$(JOBS)
	ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
		ctest --test-dir build-asan --output-on-failure --no-tests=error -j$(JOBS) -LE 'widgets|editor' -E $(SANITIZER_SKIP)
	@# Leak checks stay off for the window tests: the X libraries JUCE loads at run time keep
	@# their own allocations until exit and are unloaded before the report could name them.
	ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="print_stacktrace=1" \
		ctest --test-dir build-asan --output-on-failure --no-tests=error -L 'widgets|editor'

sanitize: test-tsan test-asan

bench: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVQ_BUILD_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; "$$b" || exit 1; done

# The quality bench: every fit on every reference chain and pair of performances. Long (most of
# an hour on two cores); QUALITY_ARGS picks a part, e.g. QUALITY_ARGS="--quick --chains fuzz".
QUALITY_ARGS ?=
quality: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVQ_BUILD_BENCH=ON
	cmake --build $(BUILD) --target quorvana-quality -j$(JOBS)
	$(BUILD)/bench/quorvana-quality --out $(BUILD)/quality $(QUALITY_ARGS)

demo: build
	bash scripts/demo.sh $(BUILD)

e2e: build
	bash scripts/e2e.sh $(BUILD)

# The plug-ins and the application where hosts and desktops look: as root under /usr/local, as a
# user in ~/.lv2, ~/.vst3, ~/.local/bin and ~/.local/share; PREFIX=DIR puts everything under DIR.
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

uninstall:
	cmake -DPREFIX="$(PREFIX)" -P cmake/Uninstall.cmake

# Our validator on both plug-ins as installed (into a temporary folder), with a trained model.
validate: build
	bash scripts/validate-installed.sh $(BUILD)

# The plug-in in a real DAW session: Ardour 7, as LV2 and as VST3 (skipped without Ardour;
# scripts/install-deps.sh --hosts installs it).
host-check: build
	bash scripts/ardour-session-check.sh $(BUILD)

# The plug-in's CPU in jalv at 48 kHz/512 and /128 with a trained model, beside guitarix's amp
# (scripts/install-deps.sh --hosts installs it). HOST_CPU_ARGS="SECONDS RUNS", 10 s 3 runs by default.
HOST_CPU_ARGS ?= 10 3
LV2_URI := $(shell sed -n 's/^set(VQ_LV2_URI "\(.*\)")$$/\1/p' CMakeLists.txt)
host-cpu: build
	bash scripts/host-cpu.sh $(BUILD) $(LV2_URI) $(HOST_CPU_ARGS)

clean:
	rm -rf $(BUILD) build-tsan build-asan
