################################################################################
#
# zunmxml
#
################################################################################

ZUNMXML_VERSION = 1.2.0
# What is at hand: by default the project's tree this external tree sits
# in (its build folders left out); with BR2_PACKAGE_ZUNMXML_RELEASE_SITE,
# the release tarball there, which the .hash checks.
ZUNMXML_RELEASE_SITE = $(call qstrip,$(BR2_PACKAGE_ZUNMXML_RELEASE_SITE))
ifeq ($(ZUNMXML_RELEASE_SITE),)
ZUNMXML_SITE = $(BR2_EXTERNAL_ZUNMXML_PATH)/../..
ZUNMXML_SITE_METHOD = local
ZUNMXML_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = --exclude=/build --exclude=/obj-*
else
ZUNMXML_SITE = $(ZUNMXML_RELEASE_SITE)
endif
ZUNMXML_LICENSE = Apache-2.0
ZUNMXML_LICENSE_FILES = LICENSE
ZUNMXML_INSTALL_STAGING = YES
ZUNMXML_DEPENDENCIES = mxml zlib

# Buildroot decides hardening for the whole image (BR2_SSP_*,
# BR2_FORTIFY_SOURCE_*, BR2_RELRO_*), partly in its toolchain wrapper,
# where the package's CMake cannot see it: the package adds none of its own.
ZUNMXML_CONF_OPTS = -DZUNMXML_HARDENING=OFF

ifeq ($(BR2_PACKAGE_ZUNMXML_STANDINS),y)
ZUNMXML_CONF_OPTS += -DZUNMXML_INSTALL_STANDINS=ON
else
ZUNMXML_CONF_OPTS += -DZUNMXML_INSTALL_STANDINS=OFF
endif

$(eval $(cmake-package))
