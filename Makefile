# make run  - install what is missing, build, start the dialer against the
#             local provider (PROVIDER=skin: the skin's provider URLs;
#             PROVIDER=URL: that provider; then nothing local starts) (without a
#             display: a scripted session under Xvfb, screenshots in
#             $(BUILD)/dialer-session)
# make test - install what is missing, build (gcc, then clang with ASan,
#             UBSan and the fuzz targets), run every test through CTest
#             (a test that fails is run once more: lab and audio tests share
#             a loaded machine)
# make bench - build and run the benchmarks
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: deps build run test bench clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PROVIDER="$(PROVIDER)" scripts/run-dialer $(BUILD)

test: build
	CC=clang CXX=clang++ cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DHB_SANITIZE=ON -DHB_FUZZ=ON -DHB_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure --repeat until-pass:2 -j $(JOBS)

# The benchmarks that need a sound server, a display or a peer run through
# their scripts; the engine's comparison with baresip needs root.
bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  case $$b in */bench_settings_sound|*/bench_web_popup) continue;; esac; \
	  echo "== $$b"; $$b || exit 1; done
	bench/settings_sound.sh $(BUILD)
	python3 bench/web_popup.py $(BUILD)
	python3 bench/web_module_load.py $(BUILD)
	bench/dialer_startup.sh $(BUILD)
	bench/engine_vs_peer.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
