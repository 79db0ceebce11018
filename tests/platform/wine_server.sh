#!/usr/bin/env bash
# The one wine server of a Windows test run, in the build's own prefix: the
# set-up and the clean-up of the tests' `wine` fixture.
#
#   wine_server.sh start WINE WINESERVER    before the first test
#   wine_server.sh stop WINESERVER          after the last
#
# WINEPREFIX (and the rest of wine's environment) comes from the caller.
#
# The first wine program started in a prefix also starts the wine server and
# wine's own services (services.exe, winedevice.exe, rpcss.exe ...), and they
# inherit its standard output and error. Under CTest those are the test's
# pipes, and CTest waits until every holder has closed them: the test that
# happened to start wine sat until its time limit, however quickly it passed,
# while the server lived on for the tests beside it. Started here, on
# /dev/null, they hold no test's pipes, and no test pays for a server start or
# races another to make one.
set -u

die() {
  echo "FAIL: $*"
  exit 1
}

case "${1:-}" in
  start)
    wine=${2:?usage: wine_server.sh start WINE WINESERVER}
    wineserver=${3:?usage: wine_server.sh start WINE WINESERVER}
    [ -n "${WINEPREFIX:-}" ] || die "WINEPREFIX is not set"
    # A server of this prefix left by a run that was cut short, or the one
    # that listed the tests and is still going down: this run's replaces it.
    "$wineserver" -k >/dev/null 2>&1
    timeout 60 "$wineserver" -w >/dev/null 2>&1 || die "the old wine server did not stop"
    # Stays up between one test's programs and the next (ten minutes after
    # the last, should the clean-up never come). The last -p is the one that
    # counts, whatever a wrapper put before it.
    "$wineserver" -p600 </dev/null >/dev/null 2>&1 || die "the wine server did not start"
    # The first program makes the prefix when the build has not, and boots
    # it: wine's services start now, on /dev/null.
    timeout 300 "$wine" cmd /c exit </dev/null >/dev/null 2>&1 ||
      die "wine could not start a program in $WINEPREFIX"
    echo "wine server up for $WINEPREFIX"
    ;;
  stop)
    wineserver=${2:?usage: wine_server.sh stop WINESERVER}
    "$wineserver" -k >/dev/null 2>&1
    timeout 60 "$wineserver" -w >/dev/null 2>&1 || die "the wine server did not stop"
    echo "wine server stopped"
    ;;
  *)
    echo "usage: wine_server.sh start WINE WINESERVER | stop WINESERVER" >&2
    exit 2
    ;;
esac
