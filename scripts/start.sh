#!/usr/bin/env bash
# Installs what is missing, builds the server, installs the executable into runtime/ and starts it
# there. runtime/ is the server folder: the server finds server.xml in its working directory and
# resources/, htdocs/ and the log folder next to its executable (read from /proc/self/exe, so the
# executable is copied rather than linked).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_deps
# Only what a server owner runs: the server, the example module it installs, the test client and the
# remote console (tests and benchmarks are built by ./scripts/test.sh).
BUILD_TARGETS="Server example testclient rcon" configure_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
install -m 0755 "$ROOT/build/bin/Server" "$ROOT/runtime/Server"
# The example native module, for the commented <module src="modules/example" /> in server.xml.
install -D -m 0644 "$ROOT/build/bin/modules/example.so" "$ROOT/runtime/modules/example.so"
cd "$ROOT/runtime"
exec ./Server "$@"
