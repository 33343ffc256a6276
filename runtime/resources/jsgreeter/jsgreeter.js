// An example resource in JavaScript. Type "/greet" in the game's chat (or "greet" on the server console).
"use strict";

// A command: anyone may use it. The console is a client of its own, named "Console".
addCommandHandler("greet", function (command, text, client) {
	var greeting = "Greetings" + (text ? ", " + text : "") + "!";
	messageClient(greeting, client);
	console.log(client.name + " was greeted.");
});

// An event handler: welcomes every player who has finished joining.
addEventHandler("OnPlayerJoined", function (event, client) {
	message("A new player has joined. Type /greet to say hello.");
});

// An export other resources (in any language) can call: findResourceByName("jsgreeter").getExport("greeting")("Ann").
exportFunction("greeting", function (name) {
	return "Hello, " + name + "!";
});

// The thread helper: a generator that waits between its steps without blocking the server.
thread.create(function* () {
	console.log("The jsgreeter resource is running.");
	yield thread.wait(1000);
	console.log("The jsgreeter resource has been running for a second.");
});
