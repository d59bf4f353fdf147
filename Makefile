# Thin wrapper so developers and CI use the same configure flags for every build flavour.
JOBS  ?= 2
FUZZ_SECONDS ?= 60
ARGS  ?=
CMAKE ?= cmake
CTEST ?= ctest

.PHONY: all run test sanitize tsan fuzz bench clean check-tools check-fuzz-tools

all: check-tools
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVAROTH_WERROR=ON
	$(CMAKE) --build build -j$(JOBS)

run: all
	./build/kelvaroth $(ARGS)

test: all
	$(CTEST) --test-dir build --output-on-failure -j$(JOBS)

sanitize: check-tools
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAROTH_WERROR=ON -DKELVAROTH_SANITIZE=address
	$(CMAKE) --build build-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(CTEST) --test-dir build-asan --output-on-failure -j$(JOBS)

tsan: check-tools
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAROTH_WERROR=ON -DKELVAROTH_SANITIZE=thread
	$(CMAKE) --build build-tsan -j$(JOBS)
	TSAN_OPTIONS=halt_on_error=1:atexit_sleep_ms=0 $(CTEST) --test-dir build-tsan --output-on-failure -j$(JOBS)

# libFuzzer targets under ASan+UBSan (clang); each runs FUZZ_SECONDS. See fuzz/run.sh.
fuzz: check-fuzz-tools
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAROTH_WERROR=ON -DKELVAROTH_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=clang++
	$(CMAKE) --build build-fuzz -j$(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh build-fuzz

bench: all
	@if [ -f bench/run.sh ]; then bash bench/run.sh; \
	else echo "bench/run.sh is missing: nothing to benchmark yet" >&2; exit 1; fi

clean:
	rm -rf build build-asan build-tsan build-fuzz

# Installs missing Debian packages when run as root with apt (as .ci/run does); otherwise fails
# early with the packages to install rather than with a cryptic cmake error.
check-tools:
	@missing=""; \
	command -v $(CMAKE) >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/include/gtest/gtest.h ] || \
		missing="$$missing libgtest-dev"; \
	[ -f /usr/include/histedit.h ] || missing="$$missing libedit-dev"; \
	if [ -n "$$missing" ] && [ "$$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then \
		apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq$$missing || exit 1; \
	elif [ -n "$$missing" ]; then \
		echo "missing build tools; install them with: apt-get install$$missing" >&2; exit 1; \
	fi

# The fuzz build's clang and its libFuzzer runtime, installed the same way.
check-fuzz-tools: check-tools
	@missing=""; \
	command -v clang++ >/dev/null 2>&1 || missing="$$missing clang"; \
	ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || \
		missing="$$missing libclang-rt-dev"; \
	if [ -n "$$missing" ] && [ "$$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then \
		apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq$$missing || exit 1; \
	elif [ -n "$$missing" ]; then \
		echo "missing fuzz tools; install them with: apt-get install$$missing" >&2; exit 1; \
	fi
