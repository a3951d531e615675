################################################################################
#
# zunmxml
#
################################################################################

ZUNMXML_VERSION = 1.1.0
# make dist's tarball, in the checkout this tree belongs to; a team with a
# mirror of its own names it here (the .hash checks the tarball either way).
ZUNMXML_SITE = $(BR2_EXTERNAL_ZUNMXML_PATH)/../../build/dist
ZUNMXML_SITE_METHOD = file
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
