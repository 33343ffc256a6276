-- Load-test world: every joining player spawns at a random point of a square world centred on the
-- origin, and the world holds a number of vehicles spread evenly over it. The sizes come from console
-- variables (set them in server.xml, for example <cvar name="loadelements" value="16384"/>):
--   loadworldsize  side of the square in metres (default 2000)
--   loadelements   vehicles to create (default 1000)
--   loaddistant    1: put the vehicles in a square of the same size far beyond any player's stream
--                  distance, so they are registered but no client ever has them (default 0)
--   loadseed       seed of the random placement (default 1)

local function setting(name, default)
    local value = tonumber(server.getCVar(name))
    if value == nil then return default end
    return value
end

local worldSize = setting("loadworldsize", 2000)
local elementCount = math.floor(setting("loadelements", 1000))
local distant = setting("loaddistant", 0) ~= 0
math.randomseed(math.floor(setting("loadseed", 1)))

local function randomPoint(offsetX)
    return Vec3(offsetX + (math.random() - 0.5) * worldSize, (math.random() - 0.5) * worldSize, 0.0)
end

-- The element table has 16384 slots and every player needs one: leave one per client slot.
local room = 16384 - 256 - getElementCount()
local wanted = math.min(elementCount, room)
-- Far enough that no player inside the square comes near any of them.
local offsetX = distant and (worldSize * 2 + 10000) or 0

local created = 0
for i = 1, wanted do
    if not gta.createVehicle(90, randomPoint(offsetX)) then break end
    created = created + 1
end

addEventHandler("OnPlayerJoined", function(event, client)
    spawnPlayer(client, randomPoint(0), math.random() * 2 * math.pi - math.pi, 0)
end)

print(string.format("Load world ready: %d of %d elements%s over a %d m square", created, elementCount,
    distant and " (distant)" or "", worldSize))
