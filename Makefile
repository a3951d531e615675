# SPDX-License-Identifier: Apache-2.0
# Entry points; each installs the Debian packages it lacks (scripts/lib/install-deps.sh),
# then drives CMake or the script of its name in scripts/.  `make help` prints this list.
# Targets, releases and their facts: targets.txt.
#
#   make demo        build and run the example (examples/device_status), showing its XML
#   make check       build everything and run every test
#   make check-arm   cross-build for an ARM target of targets.txt and run every test
#                    under qemu-arm; ARM_ABI=armhf (the default, hard-float) or
#                    ARM_ABI=armel (the soft-float EABI, in its kept root), or a CPU
#                    variant's row; their roots are the table's
#   make check-shipped-build   for ARM_ABI, the library built as the README's cross-build
#                    says: the bundle's flags, its stripped size within 3 %, make bench's
#                    instruction limits; and its toolchain file copied alone builds the same
#   make check-series   build and run the suite against each Mini-XML source given
#                    (MXML_SOURCES on the host, MXML_ARM_SOURCES also on ARM_ABI;
#                    by default Debian's source packages of the releases marked
#                    "series" in targets.txt; an empty list leaves that part out)
#   make check-debian   in a kept root of each of DEBIAN_RELEASES (by default those
#                    marked "checked"): make check with clang, make check-arm, and the
#                    packages (their build runs the suite with gcc) and lintian, but
#                    for a release make packages builds; then the drop-in: this
#                    machine's armhf object beside the runtime of the oldest release
#   make check-build-types   the suite in every CMake build type that no other target
#                    builds, with Makefiles (Release, MinSizeRel), and make check's
#                    with Ninja (Debug is make coverage's, None with dpkg-buildflags
#                    the package build's: both run the suite)
#   make sanitize    every test under AddressSanitizer+UBSan, then under valgrind
#   make tsan        every test under ThreadSanitizer
#   make fuzz        the API-sequence fuzzer, FUZZ_SECONDS per build
#   make coverage    line and branch coverage of the library's source
#   make analysis    clang-tidy, cppcheck and hardening-check
#   make bench       instructions and allocations per element against Mini-XML by hand,
#                    then wall time per element from 1,000 to 10,000,000 elements
#                    (5 repetitions), and their charts, build/bench/*.svg; then the
#                    instructions per element on each ARM target under qemu-arm
#                    (BENCH_ARM_N and twice as many elements), and their chart
#   make bench-limits   only what make bench checks: instructions and allocations
#                    per element within their targets
#   make packages    Debian packages of every target, in build/pkg/RELEASE/ARCH for the
#                    releases marked "packages" (in kept roots but the machine's own),
#                    the first built here twice and compared byte for byte
#   make check-packages   lintian; in kept minimal roots (never on this machine), each
#                    set installed with dpkg, a program built and run against it, the
#                    conformance check, autopkgtest
#   make check-sysroot   one's own SDK: the library and the conformance check built with
#                    cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake against an
#                    armhf sysroot of the oldest release (Debian's cross gcc and clang);
#                    then the README's own-SDK commands, as written, in an SDK made of it
#   make device-bundle   build/device/zunmxml-device-VERSION-ARCH.tar.gz for each ARM
#                    target: the library, the conformance check and the stand-ins to
#                    copy onto a device, built in the kept root of its oldest glibc,
#                    the first made twice and compared byte for byte; SIGNING_KEY=FILE
#                    (minisign's, no password) signs each (SHA256SUMS.minisig)
#   make check-boot  each device bundle on a booted ARM system: Debian's armmp kernel
#                    under qemu-system-arm with each target's userland and CPU
#                    then each boot as a device over ssh: make check-device's cases;
#                    on the boots with their root on a disk, the install's cases, and
#                    a power cut at each step of an install and a rollback, then a reboot
#   make check-device DEVICES="root@HOST[:PORT] ..."   each device's bundle over ssh,
#                    its check (INSTALL=1: its install; DEVICE_ARGS=--standins ...),
#                    reports in build/device/reports/, one table; see scripts/check-device.sh
#   make update-artifacts   build/update/zunmxml-VERSION-ARCH.swu (SWUpdate) and .mender
#                    (Mender) of each ARM target's device bundle (made first where missing),
#                    signed (SWU_SIGNING_KEY and SWU_SIGNING_CERT, MENDER_SIGNING_KEY; else
#                    throwaway keys), then read back by swupdate and mender-artifact, and
#                    the SWUpdate image of a stand-in bundle installed (docs/updates.md)
#   make mutants     the power of the device check: every single-byte mutant of the
#                    .text of ARM_ABI's bundle library (made by make device-bundle),
#                    run through its check under qemu-arm; caught, crashed, and each
#                    survivor's offset, instruction and class (MUTANT_SAMPLE=N: every Nth)
#   make dist        build/dist/zunmxml-VERSION.tar.gz from git's tree of HEAD (DIST_COMMIT=...:
#                    of another, e.g. the last release's), reproducible, and its SHA-256
#   make release RELEASE=X.Y.Z   the release step: one commit "Release X.Y.Z" with the
#                    version, NEWS.md's section, debian/changelog's entry and contrib/'s
#                    digests of that commit's tarball; then make dist-check's proof of it
#   make dist-check  contrib/ names the last release (the commit that wrote its .hash)
#                    and its tarball, made again from that commit; HEAD's tarball made
#                    twice, the same bytes; make check in it, unpacked outside git
#   make check-image-builders   built as Buildroot's cmake-package and Yocto's cmake.bbclass
#                    build it (host and ARM): their flags win, the results pass
#   make check-variant   docs/platforms.md's CPU variant row added to a copy of the
#                    tree, its toolchain file written: its target, flags and library, and what
#                    check-arm, packages, device-bundle and check-boot would run and
#                    write for it (PLAN=1), the other targets' left as they are
#   make abi-baseline     record the ABI of every target (intended changes only)
#   make toolchains  write the toolchain files' target facts from targets.txt, their
#                    source (toolchain_files_test fails where they differ)
#   make help        this list
#
# BUILD_DIR and CMAKE_ARGS choose the build folder and extra CMake settings,
# e.g. make check BUILD_DIR=build/clang CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"

