# SPDX-License-Identifier: Apache-2.0
SUMMARY = "One-call element constructors for Mini-XML trees"
DESCRIPTION = "libzunmxml adds an element with one value (text, formatted text, \
opaque, real, integer) to a Mini-XML tree in one call, complete or not at all, \
and zunmxml-conformance checks on the device that it keeps its promises."
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=3b83ef96387f14655fc854ddc3c6bd57"

# What it builds is what is at hand.  By default, the project's tree this
# layer sits in (contrib/yocto/meta-zunmxml of a checkout), built where it
# is (externalsrc): nothing is fetched or copied into the layer.  With
# ZUNMXML_SRC_URI set (local.conf), the release tarball it names instead,
# e.g. "https://mirror.example.org/zunmxml/zunmxml-${PV}.tar.gz": the
# release this recipe is named after, which the digest below checks.  A layer
# without the tree around it and no ZUNMXML_SRC_URI skips the recipe, saying
# so, and the rest of the build parses on.
ZUNMXML_SRC_URI ??= ""
ZUNMXML_TREE := "${@os.path.normpath(os.path.join(d.getVar('FILE_DIRNAME'), '../../../../..'))}"
ZUNMXML_FROM_TREE = "${@'' if d.getVar('ZUNMXML_SRC_URI') else ('1' if os.path.isfile(os.path.join(d.getVar('ZUNMXML_TREE'), 'sharedlibs/zunmxml/zunmxml.h')) else '0')}"
inherit ${@'externalsrc' if d.getVar('ZUNMXML_FROM_TREE') == '1' else ''}
EXTERNALSRC = "${@d.getVar('ZUNMXML_TREE') if d.getVar('ZUNMXML_FROM_TREE') == '1' else ''}"
python () {
    if d.getVar('ZUNMXML_FROM_TREE') == '0':
        raise bb.parse.SkipRecipe("no project tree around the layer (%s): set ZUNMXML_SRC_URI to the release tarball's URL" % d.getVar('ZUNMXML_TREE'))
}
SRC_URI = "${ZUNMXML_SRC_URI} file://run-ptest"
SRC_URI[sha256sum] = "24786587e73241f5c88c3c76bcbf9321d2c9be34076037605b0806d05a54d84d"

# Yocto checks no digest of a local file: a file:// tarball is checked here,
# so that only the release passes under its name, wherever it is taken from.
python do_fetch:append() {
    uri = d.getVar('ZUNMXML_SRC_URI')
    if uri:
        path = bb.fetch2.Fetch([uri], d).localpath(uri)
        wanted = d.getVarFlag('SRC_URI', 'sha256sum')
        if bb.utils.sha256_file(path) != wanted:
            bb.fatal("%s is not the release %s: its sha256 is %s, the release's %s"
                     % (path, d.getVar('PV'), bb.utils.sha256_file(path), wanted))
}

# Where the fetcher unpacks: UNPACKDIR from styhead on, WORKDIR before it.
ZUNMXML_UNPACKDIR = "${@d.getVar('UNPACKDIR') or d.getVar('WORKDIR')}"
S = "${ZUNMXML_UNPACKDIR}/zunmxml-${PV}"

# Mini-XML of the libmxml.so.1 series: meta-oe's up to scarthgap; from
# styhead on, this layer's 3.3.1, with PREFERRED_VERSION_libmxml = "3.3.1"
# (meta-oe's 4.x is another library, which configure refuses).
DEPENDS = "libmxml zlib"

inherit cmake pkgconfig ptest

# externalsrc finds CONFIGURE_FILES by walking the whole tree, its build
# folders too: only the top CMakeLists.txt is named (do_compile reruns on any
# change of the tree, and CMake's build then configures again itself).
CONFIGURE_FILES = "${ZUNMXML_TREE}/CMakeLists.txt"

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
    install -m 0755 ${ZUNMXML_UNPACKDIR}/run-ptest ${D}${PTEST_PATH}/run-ptest
}

PACKAGES =+ "${PN}-conformance ${PN}-standins"
FILES:${PN}-conformance = "${libexecdir}/zunmxml ${bindir}/zunmxml-conformance ${mandir}/man1"
FILES:${PN}-standins = "${libdir}/libzuncsock.so.* ${libdir}/libsvctl.so.*"
RDEPENDS:${PN}-conformance = "${PN}"
RDEPENDS:${PN}-ptest = "${PN}-conformance"
