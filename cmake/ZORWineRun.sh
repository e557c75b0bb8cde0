#!/bin/sh
# Runs a Windows program of the cross build under Wine:
#   WINE=<loader> WINESERVER=<server> WINEPREFIX=<dir> ZORWineRun.sh PROGRAM [ARGS...]
#
# Wine keeps its server and services running for a while after a program
# ends. Started from a test, they would inherit the test's output and CTest
# would wait for them to go away after every test. So the first run starts
# the server and the services detached from every output, under a lock that
# parallel runs share, and every later run attaches to them.
set -eu
: "${WINE:?}" "${WINESERVER:?}" "${WINEPREFIX:?}"
# Console programs need neither Wine's .NET and HTML runtimes, which a new
# prefix would try to install, nor its menu builder, which writes desktop
# menus into the home directory: all three are turned off.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The server stays up for 30 s of idleness; it answers 0 only when it was
# not running yet, and then the services are started with it.
start_wine_once() {
  if "$WINESERVER" -p30 </dev/null >/dev/null 2>&1; then
    "$WINE" wineboot </dev/null >/dev/null 2>&1
  fi
}

# The server needs the prefix directory; Wine fills it on the first boot.
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
start_wine_once 9>&-
exec 9>&-
exec "$WINE" "$@"