BUILD_DIR    ?= build
CMAKE_ARGS   ?=
FUZZ_SECONDS ?= 30
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
SERIES_DIR   ?= build/series
TABLE        := sh scripts/lib/table.sh
# Debian releases for check-debian; the build machine's own is checked by the rest.
DEBIAN_RELEASES ?= $(shell $(TABLE) names release checked yes)
# Mini-XML source trees or tarballs, or debian:SUITE for a Debian release's
# source package; by default those of the releases marked "series", and on
# ARM the oldest of them.
SERIES_RELEASES  := $(shell $(TABLE) names release series yes)
MXML_SOURCES     ?= $(addprefix debian:,$(SERIES_RELEASES))
MXML_ARM_SOURCES ?= $(addprefix debian:,$(firstword $(SERIES_RELEASES)))

DEPS          := sh scripts/lib/install-deps.sh
# ARM_ABI: an ARM target of targets.txt, by default the table's first.  Its
# ARM part runs where it builds: FOR_ARM (scripts/lib/for-target.sh) runs
# the command here or in the kept root of its dev release.
ARM_ABI ?= $(firstword $(shell $(TABLE) names target float_abi))
# The ARM targets whose -dev packages sit on this machine.
ARM_HERE      := $(shell for t in $$($(TABLE) names target float_abi); do \
                   [ "$$($(TABLE) get target $$t dev)" != machine ] || echo $$t; done)
