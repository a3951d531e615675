# SPDX-License-Identifier: Apache-2.0
# Entry points; each installs the Debian packages it lacks, then drives CMake.
#   make demo        build and run the example, showing its XML
#   make check       build everything and run every test
#   make check-arm   cross-build for ARMv7-A and run every test under qemu-arm;
#                    ARM_ABI=hard (the default, Debian armhf) or ARM_ABI=soft (the
#                    soft-float EABI, Debian armel, in a kept bookworm armel root)
#   make check-series   build and run the suite against each Mini-XML source given
#                    (MXML_SOURCES on the host, MXML_ARM_SOURCES also on ARMv7-A;
#                    by default Debian's source packages of 3.2 and 3.3.1; ARM_ABI
#                    as for check-arm, and an empty list leaves that part out)
#   make check-debian   in a minimal root of each of DEBIAN_RELEASES (mmdebstrap, kept in
#                    build/debian): make check with gcc and clang, make check-arm, the
#                    packages and lintian; then this machine's armhf object in a Debian 11
#                    armhf root, under the conformance program built there
#   make check-build-types   the suite in every CMake build type with Makefiles and
#                    with Ninja, and as debhelper builds it (None with dpkg-buildflags,
#                    CPPFLAGS added as debhelper does)
#   make sanitize    every test under AddressSanitizer+UBSan, then under valgrind
#   make tsan        every test under ThreadSanitizer
#   make fuzz        the API-sequence fuzzer, FUZZ_SECONDS per build
#   make coverage    line and branch coverage of the library's source
#   make analysis    clang-tidy, cppcheck and hardening-check
#   make bench       instructions and allocations per element against Mini-XML by hand,
#                    then wall time per element from 1,000 to 10,000,000 elements
#                    (5 repetitions), and their charts, build/bench/*.svg
#   make packages    Debian packages for amd64, armhf and armel (debian/), in build/pkg-ARCH
#                    (armel in the soft-float root), each built twice and compared byte for byte
#   make check-packages   lintian; in a kept minimal root (never on this machine), install
#                    the packages with dpkg, build and run a program
#                    and the conformance check against them, autopkgtest
#   make check-sysroot   one's own SDK: the library and the conformance check built with
#                    cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake against a
#                    Debian 11 armhf sysroot (Debian's cross gcc and clang), run there
#   make device-bundle   build/device/zunmxml-device-VERSION-{armhf,armel}.tar.gz: the
#                    library, the conformance check and the stand-ins to copy onto a
#                    device, built against Debian 11's armhf and Debian 12's armel glibc
#                    (in kept roots), each made twice and compared byte for byte
#   make check-boot  each device bundle on a booted ARM system: Debian's armmp kernel under
#                    qemu-system-arm with a Debian 11 armhf and a Debian 12 armel userland
#                    (the latter on a core without VFP or NEON)
#   make abi-baseline     record the ABI of amd64, armhf and armel (intended changes only)
# BUILD_DIR and CMAKE_ARGS choose the build folder and extra CMake settings,
# e.g. make check BUILD_DIR=build/clang CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"

BUILD_DIR    ?= build
CMAKE_ARGS   ?=
FUZZ_SECONDS ?= 30
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
SERIES_DIR   ?= build/series
# Debian releases for check-debian; the build machine's own is checked by the rest.
DEBIAN_RELEASES ?= bullseye trixie
# Mini-XML source trees or tarballs, or debian:SUITE for a Debian release's
# source package; by default Debian 11's 3.2 and Debian 12's 3.3.1.
MXML_SOURCES     ?= debian:bullseye debian:bookworm
MXML_ARM_SOURCES ?= debian:bullseye

