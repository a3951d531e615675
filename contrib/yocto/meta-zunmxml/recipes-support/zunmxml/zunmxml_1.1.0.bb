# SPDX-License-Identifier: Apache-2.0
SUMMARY = "One-call element constructors for Mini-XML trees"
DESCRIPTION = "libzunmxml adds an element with one value (text, formatted text, \
opaque, real, integer) to a Mini-XML tree in one call, complete or not at all, \
and zunmxml-conformance checks on the device that it keeps its promises."
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# The release tarball of make dist.  By default it is taken from this
# recipe's files/ folder (copy build/dist/zunmxml-${PV}.tar.gz there), or
# from a mirror of your own: set ZUNMXML_SRC_URI (the digest below is then
# checked).
ZUNMXML_SRC_URI ??= "file://zunmxml-${PV}.tar.gz"
SRC_URI = "${ZUNMXML_SRC_URI} file://run-ptest"
SRC_URI[sha256sum] = "e360d286b3862faf54ad854e07956e5dfb8637207212dc6446e06b57bf03b656"
UNPACKDIR ??= "${WORKDIR}"
S = "${UNPACKDIR}/zunmxml-${PV}"

# Mini-XML of the libmxml.so.1 series: meta-oe's up to scarthgap; from
# styhead on, this layer's 3.3.1, with PREFERRED_VERSION_libmxml = "3.3.1"
# (meta-oe's 4.x is another library, which configure refuses).
DEPENDS = "libmxml zlib"

inherit cmake pkgconfig ptest

# The stand-ins of the support libraries, for an image whose platform has
# no libzuncsock.so.2 and libsvctl.so.1 of its own.
PACKAGECONFIG ??= ""
PACKAGECONFIG[standins] = "-DZUNMXML_INSTALL_STANDINS=ON,-DZUNMXML_INSTALL_STANDINS=OFF"

# The distribution's flags decide hardening and path maps (SECURITY_CFLAGS,
# DEBUG_PREFIX_MAP), which the build leaves as they are; the ptest is the
# device check, so the build-time suite (and GoogleTest) is not built.
EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

do_install:append() {
    install -d ${D}${bindir}
    ln -sf ../libexec/zunmxml/zunmxml-conformance ${D}${bindir}/zunmxml-conformance
}

do_install_ptest() {
    install -m 0755 ${UNPACKDIR}/run-ptest ${D}${PTEST_PATH}/run-ptest
}

PACKAGES =+ "${PN}-conformance ${PN}-standins"
FILES:${PN}-conformance = "${libexecdir}/zunmxml ${bindir}/zunmxml-conformance ${mandir}/man1"
FILES:${PN}-standins = "${libdir}/libzuncsock.so.* ${libdir}/libsvctl.so.*"
RDEPENDS:${PN}-conformance = "${PN}"
RDEPENDS:${PN}-ptest = "${PN}-conformance"
