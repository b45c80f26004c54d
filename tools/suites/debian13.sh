#!/usr/bin/env bash
# The main suite again on Debian 13 (libobs and OBS 30, GCC 14), in a chroot
# (tools/suites/lib/chroot.sh says how), with the Direct3D 11 check and the
# Windows libobs check on (TESSALINE_D3D11_CHECK), the latter also run on
# the Windows zip built here. Arguments go to ctest, e.g. -R '^app\.' -V.
release=trixie
name=debian13
label="Debian 13"
aptopts=()
configure_args=(-DTESSALINE_D3D11_CHECK=ON)
windows_zip=1
. "$(dirname "$0")/lib/chroot.sh"
