-- Freeroam: every player spawns at the start point when joining, "/veh <model>" puts a vehicle in
-- front of them, and everyone is told who comes and goes. Chat needs nothing: the server passes it on.

-- Where players spawn, per game (change these to taste).
local spawnPoints = {
    [GAME_GTA_III] = Vec3(1449.0, -842.0, 11.8),
    [GAME_GTA_VC] = Vec3(-378.0, -537.0, 17.3),
    [GAME_GTA_SA] = Vec3(2495.0, -1687.0, 13.5),
}
local spawnPoint = spawnPoints[server.game] or Vec3(0.0, 0.0, 3.0)

-- The vehicle each player last called up, so a new one replaces it.
local vehicles = {}

addEventHandler("OnPlayerJoined", function(event, client)
    message(client.name .. " has joined the server.")
    -- Another game mode running beside this one may have spawned the player already.
    if not client.player then
        spawnPlayer(client, spawnPoint, 0.0, 0)
    end
    messageClient("Welcome! Type /veh <model> for a vehicle.", client)
end)

addEventHandler("OnPlayerQuit", function(event, client)
    message(client.name .. " has left the server.")
    if vehicles[client.index] then
        destroyElement(vehicles[client.index])
        vehicles[client.index] = nil
    end
end)

addCommandHandler("veh", function(command, text, client)
    if not client then
        print("Only players can call up a vehicle.")
        return
    end
    local model = tonumber(text)
    local player = client.player
    if not model then
        messageClient("Usage: /veh <model>", client)
        return
    end
    if not player then
        messageClient("You need to be spawned first.", client)
        return
    end
    -- Four metres ahead of the player (a heading of 0 faces along +y).
    local position = player.position
    local heading = player.heading
    local ahead = Vec3(position.x - math.sin(heading) * 4.0, position.y + math.cos(heading) * 4.0, position.z)
    local vehicle = gta.createVehicle(model, ahead)
    if not vehicle then
        messageClient("That vehicle cannot be created.", client)
        return
    end
    vehicle.heading = heading
    if vehicles[client.index] then destroyElement(vehicles[client.index]) end
    vehicles[client.index] = vehicle
    print(client.name .. " called up vehicle " .. vehicle.id .. " (model " .. model .. ")")
end)

print("Freeroam is running.")
