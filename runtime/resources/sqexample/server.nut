// A small Squirrel resource: a command for players and the console, a script thread that waits on a
// timer, and a function other resources can call through this resource's exports.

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
