-- An example resource. Type "/hello" in the game's chat (or "hello" on the server console).

-- A command: anyone may use it; typed on the server console, client is the console itself.
addCommandHandler("hello", function(command, text, client)
    if client and not client.console then
        messageClient("Hello! Welcome to the server.", client)
    else
        print("Hello from the console!")
    end
end)

-- An event handler: greets every player who has finished joining.
addEventHandler("OnPlayerJoined", function(event, client)
    message("A new player has joined. Type /hello to be greeted.")
end)

-- A timer: every ten minutes, tells everyone how long the resource has been running.
local minutes = 0
setInterval(function()
    minutes = minutes + 10
    message("This server has been up for " .. minutes .. " minutes.")
end, 600000)

print("The welcome resource is running.")
