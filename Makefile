# make run  - install what is missing, build, start the dialer against the
#             local provider (PROVIDER=skin: the skin's provider URLs;
#             PROVIDER=URL: that provider; then nothing local starts) (without a
#             display: a scripted session under Xvfb, screenshots in
#             $(BUILD)/dialer-session)
# make test - install what is missing, build (gcc, then clang with ASan,
#             UBSan and the fuzz targets), run every test through CTest
#             (scripts/run-tests: a failed lab test, which shares a loaded
#             machine with real peers, sound servers and window sessions, is
#             run once more and listed; any other test must pass at once);
#             then the Qt-free libraries' tests and the voice engine's
#             sound-device lab test under ThreadSanitizer (a race fails at
#             once, with no second run)
# make bench - build and run the benchmarks; ends with the figures that
#              missed their goal
BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
# engine-cli and wav-compare drive the engine's Kamailio lab test under the
# race check.
TSAN_TESTS := test_platform test_mediaengine test_mediaengine_realtime test_engine test_webcontrol \
  engine-cli wav-compare
# Left out of the race check: one thread writing 16 MB of settings text,
# two minutes under the checker for nothing it could find.
TSAN_LEFT_OUT := ^SettingsStoreTest\.AWriteThatWouldPassTheSizeLimit
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: deps build run test bench clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHB_DEV_PROVIDER=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PROVIDER="$(PROVIDER)" scripts/run-dialer $(BUILD)

test: build
	CC=clang CXX=clang++ cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DHB_SANITIZE=ON -DHB_FUZZ=ON -DHB_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  QT_QPA_PLATFORM=offscreen \
	  scripts/run-tests $(TEST_BUILD) -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHB_SANITIZE_THREAD=ON -DHB_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ctest --output-on-failure -j $(JOBS) -E '$(TSAN_LEFT_OUT)'

# Every benchmark, then the list of figures that missed their goal; the
# engine's comparisons with baresip need root.
bench: build
	bench/run_all.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD)
