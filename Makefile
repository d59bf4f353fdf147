# Thin wrapper so developers and CI use the same configure flags for every build flavour.
JOBS  ?= 2
FUZZ_SECONDS ?= 60
ARGS  ?=
CMAKE ?= cmake
CTEST ?= ctest
PREFIX ?= /usr/local
DESTDIR ?=

# What make install puts under $(DESTDIR)$(PREFIX), and so what make uninstall removes; the
# directories are the package's own, removed once empty.
INSTALLED_FILES = bin/kelvaroth bin/kelvaroth-img share/kelvaroth/capsules/core/init.4th \
	share/man/man1/kelvaroth.1
INSTALLED_DIRS = share/kelvaroth/capsules/core share/kelvaroth/capsules share/kelvaroth

.PHONY: all programs run install uninstall test sanitize tsan fuzz bench clean \
	check-tools check-test-tools check-fuzz-tools

all: check-test-tools
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVAROTH_WERROR=ON -DKELVAROTH_TESTS=ON
	$(CMAKE) --build build -j$(JOBS)

# The programs and the man page alone, so running or installing needs no GoogleTest. A fresh build
# tree is configured without the tests; one that has them keeps them for make test.
programs: check-tools
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVAROTH_WERROR=ON \
		$$([ -f build/CMakeCache.txt ] || echo -DKELVAROTH_TESTS=OFF)
	$(CMAKE) --build build -j$(JOBS) --target kelvaroth_programs

run: programs
	./build/kelvaroth $(ARGS)

install: programs
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build --prefix "$(PREFIX)"

uninstall:
	rm -f $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED_FILES))
	rmdir $(addprefix "$(DESTDIR)$(PREFIX)"/,$(INSTALLED_DIRS)) 2>/dev/null || true

test: all
	$(CTEST) --test-dir build --output-on-failure -j$(JOBS)

sanitize: check-test-tools
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAROTH_WERROR=ON -DKELVAROTH_SANITIZE=address
	$(CMAKE) --build build-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(CTEST) --test-dir build-asan --output-on-failure -j$(JOBS)

tsan: check-test-tools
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
	@echo
	bash bench/lookup_scale.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz

# Installs missing Debian packages when run as root with apt (as .ci/run does); otherwise fails
# early with the packages to install rather than with a cryptic cmake error. $(1) lists what the
# target needs beyond the program's own tools: gtest for the test builds.
define check_packages
	@missing=""; \
	command -v $(CMAKE) >/dev/null 2>&1 || missing="$$missing cmake"; \
	command -v g++ >/dev/null 2>&1 || missing="$$missing g++"; \
	[ -f /usr/include/histedit.h ] || missing="$$missing libedit-dev"; \
	if [ -n "$(filter gtest,$(1))" ]; then \
		[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/include/gtest/gtest.h ] || \
			missing="$$missing libgtest-dev"; \
	fi; \
	if [ -n "$$missing" ] && [ "$$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then \
		apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq$$missing || exit 1; \
	elif [ -n "$$missing" ]; then \
		echo "missing build tools; install them with: apt-get install$$missing" >&2; exit 1; \
	fi
endef

check-tools:
	$(call check_packages,)

check-test-tools:
	$(call check_packages,gtest)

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
