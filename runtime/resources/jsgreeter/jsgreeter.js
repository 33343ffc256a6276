// An example resource in JavaScript: a small game mode beside a greeting. Joining players are spawned
// and welcomed, "/car <model>" puts a car in front of them, "/greet" says hello (typed on the server
// console without the slash).
"use strict";

// Where players spawn, per game (the same points as the freeroam resource's, so it does not matter
// which of the two spawns a player).
const spawnPoints = new Map([
	[GAME_GTA_III, new Vec3(1449.0, -842.0, 11.8)],
	[GAME_GTA_VC, new Vec3(-378.0, -537.0, 17.3)],
	[GAME_GTA_SA, new Vec3(2495.0, -1687.0, 13.5)],
]);
const spawnPoint = spawnPoints.get(server.game) || new Vec3(0.0, 0.0, 3.0);

// The car each player last called up (by client index), so a new one replaces it.
const cars = new Map();

// An event handler: every player who has finished joining is spawned, unless another resource
// (freeroam, say) has spawned them already, and is welcomed.
addEventHandler("OnPlayerJoined", function (event, client) {
	if (!client.player) {
		spawnPlayer(client, spawnPoint, 0.0, 0);
	}
	messageClient(`Welcome, ${client.name}! Type /car <model> for a car, /greet to be greeted.`, client);
});

addEventHandler("OnPlayerQuit", function (event, client) {
	const car = cars.get(client.index);
	if (car) {
		destroyElement(car);
		cars.delete(client.index);
	}
});

// "/car 90": a car four metres in front of the player (a heading of 0 faces along +y).
addCommandHandler("car", function (command, text, client) {
	if (client.console) {
		console.log("Only players can call up a car.");
		return;
	}
	const model = Number.parseInt(text, 10);
	if (Number.isNaN(model)) {
		messageClient("Usage: /car <model>", client);
		return;
	}
	const player = client.player;
	if (!player) {
		messageClient("You need to be spawned first.", client);
		return;
	}
	const { x, y, z } = player.position;
	const heading = player.heading;
	const car = gta.createVehicle(model, new Vec3(x - Math.sin(heading) * 4.0, y + Math.cos(heading) * 4.0, z));
	if (!car) {
		messageClient("That car cannot be created.", client);
		return;
	}
	car.heading = heading;
	if (cars.has(client.index)) {
		destroyElement(cars.get(client.index));
	}
	cars.set(client.index, car);
	console.log(`${client.name} called up car ${car.id} (model ${model})`);
});

// A command anyone may use. The console is a client of its own, named "Console".
addCommandHandler("greet", function (command, text, client) {
	const greeting = "Greetings" + (text ? ", " + text : "") + "!";
	messageClient(greeting, client);
	console.log(client.name + " was greeted.");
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