ARM_FLOAT_ABI := $(shell $(TABLE) get target $(ARM_ABI) float_abi)
ifeq ($(ARM_FLOAT_ABI),)
$(error ARM_ABI is an ARM target of targets.txt ($(shell $(TABLE) names target | tr '\n' ' ')), not '$(ARM_ABI)')
endif
ARM_DIR       ?= build/arm-$(ARM_ABI)
FOR_ARM       := JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" sh scripts/lib/for-target.sh $(ARM_ABI)
CLANG         := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
VALGRIND      := valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,indirect,possible;--show-leak-kinds=definite,indirect,possible;--soname-synonyms=somalloc=nouserintercepts;--quiet
LIBRARY_SOURCES := sharedlibs/zunmxml/zunmxml.cpp support-standin/libzuncsock/cstr.c support-standin/libsvctl/slab.c

CONFIGURE = cmake -S . -B $(1) -DZUNMXML_WERROR=ON -DZUNMXML_WITHOUT_GTEST=OFF $(2)
BUILD     = cmake --build $(1) --parallel $(JOBS) $(2)
# ctest runs in the build folder (CMake 3.18's ctest has no --test-dir), and a
# run that finds no test fails.
TEST      = env -C $(1) ctest --no-tests=error --output-on-failure --parallel $(JOBS)

.PHONY: all help demo check check-arm check-shipped-build toolchains bench-arm check-sysroot device-bundle check-boot check-device mutants dist release dist-check check-image-builders check-variant check-series check-debian check-build-types sanitize tsan fuzz coverage analysis bench bench-limits packages check-packages abi-baseline clean

all: check

help:
	@sed -n '/^#   make /,/^$$/s/^# \{0,1\}//p' Makefile

demo:
	$(DEPS) build
	$(call CONFIGURE,$(BUILD_DIR),$(CMAKE_ARGS))
	$(call BUILD,$(BUILD_DIR))
	$(BUILD_DIR)/examples/device_status

# minisign, for the signature's cases, on the build machine (Debian 11, in
# its kept root, has none: there they say they were not verified).
check:
	$(DEPS) build $(if $(ZUNMXML_IN_ROOT),,signing)
	$(call CONFIGURE,$(BUILD_DIR),$(CMAKE_ARGS))
	$(call BUILD,$(BUILD_DIR))
	$(call TEST,$(BUILD_DIR))

check-arm:
	$(FOR_ARM) sh scripts/check-arm.sh $(ARM_ABI) $(ARM_DIR) $(CMAKE_ARGS)

check-shipped-build:
	$(FOR_ARM) sh scripts/check-shipped-build.sh $(ARM_ABI) build/shipped-$(ARM_ABI)

toolchains:
	cmake -P cmake/ZunmxmlToolchainFiles.cmake

