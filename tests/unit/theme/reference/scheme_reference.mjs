// Answers what the reference implementation of Material 3 dynamic colour,
// @material/material-color-utilities, makes of a set of seeds and HCT requests.
//
//   node scheme_reference.mjs NPM_FOLDER < request.json > answer.json
//
// request: {"seeds": [argb, ...], "roles": ["primary", ...], "hct": [[hue, chroma, tone], ...]}
// answer:  {"version": "x.y.z",
//           "schemes": [{"seed": argb, "light": {role: argb}, "dark": {role: argb}}, ...],
//           "legacy": [{"seed": argb, "light": {role: argb}, "dark": {role: argb}}, ...],
//           "hct": [argb, ...]}
// "schemes" come from SchemeTonalSpot at contrast 0 with the default (2021) edition of the roles;
// "legacy" from the deprecated Scheme.light/Scheme.dark, for the roles it has.
import {readFileSync} from 'node:fs';
import {register} from 'node:module';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

// Some modules of the package import their siblings without the ".js" that Node's ES module
// resolution requires; retry such imports with it.
register('data:text/javascript,' + encodeURIComponent(`
export async function resolve(specifier, context, next) {
  try {
    return await next(specifier, context);
  } catch (error) {
    if (error?.code === 'ERR_MODULE_NOT_FOUND' && /^\\.\\.?\\//.test(specifier) &&
        !specifier.endsWith('.js'))
      return next(specifier + '.js', context);
    throw error;
  }
}`));

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node scheme_reference.mjs NPM_FOLDER < request.json');
  process.exit(2);
}
const packageFolder = join(folder, 'node_modules', '@material', 'material-color-utilities');
const {Hct, Scheme, SchemeTonalSpot} =
    await import(pathToFileURL(join(packageFolder, 'index.js')).href);
const version = JSON.parse(readFileSync(join(packageFolder, 'package.json'), 'utf8')).version;

const request = JSON.parse(readFileSync(0, 'utf8'));

function roles(scheme) {
  const out = {};
  for (const role of request.roles) {
    const value = scheme[role];
    if (value !== undefined)
      out[role] = value >>> 0;
  }
  return out;
}

const schemes = request.seeds.map((seed) => ({
  seed,
  light: roles(new SchemeTonalSpot(Hct.fromInt(seed), false, 0.0)),
  dark: roles(new SchemeTonalSpot(Hct.fromInt(seed), true, 0.0)),
}));
const legacy = request.seeds.map((seed) => ({
  seed,
  light: roles(Scheme.light(seed)),
  dark: roles(Scheme.dark(seed)),
}));
const hct = (request.hct ?? []).map(([h, c, t]) => Hct.from(h, c, t).toInt() >>> 0);

process.stdout.write(JSON.stringify({version, schemes, legacy, hct}));
