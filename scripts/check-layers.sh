#!/usr/bin/env bash
# The host (Server/Host) and the sessions (Server/Sessions) know nothing of the game layer
# (Server/Game, Server/Elements) or the web services (Server/Web): this fails on any include of theirs
# that reaches there, except the known ones below, which wait for interfaces of their own. An allowed
# include that is gone must leave the list too, so the list only shrinks.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SERVER="$ROOT/Server"

# "<file under Server/> <included file under Server/>  reason"
ALLOWED=(
    "Host/BaseServer.h Game/ElementEvents.h         the host owns the element events and declares them to the scripts"
    "Host/BaseServer.h Game/ServerResourceMgr.h     the host owns the resource manager and hands out its registries"
    "Host/BaseServer.cpp Game/ResourceAutoReload.h  the host starts the reload-on-save driver of the resource manager"
    "Host/BaseServer.cpp Web/HttpServer.h           the host starts and pumps the HTTP server"
    "Host/BaseServer.cpp Web/RConServer.h           the host starts and pumps the remote console"
    "Host/BaseServer.cpp Web/ServerListing.h        the host starts, restarts and pumps the listing announcer"
    "Host/ServerStartup.cpp Game/GTAServer.h        start-up configures and starts the game server"
    "Sessions/SessionHandler.cpp Web/ServerListing.h   joins and leaves are told to the listing announcer"
    "Sessions/IVSessionHandler.cpp Game/GTAClient.h     the GTA IV session relay reads and sets the game clients' session state"
    "Sessions/IVSessionHandler.cpp Elements/GameElementHost.h  the GTA IV session relay looks clients' players up"
    "Sessions/IVSessionHandler.cpp Game/GameSettings.h  the GTA IV session relay reads the game's IV settings"
)
FORBIDDEN='^(Game|Web|Elements)/'

declare -A allowed=() found=()
for entry in "${ALLOWED[@]}"; do
    read -r from to _ <<<"$entry"
    allowed["$from $to"]=1
done

# Where an include leads, as a path under Server/ (empty when it leads outside): first next to the
# including file, then from Server/, as the compiler looks for quoted includes.
resolve() {
    local dir="$1" name="$2" candidate
    for candidate in "$dir/$name" "$SERVER/$name"; do
        if [[ -f "$candidate" ]]; then
            candidate="$(realpath -m "$candidate")"
            [[ "$candidate" == "$SERVER"/* ]] && echo "${candidate#"$SERVER"/}"
            return
        fi
    done
}

failed=0
while IFS= read -r -d '' file; do
    rel="${file#"$SERVER"/}"
    while IFS= read -r name; do
        target="$(resolve "$(dirname "$file")" "$name")"
        [[ -n "$target" && "$target" =~ $FORBIDDEN ]] || continue
        found["$rel $target"]=1
        if [[ -z "${allowed["$rel $target"]:-}" ]]; then
            echo "check-layers: Server/$rel includes Server/$target (the host and the sessions include nothing from the game layer or the web services)" >&2
            failed=1
        fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1/p' "$file")
done < <(find "$SERVER/Host" "$SERVER/Sessions" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) -print0 | sort -z)

for pair in "${!allowed[@]}"; do
    if [[ -z "${found["$pair"]:-}" ]]; then
        echo "check-layers: allowed include no longer present, remove it from the list: $pair" >&2
        failed=1
    fi
done

if [[ $failed -ne 0 ]]; then
    exit 1
fi
echo "check-layers: host and sessions include nothing new from the game layer or the web services"