check-series:
	@[ -n "$(strip $(MXML_SOURCES) $(MXML_ARM_SOURCES))" ] || \
	  { echo "check-series: no Mini-XML sources; set MXML_SOURCES or MXML_ARM_SOURCES" >&2; exit 1; }
	$(DEPS) build sources
	$(if $(strip $(MXML_SOURCES)),JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" sh scripts/check-series.sh $(SERIES_DIR) $$(dpkg --print-architecture) $(MXML_SOURCES))
	@# Debian's sources are fetched here: a kept root has no package lists.
	$(if $(filter debian:%,$(MXML_ARM_SOURCES)),$(foreach suite,$(patsubst debian:%,%,$(filter debian:%,$(MXML_ARM_SOURCES))), \
	  sh scripts/lib/mxml-sources.sh $(SERIES_DIR)/debian-sources $(suite) >/dev/null &&) true)
	$(if $(strip $(MXML_ARM_SOURCES)),$(FOR_ARM) sh scripts/check-series.sh $(SERIES_DIR) $(ARM_ABI) $(MXML_ARM_SOURCES))

check-debian:
	$(DEPS) build $(addprefix cross:,$(ARM_HERE)) roots
	JOBS=$(JOBS) sh scripts/check-debian.sh build/debian $(DEBIAN_RELEASES)

# Each build type once: with Unix Makefiles, CMake's default, in
# build/type-TYPE (RelWithDebInfo is make check's own, Debug make
# coverage's, which runs the whole suite in it); and the Ninja
# generator once, which runs the compiler in the build folder's root, in a
# scratch folder outside the source tree (removed when its tests pass),
# where no map of the source folder covers the build folder.
BUILD_TYPES       ?= Release MinSizeRel
NINJA_BUILD_TYPES ?= RelWithDebInfo
BUILD_GENERATORS  ?= make ninja

check-build-types:
	$(DEPS) build ninja
	set -e; for generator in $(BUILD_GENERATORS); do \
	  case $$generator in \
	    make)  types="$(BUILD_TYPES)" ;; \
	    ninja) types="$(NINJA_BUILD_TYPES)" ;; \
	    *) echo "check-build-types: no generator '$$generator'" >&2; exit 2 ;; \
	  esac; \
	  for type in $$types; do \
	    case $$generator in \
	      make)  dir=build/type-$$type; flag="-G Unix Makefiles" ;; \
	      ninja) dir=$$(mktemp -d -t zunmxml-$$type-ninja.XXXXXX); flag="-G Ninja" ;; \
	    esac; \
	    echo "=== $$type, $$generator: $$dir"; \
	    $(call CONFIGURE,$$dir,"$$flag" -DCMAKE_BUILD_TYPE=$$type $(CMAKE_ARGS)); \
	    $(call BUILD,$$dir); \
	    $(call TEST,$$dir); \
	    [ $$generator = make ] || rm -rf "$$dir"; \
	  done; \
	done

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
# replaces the allocator to fail the allocations each input chooses.  Each
# fuzzer is single-threaded, so both run at once, FUZZ_SECONDS each.
fuzz:
	$(DEPS) build sanitize
	$(call CONFIGURE,build/fuzz-asan,$(CLANG) -DZUNMXML_SANITIZE=address$(,)undefined -DZUNMXML_BUILD_FUZZERS=ON)
	$(call BUILD,build/fuzz-asan,--target api_sequence_fuzzer)
	$(call CONFIGURE,build/fuzz-faults,$(CLANG) -DZUNMXML_SANITIZE=undefined -DZUNMXML_BUILD_FUZZERS=ON)
	$(call BUILD,build/fuzz-faults,--target api_sequence_fuzzer)
	sh scripts/lib/run-fuzzer.sh $(FUZZ_SECONDS) build/fuzz-asan/fuzz/api_sequence_fuzzer \
	  build/fuzz-faults/fuzz/api_sequence_fuzzer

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
	sh scripts/lib/check-hardening.sh build/analysis/sharedlibs/zunmxml/libzunmxml.so.1.0.0

# Release build; callgrind's counts are the repeatable figures, wall time the
# check that the cost per element stays flat as N grows.
BENCH_ARGS ?= --benchmark_min_time=0.2

BENCH_ARM_N ?= 1000
ARM_TARGETS := $(shell $(TABLE) names target float_abi)

bench:
	$(DEPS) build bench
	$(call CONFIGURE,build/bench,-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZUNMXML_BUILD_BENCHMARKS=ON)
	$(call BUILD,build/bench)
	INSTRUCTIONS_DATA=build/bench/instructions.dat sh scripts/lib/bench-table.sh build/bench/bench
	sh scripts/lib/bench-charts.sh build/bench/bench build/bench $(BENCH_ARGS)
	set -e; for target in $(ARM_TARGETS); do $(MAKE) bench-arm ARM_ABI=$$target; done
	sh scripts/lib/bench-arm-table.sh build/bench $(BENCH_ARM_N) $(ARM_TARGETS)

# What make bench checks, without what it only measures: the instructions
# and allocations per element against its targets (CI runs this).
# BENCH_DIR=build/type-Release BENCH_TESTING= counts with the benchmarks of
# make check-build-types' Release build, which its suite builds (CI does).
BENCH_DIR     ?= build/bench
BENCH_TESTING ?= -DBUILD_TESTING=OFF

bench-limits:
	$(DEPS) build bench
	$(call CONFIGURE,$(BENCH_DIR),-DCMAKE_BUILD_TYPE=Release $(BENCH_TESTING) -DZUNMXML_BUILD_BENCHMARKS=ON)
	$(call BUILD,$(BENCH_DIR))
	sh scripts/lib/bench-table.sh $(BENCH_DIR)/bench

