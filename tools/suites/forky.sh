#!/usr/bin/env bash
# The main suite again on Debian forky (libobs and OBS 32), in a chroot
# (tools/suites/lib/chroot.sh says how), and last the .debs beside a
# package like the OBS project's own Ubuntu obs-studio, made from forky's
# OBS 32. The archive's forky Release files are past their Valid-Until
# date, so apt there does not check it.
# Arguments go to ctest, e.g. -R '^app\.' -V.
release=forky
name=forky
label="Debian forky"
aptopts=('Acquire::Check-Valid-Until "false"')
configure_args=()
ppa_check=1
. "$(dirname "$0")/lib/chroot.sh"
