#!/usr/bin/env bash
# Runs a command on an X display of its own, as `xvfb-run -a` does, and
# exits with the command's status. Xvfb is told not to reset when its last
# client leaves: at each reset it signals xvfb-run (SIGUSR1), and when the
# signal lands while xvfb-run cleans up on its way out, the shell takes the
# clean-up for failed and xvfb-run exits 5 ("problem while cleaning up
# temporary directory") in place of the command's status. The screen is
# xvfb-run's default one, which -s replaces.
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