DEPS          := sh scripts/install-deps.sh
# ARM_ABI=hard: ARMv7-A, doubles in VFP registers (Debian armhf).
# ARM_ABI=soft: ARMv7-A soft-float EABI, no FP instruction (Debian armel); its
# -dev packages would displace armhf's here, so it builds in a kept root.
ARM_ABI ?= hard
ifeq ($(ARM_ABI),hard)
ARM_GROUP     := arm
ARM_TOOLCHAIN := $(CURDIR)/cmake/toolchains/armv7a-linux-gnueabihf.cmake
ARM_DIR       ?= build/arm
else ifeq ($(ARM_ABI),soft)
ARM_GROUP     := armel
ARM_TOOLCHAIN := $(CURDIR)/cmake/toolchains/armv7a-linux-gnueabi.cmake
ARM_DIR       ?= build/arm-soft
ifndef ZUNMXML_IN_ROOT
IN_ARMEL_ROOT := sh scripts/build-root.sh soft
endif
else
$(error ARM_ABI is hard or soft, not '$(ARM_ABI)')
endif
CLANG         := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
VALGRIND      := valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,indirect,possible;--show-leak-kinds=definite,indirect,possible;--soname-synonyms=somalloc=nouserintercepts;--quiet
LIBRARY_SOURCES := sharedlibs/zunmxml/zunmxml.cpp support-standin/libzuncsock/cstr.c support-standin/libsvctl/slab.c

CONFIGURE = cmake -S . -B $(1) -DZUNMXML_WERROR=ON $(2)
BUILD     = cmake --build $(1) --parallel $(JOBS) $(2)
# ctest runs in the build folder (CMake 3.18's ctest has no --test-dir), and a
# run that finds no test fails.
TEST      = env -C $(1) ctest --no-tests=error --output-on-failure --parallel $(JOBS)

.PHONY: all demo check check-arm check-sysroot device-bundle check-boot check-series check-debian check-build-types sanitize tsan fuzz coverage analysis bench packages check-packages abi-baseline abi-baseline-arm clean

all: check

demo:
	$(DEPS) build
	$(call CONFIGURE,$(BUILD_DIR),$(CMAKE_ARGS))
	$(call BUILD,$(BUILD_DIR))
	$(BUILD_DIR)/examples/device_status

check:
	$(DEPS) build
	$(call CONFIGURE,$(BUILD_DIR),$(CMAKE_ARGS))
	$(call BUILD,$(BUILD_DIR))
	$(call TEST,$(BUILD_DIR))

ifdef IN_ARMEL_ROOT
check-arm:
	$(IN_ARMEL_ROOT) make check-arm ARM_ABI=soft ARM_DIR="$(ARM_DIR)" JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)"
else
check-arm:
	$(DEPS) build $(ARM_GROUP)
	$(call CONFIGURE,$(ARM_DIR),-DCMAKE_TOOLCHAIN_FILE=$(ARM_TOOLCHAIN) $(CMAKE_ARGS))
	$(call BUILD,$(ARM_DIR))
	$(call TEST,$(ARM_DIR))
endif

