# SPDX-License-Identifier: Apache-2.0
SUMMARY = "Mini-XML 3.3.1, a small XML library (the libmxml.so.1 series)"
DESCRIPTION = "Mini-XML 3.3.1, the last release of the libmxml.so.1 series that \
libzunmxml builds against. From Yocto 5.1 (styhead) on, meta-oe's libmxml is \
Mini-XML 4 (libmxml4.so, mxml4.pc), another library with a changed API: select \
this one with PREFERRED_VERSION_libmxml = \"3.3.1\"."
HOMEPAGE = "https://www.msweet.org/mxml/"
BUGTRACKER = "https://github.com/michaelrsweet/mxml/issues"
LICENSE = "Apache-2.0"
LIC_FILES_CHKSUM = "file://LICENSE;md5=86d3f3a95c324c9479bd8986968f4327"

SRC_URI = "git://github.com/michaelrsweet/mxml.git;branch=master;protocol=https"
# The tag v3.3.1.
SRCREV = "fd47c7d115191c8a6bce2c781ffee41e179530f2"
# Where the fetcher unpacks: UNPACKDIR from styhead on, WORKDIR before it.
ZUNMXML_UNPACKDIR = "${@d.getVar('UNPACKDIR') or d.getVar('WORKDIR')}"
S = "${ZUNMXML_UNPACKDIR}/git"

# Where meta-oe has a libmxml of its own (3.3.1 in scarthgap, 4.x later),
# it wins unless this version is asked for.
DEFAULT_PREFERENCE = "-1"

# Mini-XML's Makefile builds in its source folder.
inherit autotools-brokensep pkgconfig

PACKAGECONFIG ??= "threads"
PACKAGECONFIG[threads] = "--enable-threads,--disable-threads"

# Its configure.ac is autoconf's alone: no autoheader, no autopoint.
EXTRA_AUTORECONF = "--exclude=autopoint,autoheader"

do_configure:prepend() {
    # The distribution's optimisation flags, not Mini-XML's own.
    sed -e 's/-Os -g//' -i ${S}/configure.ac
    # Each command shown, for the build's QA of its flags.
    sed -e '/.SILENT:/d' -i ${S}/Makefile.in
}

do_install() {
    # Mini-XML's Makefile installs below DSTROOT, not DESTDIR.
    oe_runmake install DSTROOT=${D}
}