# The ARM part of make bench for ARM_ABI: element_cost cross-built, counted
# under qemu-arm into build/bench/arm-ARM_ABI.dat.
bench-arm:
	$(FOR_ARM) sh scripts/lib/bench-arm.sh $(ARM_ABI) build/bench-arm-$(ARM_ABI) build/bench/arm-$(ARM_ABI).dat $(BENCH_ARM_N)

packages:
	JOBS=$(JOBS) sh scripts/packages.sh build/pkg build/pkg-again

check-packages: packages
	sh scripts/check-packages.sh build/pkg

check-sysroot:
	$(DEPS) sysroot
	JOBS=$(JOBS) sh scripts/check-sysroot.sh build/sysroot

# SIGNING_KEY=FILE: a minisign secret key without a password (minisign -G -W)
# signs each bundle (SHA256SUMS.minisig); without it they are unsigned.
SIGNING_KEY ?=

device-bundle:
	$(DEPS) sources $(if $(strip $(SIGNING_KEY)),signing)
	JOBS=$(JOBS) SIGNING_KEY="$(SIGNING_KEY)" sh scripts/device-bundle.sh build/device

check-boot: device-bundle
	$(DEPS) boot
	sh scripts/check-boot.sh build/boot build/device

DEVICES ?=

check-device:
	$(if $(strip $(DEVICES)),,$(error name the devices: make check-device DEVICES="root@HOST[:PORT] ..."))
	$(DEPS) device
	sh scripts/check-device.sh build/device build/device/reports $(DEVICES)

# The keys, hardware revisions, folder and install options: scripts/update-artifacts.sh.
.PHONY: update-artifacts
update-artifacts:
	$(DEPS) updates
	JOBS=$(JOBS) sh scripts/update-artifacts.sh build/update build/device
	PATH="$$(sh scripts/lib/unpacked-deb.sh swupdate build/tools)/usr/bin:$$PATH" \
	  sh tests/update/artifacts_test.sh build/update build/update/test

MUTANT_SAMPLE ?= 1

mutants:
	$(DEPS) mutants:$(ARM_ABI)
	JOBS=$(JOBS) sh scripts/mutants.sh build/device build/mutants $(ARM_ABI) $(MUTANT_SAMPLE)

VERSION := $(shell sed -n 's/^\#define ZUNMXML_VERSION "\(.*\)"$$/\1/p' sharedlibs/zunmxml/zunmxml.h)

dist:
	$(DEPS) sources
	sh scripts/dist.sh build/dist $(DIST_COMMIT)

# dch is devscripts', which analysis installs.
release:
	@[ -n "$(RELEASE)" ] || { echo "release: name the version, e.g. make release RELEASE=1.2.0" >&2; exit 2; }
	$(DEPS) sources analysis
	sh scripts/release.sh $(RELEASE)

dist-check:
	$(DEPS) sources
	sh scripts/dist-check.sh build/dist
	rm -rf build/dist/unpacked && mkdir -p build/dist/unpacked
	tar -xzf build/dist/zunmxml-$(VERSION).tar.gz -C build/dist/unpacked
	GIT_CEILING_DIRECTORIES="$(CURDIR)/build/dist/unpacked" \
	  $(MAKE) -C build/dist/unpacked/zunmxml-$(VERSION) check BUILD_DIR=$(BUILD_DIR) CMAKE_ARGS="$(CMAKE_ARGS)"

check-image-builders:
	$(DEPS) build ninja cross:$(ARM_ABI)
	JOBS=$(JOBS) sh scripts/check-image-builders.sh build/image-builders $(ARM_ABI)

check-variant:
	$(DEPS) build $(addprefix cross:,$(ARM_HERE))
	JOBS=$(JOBS) sh scripts/check-variant.sh build/variant

abi-baseline:
	JOBS=$(JOBS) sh scripts/abi-baseline.sh

clean:
	rm -rf build

# A literal comma, for arguments of $(call ...) such as address$(,)undefined.
, := ,