check-series:
	@[ -n "$(strip $(MXML_SOURCES) $(MXML_ARM_SOURCES))" ] || \
	  { echo "check-series: no Mini-XML sources; set MXML_SOURCES or MXML_ARM_SOURCES" >&2; exit 1; }
	$(DEPS) build sources
	$(if $(strip $(MXML_SOURCES)),JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" sh scripts/check-series.sh $(SERIES_DIR) HOST $(MXML_SOURCES))
ifdef IN_ARMEL_ROOT
	$(if $(strip $(MXML_ARM_SOURCES)),$(IN_ARMEL_ROOT) make check-series ARM_ABI=soft MXML_SOURCES= \
	  MXML_ARM_SOURCES="$(MXML_ARM_SOURCES)" SERIES_DIR="$(SERIES_DIR)" JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)")
else
	$(if $(strip $(MXML_ARM_SOURCES)),$(DEPS) $(ARM_GROUP))
	$(if $(strip $(MXML_ARM_SOURCES)),JOBS=$(JOBS) ARM_ABI=$(ARM_ABI) CMAKE_ARGS="$(CMAKE_ARGS)" sh scripts/check-series.sh $(SERIES_DIR) ARM $(MXML_ARM_SOURCES))
endif

check-debian:
	$(DEPS) build arm roots
	JOBS=$(JOBS) sh scripts/check-debian.sh build/debian $(DEBIAN_RELEASES)

BUILD_TYPES ?= Debug Release RelWithDebInfo MinSizeRel
# make: CMake's default, Unix Makefiles, in build/type-TYPE; ninja: Ninja,
# which runs the compiler in the build folder's root, in a scratch folder
# outside the source tree (removed when its tests pass), where no map of the
# source folder covers the build folder.
BUILD_GENERATORS ?= make ninja

check-build-types:
	$(DEPS) build packages ninja
	set -e; for generator in $(BUILD_GENERATORS); do \
	  for type in $(BUILD_TYPES); do \
	    case $$generator in \
	      make)  dir=build/type-$$type; flag="-G Unix Makefiles" ;; \
	      ninja) dir=$$(mktemp -d -t zunmxml-$$type-ninja.XXXXXX); flag="-G Ninja" ;; \
	      *) echo "check-build-types: no generator '$$generator'" >&2; exit 2 ;; \
	    esac; \
	    echo "=== $$type, $$generator: $$dir"; \
	    $(call CONFIGURE,$$dir,"$$flag" -DCMAKE_BUILD_TYPE=$$type $(CMAKE_ARGS)); \
	    $(call BUILD,$$dir); \
	    $(call TEST,$$dir); \
	    [ $$generator = make ] || rm -rf "$$dir"; \
	  done; \
	done
	CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  $(call CONFIGURE,build/type-None,-DCMAKE_BUILD_TYPE=None $(CMAKE_ARGS))
	$(call BUILD,build/type-None)
	$(call TEST,build/type-None)

sanitize:
	$(DEPS) build sanitize
	$(call CONFIGURE,build/asan,$(CLANG) -DZUNMXML_SANITIZE=address$(,)undefined)
	$(call BUILD,build/asan)
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 $(call TEST,build/asan)
	$(call CONFIGURE,build/valgrind,"-DZUNMXML_TEST_LAUNCHER=$(VALGRIND)")
	$(call BUILD,build/valgrind)
	$(call TEST,build/valgrind)

tsan:
	$(DEPS) build sanitize
	$(call CONFIGURE,build/tsan,$(CLANG) -DZUNMXML_SANITIZE=thread)
	$(call BUILD,build/tsan)
	TSAN_OPTIONS=halt_on_error=1 $(call TEST,build/tsan)

# Two builds: AddressSanitizer finds leaks and memory errors; the other
# replaces the allocator to fail the allocations each input chooses.
fuzz:
	$(DEPS) build sanitize
	$(call CONFIGURE,build/fuzz-asan,$(CLANG) -DZUNMXML_SANITIZE=address$(,)undefined -DZUNMXML_BUILD_FUZZERS=ON)
	$(call BUILD,build/fuzz-asan,--target api_sequence_fuzzer)
	$(call CONFIGURE,build/fuzz-faults,$(CLANG) -DZUNMXML_SANITIZE=undefined -DZUNMXML_BUILD_FUZZERS=ON)
	$(call BUILD,build/fuzz-faults,--target api_sequence_fuzzer)
	sh scripts/run-fuzzer.sh build/fuzz-asan/fuzz/api_sequence_fuzzer $(FUZZ_SECONDS)
	sh scripts/run-fuzzer.sh build/fuzz-faults/fuzz/api_sequence_fuzzer $(FUZZ_SECONDS)

coverage:
	$(DEPS) build coverage
	$(call CONFIGURE,build/coverage,-DCMAKE_BUILD_TYPE=Debug -DZUNMXML_COVERAGE=ON)
	find build/coverage -name '*.gcda' -delete
	$(call BUILD,build/coverage)
	$(call TEST,build/coverage)
	gcovr --root . --filter sharedlibs/zunmxml/ \
	  --print-summary --fail-under-line 100 --fail-under-branch 100 build/coverage
	gcovr --root . --filter sharedlibs/zunmxml/ --branches build/coverage

