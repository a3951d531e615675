################################################################################
#
# zunmxml
#
################################################################################

ZUNMXML_VERSION = 1.1.0
ZUNMXML_SITE = https://example.org/zunmxml/releases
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
