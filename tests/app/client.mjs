// Drives the running OBS Studio through obs-websocket 5: checks that the
// filter kind is registered, puts a "green_screen_filter" on an image source
// of a green-screen frame and checks the source's screenshots.
// Usage: node client.mjs URL WORK_DIR PICTURE
// (run from the build tree, next to node_modules from `npm ci`)
import fs from 'node:fs';
import path from 'node:path';
import OBSWebSocket from 'obs-websocket-js';
import pngjs from 'pngjs';

const { PNG } = pngjs;
const [url, work, picture] = process.argv.slice(2);

// 8-bit sRGB test colours.
const green = [0, 177, 64];
const skin = [224, 172, 140];
const top = [30, 60, 200]; // upper half of the background picture
const bottom = [230, 120, 30]; // lower half

const width = 320, height = 180;

function writePng(file, w, h, colourAt) {
	const png = new PNG({ width: w, height: h });
	for (let y = 0; y < h; y++)
		for (let x = 0; x < w; x++) {
			const c = colourAt(x, y), i = (y * w + x) * 4;
			png.data[i] = c[0];
			png.data[i + 1] = c[1];
			png.data[i + 2] = c[2];
			png.data[i + 3] = 255;
		}
	fs.writeFileSync(file, PNG.sync.write(png));
}

const inBlock = (x, y) => x >= width / 3 && x < 2 * width / 3 &&
	y >= height / 4 && y < 3 * height / 4;

let failures = 0;
function check(ok, what) {
	console.log(`${ok ? 'ok' : 'FAIL'}: ${what}`);
	if (!ok)
		failures++;
}

function near(got, want, tolerance) {
	return got.every((v, i) => Math.abs(v - want[i]) <= tolerance);
}

async function connect(obs) {
	const deadline = Date.now() + 90000;
	for (;;) {
		try {
			return await obs.connect(url);
		} catch (err) {
			if (Date.now() > deadline)
				throw new Error(`cannot reach ${url}: ${err.message}`);
			await new Promise((r) => setTimeout(r, 500));
		}
	}
}

// Until OBS has finished loading (its scene collection, the frontend),
// obs-websocket answers requests with NotReady; the connection itself is
// accepted earlier. Such requests are retried for a bounded time.
const notReady = 207;
let readyBy = 0;

async function call(obs, request, data) {
	for (;;) {
		try {
			return await obs.call(request, data);
		} catch (err) {
			if (err.code !== notReady || Date.now() > readyBy)
				throw err;
			await new Promise((r) => setTimeout(r, 250));
		}
	}
}

async function screenshot(obs, name, file) {
	const shot = await call(obs, 'GetSourceScreenshot', {
		sourceName: name, imageFormat: 'png',
	});
	const b64 = shot.imageData.replace(/^data:image\/png;base64,/, '');
	const bytes = Buffer.from(b64, 'base64');
	fs.writeFileSync(file, bytes);
	console.log(`screenshot ${path.basename(file)}: ${bytes.length} bytes ` +
		`of PNG, ${shot.imageData.length} characters in the message`);
	return PNG.sync.read(bytes);
}

