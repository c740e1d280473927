// A stand-in for the page: defines the BV_ functions a test asks for, records
// every call, runs one tick script and prints what the page saw and what the
// script returned, as JSON.
//   node fake-page.js <tick script file> <setup json file>
'use strict';
const fs = require('fs');

const script = fs.readFileSync(process.argv[2], 'utf8');
const setup = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));

const calls = [];
const window = {};
global.window = window;

for (const name of setup.define || []) {
  window[name] = (...args) => {
    calls.push({ name, args });
    if (setup.throwIn === name) throw new Error('boom in ' + name);
  };
}
if ('queue' in setup) window.BV_cmdQueue = setup.queue;
if ('currentTrack' in setup) window.BV_currentTrack = setup.currentTrack;
if ('token' in setup) window.BV_authToken = setup.token;

const returned = (0, eval)(script);
process.stdout.write(JSON.stringify({
  calls,
  reply: JSON.parse(returned),
  queueAfter: window.BV_cmdQueue,
  native: window.BV_native,
  pluginInfo: window.BV_pluginInfo,
  enginePlaying: window.BV_enginePlaying,
}));
