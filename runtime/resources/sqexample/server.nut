// A small Squirrel resource: a game mode's basics (joining players are spawned and welcomed,
// "/vehicle <model>" puts a vehicle in front of them), a command for players and the console, a
// script thread that waits on a timer, and a function other resources can call through this
// resource's exports.

// Where players spawn, per game (the same points as the freeroam resource's, so it does not matter
// which of the two spawns a player).
local spawnPoints = {
    [GAME_GTA_III] = Vec3(1449.0, -842.0, 11.8),
    [GAME_GTA_VC] = Vec3(-378.0, -537.0, 17.3),
    [GAME_GTA_SA] = Vec3(2495.0, -1687.0, 13.5),
};
local spawnPoint = server.game in spawnPoints ? spawnPoints[server.game] : Vec3(0.0, 0.0, 3.0);

// The vehicle each player last called up (by client index), so a new one replaces it.
local vehicles = {};

// Every player who has finished joining is spawned, unless another resource (freeroam, say) has
// spawned them already, and is welcomed.
addEventHandler("OnPlayerJoined", function(event, client) {
    if (client.player == null)
        spawnPlayer(client, spawnPoint, 0.0, 0);
    messageClient(format("Hello %s, welcome! Type /vehicle <model> for a vehicle.", client.name), client);
});

addEventHandler("OnPlayerQuit", function(event, client, reason) {
    if (client.index in vehicles) {
        destroyElement(vehicles[client.index]);
        delete vehicles[client.index];
    }
});

// "/vehicle 90": a vehicle four metres in front of the player (a heading of 0 faces along +y).
addCommandHandler("vehicle", function(command, parameters, client = null) {
    if (client == null || client.console) {
        print("Only players can call up a vehicle.");
        return;
    }
    local model;
    try {
        model = strip(parameters).tointeger();
    } catch (e) {
        messageClient("Usage: /vehicle <model>", client);
        return;
    }
    local player = client.player;
    if (player == null) {
        messageClient("You need to be spawned first.", client);
        return;
    }
    local position = player.position;
    local heading = player.heading;
    local vehicle = gta.createVehicle(model, Vec3(position.x - sin(heading) * 4.0, position.y + cos(heading) * 4.0, position.z));
    if (vehicle == null) {
        messageClient("That vehicle cannot be created.", client);
        return;
    }
    vehicle.heading = heading;
    if (client.index in vehicles)
        destroyElement(vehicles[client.index]);
    vehicles[client.index] <- vehicle;
    print(format("sqexample: %s called up vehicle %d (model %d)", client.name, vehicle.id, model));
});

local greetings = 0;

function greet(name) {
    greetings++;
    message("Hello, " + name + "! (greeting " + greetings + ")");
}

// "/greet Alice" from a player, or "greet Alice" on the console. The client comes third when the
// server passes it; the default keeps the handler callable either way.
addCommandHandler("greet", function(command, parameters, client = null) {
    greet(parameters == "" ? "everyone" : parameters);
});

exportFunction("greet", greet);

thread.create(function() {
    thread.wait(1000);
    print("sqexample: one second has passed");
});

print("sqexample started (" + thisResource.name + ", " + _version_ + ")");