function pixel(png, x, y) {
	const i = (y * png.width + x) * 4;
	return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

// Points in the background (top and bottom halves) and the foreground.
const points = [
	['top-left background', 4, 4, top],
	['top-right background', width - 5, 10, top],
	['bottom-left background', 6, height - 5, bottom],
	['bottom-right background', width - 5, height - 5, bottom],
	['foreground centre', width / 2, height / 2, skin],
	['foreground corner', Math.ceil(width / 3) + 2, height / 4 + 2, skin],
];

// The module reads its picture when the filter is created.
fs.mkdirSync(path.dirname(picture), { recursive: true });
writePng(picture, 64, 36, (x, y) => y < 18 ? top : bottom);
const camera = path.join(work, 'camera.png');
writePng(camera, width, height, (x, y) => inBlock(x, y) ? skin : green);

const obs = new OBSWebSocket();
const hello = await connect(obs);
console.log(`connected: obs-websocket ${hello.obsWebSocketVersion}, ` +
	`rpc ${hello.negotiatedRpcVersion}`);
readyBy = Date.now() + 60000;
const asked = Date.now();
const version = await call(obs, 'GetVersion');
console.log(`OBS ${version.obsVersion}, platform ${version.platform}, ` +
	`ready after ${Date.now() - asked} ms`);

// 5.1 has no filter kind list; the defaults of a kind exist only for a
// registered one.
const defaults = await call(obs, 'GetSourceFilterDefaultSettings',
	{ filterKind: 'green_screen_filter' });
check(JSON.stringify(defaults.defaultFilterSettings) === '{}',
	'green_screen_filter is registered, with no settings: ' +
	JSON.stringify(defaults));
let unknown = null;
try {
	await call(obs, 'GetSourceFilterDefaultSettings',
		{ filterKind: 'no_such_filter_kind' });
} catch (err) {
	unknown = err;
}
check(unknown !== null, 'an unregistered kind is refused: ' +
	(unknown && `code ${unknown.code} ${unknown.message}`));

const { currentProgramSceneName: scene } =
	await call(obs, 'GetCurrentProgramScene');
await call(obs, 'CreateInput', {
	sceneName: scene, inputName: 'camera', inputKind: 'image_source',
	inputSettings: { file: camera },
});

const before = await screenshot(obs, 'camera',
	path.join(work, 'screenshot-before.png'));
check(before.width === width && before.height === height,
	`unfiltered screenshot is ${before.width}x${before.height}`);
check(near(pixel(before, 4, 4), green, 6) &&
	near(pixel(before, width / 2, height / 2), skin, 6),
	'unfiltered screenshot shows the green screen and the foreground');

await call(obs, 'CreateSourceFilter', {
	sourceName: 'camera', filterName: 'Green Screen Background',
	filterKind: 'green_screen_filter', filterSettings: {},
});
const { filters } = await call(obs, 'GetSourceFilterList',
	{ sourceName: 'camera' });
check(filters.length === 1 && filters[0].filterKind === 'green_screen_filter' &&
	filters[0].filterEnabled, 'the filter is on the source: ' +
	JSON.stringify(filters.map((f) => [f.filterName, f.filterKind])));

const after = await screenshot(obs, 'camera',
	path.join(work, 'screenshot-after.png'));
for (const [what, x, y, want] of points) {
	const got = pixel(after, x, y);
	check(near(got, want, 8), `${what} (${x}, ${y}): got ${got}, ` +
		`want ${want}`);
}

// A screenshot of noisy footage is larger than the 1 MiB message limit that
// many websocket clients default to; the ws client under obs-websocket-js
// takes up to 100 MiB (its maxPayload default), which this checks.
const noise = path.join(work, 'noise.png');
const noiseAt = (x, y) => {
	const h = Math.imul(x * 73856093 ^ y * 19349663, 2654435761) >>> 0;
	return [h & 255, (h >>> 8) & 255, (h >>> 16) & 255];
};
writePng(noise, 1280, 720, noiseAt);
await call(obs, 'CreateInput', {
	sceneName: scene, inputName: 'noise', inputKind: 'image_source',
	inputSettings: { file: noise },
});
const big = await screenshot(obs, 'noise', path.join(work, 'noise-shot.png'));
check(fs.statSync(path.join(work, 'noise-shot.png')).size > 1024 * 1024,
	'the noise screenshot came in one message of more than 1 MiB');
check(big.width === 1280 && big.height === 720 &&
	[[0, 0], [640, 360], [1279, 719], [17, 701]].every(([x, y]) =>
		near(pixel(big, x, y), noiseAt(x, y), 2)),
	'the large screenshot is the noise picture, pixel for pixel');
await call(obs, 'RemoveInput', { inputName: 'noise' });

await call(obs, 'RemoveSourceFilter',
	{ sourceName: 'camera', filterName: 'Green Screen Background' });
await call(obs, 'RemoveInput', { inputName: 'camera' });
await obs.disconnect();

console.log(failures ? `${failures} checks failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
