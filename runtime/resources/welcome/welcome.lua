-- An example resource. Type "/hello" in the game's chat (or "hello" on the server console).

-- A command: anyone may use it. Typed on the server console, it comes from the console's own client.
addCommandHandler("hello", function(command, text, client)
    if client and not client.console then
        messageClient("Hello, " .. client.name .. "! Welcome to the server.", client)
    else
        print("Hello from the console!")
    end
end)

-- An event handler: greets every player who has finished joining.
addEventHandler("OnPlayerJoined", function(event, client)
    message(client.name .. " joined the server. Type /hello to be greeted.")
end)

-- A timer: every ten minutes, tells everyone how long the resource has been running.
local minutes = 0
setInterval(function()
    minutes = minutes + 10
    message("This server has been up for " .. minutes .. " minutes.")
end, 600000)

print("The welcome resource is running.")
