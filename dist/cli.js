// Served from the program's own bundle under /cli.js; no page of the program loads it.
console.log("sorvani bundle");