analysis:
	$(DEPS) build analysis
	$(call CONFIGURE,build/analysis,-DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
	$(call BUILD,build/analysis)
	clang-tidy -p build/analysis --quiet $(LIBRARY_SOURCES)
	cppcheck --enable=warning,style,performance,portability --error-exitcode=1 --inline-suppr \
	  --suppress=missingIncludeSystem --std=c++17 -I sharedlibs/zunmxml -I support-standin/include \
	  --quiet $(LIBRARY_SOURCES)
	sh scripts/check-hardening.sh build/analysis/sharedlibs/zunmxml/libzunmxml.so.1.0.0

# Release build; callgrind's counts are the repeatable figures, wall time the
# check that the cost per element stays flat as N grows.
BENCH_ARGS ?= --benchmark_min_time=0.2

bench:
	$(DEPS) build bench
	$(call CONFIGURE,build/bench,-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZUNMXML_BUILD_BENCHMARKS=ON)
	$(call BUILD,build/bench)
	INSTRUCTIONS_DATA=build/bench/instructions.dat sh scripts/bench-table.sh build/bench/bench
	sh scripts/bench-charts.sh build/bench/bench build/bench $(BENCH_ARGS)

# Debian packages from debian/ (dpkg-buildpackage), amd64 natively, armhf and
# armel (in its root) cross-built with their suite under qemu-arm; each set
# is built twice, in different folders, and must come out byte-identical.
packages:
	$(DEPS) build arm packages
	sh scripts/build-packages.sh amd64 build/pkg-amd64 build/pkg-again/amd64/deeper
	sh scripts/build-packages.sh armhf build/pkg-armhf build/pkg-again/armhf/deeper
	sh scripts/build-root.sh soft sh scripts/build-packages.sh armel build/pkg-armel build/pkg-again/armel/deeper

check-packages: packages
	sh scripts/check-packages.sh build/pkg-amd64 build/pkg-armhf build/pkg-armel

check-sysroot:
	$(DEPS) sysroot
	JOBS=$(JOBS) sh scripts/check-sysroot.sh build/sysroot

device-bundle:
	JOBS=$(JOBS) sh scripts/device-bundle.sh build/device

check-boot: device-bundle
	$(DEPS) boot
	sh scripts/check-boot.sh build/boot build/device

abi-baseline:
	$(DEPS) build
	$(call CONFIGURE,build/abi-amd64,-DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
	$(call BUILD,build/abi-amd64)
	sh scripts/abi-baseline.sh build/abi-amd64/sharedlibs/zunmxml/libzunmxml.so.1.0.0 amd64 /usr/include/mxml.h
	$(MAKE) abi-baseline-arm ARM_ABI=hard
	$(MAKE) abi-baseline-arm ARM_ABI=soft

# The baseline of one ARM float ABI (ARM_ABI), built as check-arm builds.
ARM_DEBIAN_ARCH := $(if $(filter soft,$(ARM_ABI)),armel,armhf)
ifdef IN_ARMEL_ROOT
abi-baseline-arm:
	$(IN_ARMEL_ROOT) make abi-baseline-arm ARM_ABI=soft JOBS=$(JOBS)
else
abi-baseline-arm:
	$(DEPS) build $(ARM_GROUP)
	$(call CONFIGURE,build/abi-$(ARM_DEBIAN_ARCH),-DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=$(ARM_TOOLCHAIN))
	$(call BUILD,build/abi-$(ARM_DEBIAN_ARCH))
	sh scripts/abi-baseline.sh build/abi-$(ARM_DEBIAN_ARCH)/sharedlibs/zunmxml/libzunmxml.so.1.0.0 $(ARM_DEBIAN_ARCH) /usr/include/mxml.h
endif

clean:
	rm -rf build

# A literal comma, for arguments of $(call ...) such as address$(,)undefined.
, := ,
