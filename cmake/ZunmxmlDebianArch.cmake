# SPDX-License-Identifier: Apache-2.0
# ZUNMXML_DEBIAN_ARCH: the Debian name of the target architecture, for
# packages and ABI baselines; empty where there is none.
if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^arm-linux-gnueabihf")
  set(ZUNMXML_DEBIAN_ARCH armhf)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^aarch64")
  set(ZUNMXML_DEBIAN_ARCH arm64)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^x86_64")
  set(ZUNMXML_DEBIAN_ARCH amd64)
else()
  set(ZUNMXML_DEBIAN_ARCH "")
endif()
