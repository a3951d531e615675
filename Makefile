# Entry points; each installs the Debian packages it lacks, then drives CMake.
#   make demo    build and run the example, showing its XML
#   make check   build everything and run every test
#   make check-arm   cross-build for ARMv7-A and run every test under qemu-arm
# BUILD_DIR and CMAKE_ARGS choose the build folder and extra CMake settings,
# e.g. make check BUILD_DIR=build/clang CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"

BUILD_DIR  ?= build
CMAKE_ARGS ?=
ARM_DIR    ?= build/arm
ARM_TOOLCHAIN := cmake/toolchains/armv7a-linux-gnueabihf.cmake
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DEPS       := sh scripts/install-deps.sh

CONFIGURE = cmake -S . -B $(1) -DZUNMXML_WERROR=ON $(2)
BUILD     = cmake --build $(1) --parallel $(JOBS)
TEST      = ctest --test-dir $(1) --output-on-failure --parallel $(JOBS)

.PHONY: all demo check check-arm clean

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

check-arm:
	$(DEPS) build arm
	$(call CONFIGURE,$(ARM_DIR),-DCMAKE_TOOLCHAIN_FILE=$(ARM_TOOLCHAIN) $(CMAKE_ARGS))
	$(call BUILD,$(ARM_DIR))
	$(call TEST,$(ARM_DIR))

clean:
	rm -rf build
