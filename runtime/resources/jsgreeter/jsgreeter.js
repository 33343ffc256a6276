// An example resource in JavaScript. Type "/greet" in the game's chat (or "greet" on the server console).
"use strict";

// A command: anyone may use it.
addCommandHandler("greet", function (command, text, client) {
	var greeting = "Greetings" + (text ? ", " + text : "") + "!";
	message(greeting);
	console.log(greeting);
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
