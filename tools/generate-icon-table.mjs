// Generates Sources/QuillmereKit/Icons/IconTable.cpp, the icon catalogue's text table, and copies
// the outlines' licence beside it.
//
// Slugs, categories, order and our own search words come from icon-catalogue.json. Each icon's
// outline is read from the lucide-static package (installed into node_modules by `npm install`),
// and its SVG elements are turned into the catalogue's path language: absolute M, L, C and Z only,
// numbers rounded to three decimals. Arcs, circles, ellipses and rounded rectangles become cubics;
// horizontal and vertical lines, polylines and polygons become lines; quadratic curves become
// cubics. An entry that carries a whole "row" is copied into the table exactly as written.
//
// Usage: cd tools && npm install && npm run icons

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const packageDir = path.join(here, 'node_modules', 'lucide-static');
const iconsOut = path.join(here, '..', 'Sources', 'QuillmereKit', 'Icons');
const tableOut = path.join(iconsOut, 'IconTable.cpp');
const licenceOut = path.join(iconsOut, 'LICENSE-lucide.txt');

// Every coordinate must stay within this range so a 2-unit stroke stays on the 24-unit grid.
const minCoordinate = 0.913;
const maxCoordinate = 23.087;

function fail(message) {
  console.error(`generate-icon-table: ${message}`);
  process.exit(1);
}

// ---------------------------------------------------------------------------------------------
// Output of path commands

function formatNumber(value) {
  const rounded = Math.round(value * 1000) / 1000;
  const text = String(rounded === 0 ? 0 : rounded);
  if (/e/i.test(text)) fail(`number out of range: ${value}`);
  return text;
}

// Collects absolute commands and renders them; remembers where the subpath started so that a
// close first draws the closing edge as a line when the pen is elsewhere.
class PathWriter {
  constructor() {
    this.parts = [];
    this.current = null;
    this.start = null;
  }
  key(p) {
    return `${formatNumber(p[0])} ${formatNumber(p[1])}`;
  }
  move(p) {
    this.parts.push(`M${this.key(p)}`);
    this.current = p;
    this.start = p;
  }
  line(p) {
    if (this.current === null) fail('line without a starting point');
    this.parts.push(`L${this.key(p)}`);
    this.current = p;
  }
  // A line that is skipped when it would not move the pen (after rounding).
  lineIfMoving(p) {
    if (this.key(p) !== this.key(this.current)) this.line(p);
  }
  cubic(c1, c2, p) {
    if (this.current === null) fail('curve without a starting point');
    this.parts.push(`C${this.key(c1)} ${this.key(c2)} ${this.key(p)}`);
    this.current = p;
  }
  close() {
    if (this.current === null) return;
    this.lineIfMoving(this.start);
    this.parts.push('Z');
    this.current = this.start;
  }
  text() {
    return this.parts.join('');
  }
}

// ---------------------------------------------------------------------------------------------
// Arcs

// Adds the SVG elliptical arc from the writer's current point to `end` as cubics of at most a
// quarter turn each (the SVG implementation notes' endpoint-to-centre conversion).
function arc(writer, rx, ry, rotationDegrees, largeArc, sweep, end) {
  const [x1, y1] = writer.current;
  const [x2, y2] = end;
  if (x1 === x2 && y1 === y2) return;
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  if (rx === 0 || ry === 0) {
    writer.line(end);
    return;
  }
  const phi = (rotationDegrees * Math.PI) / 180;
  const cosPhi = Math.cos(phi);
  const sinPhi = Math.sin(phi);
  const dx = (x1 - x2) / 2;
  const dy = (y1 - y2) / 2;
  const x1p = cosPhi * dx + sinPhi * dy;
  const y1p = -sinPhi * dx + cosPhi * dy;
  const lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= Math.sqrt(lambda);
    ry *= Math.sqrt(lambda);
  }
  const numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  let factor = Math.sqrt(Math.max(0, numerator / denominator));
  if (largeArc === sweep) factor = -factor;
  const cxp = (factor * rx * y1p) / ry;
  const cyp = (-factor * ry * x1p) / rx;
  const cx = cosPhi * cxp - sinPhi * cyp + (x1 + x2) / 2;
  const cy = sinPhi * cxp + cosPhi * cyp + (y1 + y2) / 2;

  const angle = (ux, uy, vx, vy) => {
    const sign = ux * vy - uy * vx < 0 ? -1 : 1;
    const dot = ux * vx + uy * vy;
    const length = Math.hypot(ux, uy) * Math.hypot(vx, vy);
    return sign * Math.acos(Math.min(1, Math.max(-1, dot / length)));
  };
  const theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  let delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  if (!sweep && delta > 0) delta -= 2 * Math.PI;
  if (sweep && delta < 0) delta += 2 * Math.PI;

  const segments = Math.max(1, Math.ceil(Math.abs(delta) / (Math.PI / 2) - 1e-9));
  const step = delta / segments;
  const handle = (4 / 3) * Math.tan(step / 4);
  const pointAt = (t) => {
    const ex = rx * Math.cos(t);
    const ey = ry * Math.sin(t);
    return [cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy];
  };
  const derivativeAt = (t) => {
    const ex = -rx * Math.sin(t);
    const ey = ry * Math.cos(t);
    return [cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey];
  };
  let t = theta1;
  for (let i = 0; i < segments; i += 1) {
    const t2 = t + step;
    const p1 = pointAt(t);
    const d1 = derivativeAt(t);
    const p2 = i === segments - 1 ? end : pointAt(t2);
    const d2 = derivativeAt(t2);
    writer.cubic(
      [p1[0] + handle * d1[0], p1[1] + handle * d1[1]],
      [p2[0] - handle * d2[0], p2[1] - handle * d2[1]],
      p2,
    );
    t = t2;
  }
}

// ---------------------------------------------------------------------------------------------
// SVG path data

const argumentCounts = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };

// Splits path data into commands with their numbers, expanding implicit repetitions.
function parsePathData(d) {
  const commands = [];
  let i = 0;
  let command = null;
  const skipSeparators = () => {
    while (i < d.length && /[\s,]/.test(d[i])) i += 1;
  };
  const numberPattern = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/y;
  const readNumber = () => {
    skipSeparators();
    numberPattern.lastIndex = i;
    const match = numberPattern.exec(d);
    if (!match) fail(`bad path data near "${d.slice(i, i + 12)}" in "${d}"`);
    i = numberPattern.lastIndex;
    return Number(match[0]);
  };
  const readFlag = () => {
    skipSeparators();
    const flag = d[i];
    if (flag !== '0' && flag !== '1') fail(`bad arc flag in "${d}"`);
    i += 1;
    return flag === '1';
  };
  for (;;) {
    skipSeparators();
    if (i >= d.length) break;
    if (/[A-Za-z]/.test(d[i])) {
      command = d[i];
      i += 1;
      if (!(command.toUpperCase() in argumentCounts)) fail(`unknown command ${command} in "${d}"`);
    } else if (command === null || command.toUpperCase() === 'Z') {
      fail(`numbers without a command in "${d}"`);
    } else if (command === 'M') {
      command = 'L';
    } else if (command === 'm') {
      command = 'l';
    }
    const upper = command.toUpperCase();
    const args = [];
    for (let k = 0; k < argumentCounts[upper]; k += 1) {
      args.push(upper === 'A' && (k === 3 || k === 4) ? readFlag() : readNumber());
    }
    commands.push({ command, args });
  }
  return commands;
}

function addPathData(writer, d) {
  let current = [0, 0];
  let start = [0, 0];
  let lastCubicControl = null;
  let lastQuadraticControl = null;
  for (const { command, args } of parsePathData(d)) {
    const relative = command === command.toLowerCase();
    const upper = command.toUpperCase();
    const point = (x, y) => (relative ? [current[0] + x, current[1] + y] : [x, y]);
    let cubicControl = null;
    let quadraticControl = null;
    switch (upper) {
      case 'M':
        current = point(args[0], args[1]);
        start = current;
        writer.move(current);
        break;
      case 'L':
        current = point(args[0], args[1]);
        writer.line(current);
        break;
      case 'H':
        current = [relative ? current[0] + args[0] : args[0], current[1]];
        writer.line(current);
        break;
      case 'V':
        current = [current[0], relative ? current[1] + args[0] : args[0]];
        writer.line(current);
        break;
      case 'C': {
        const c1 = point(args[0], args[1]);
        const c2 = point(args[2], args[3]);
        const end = point(args[4], args[5]);
        writer.cubic(c1, c2, end);
        cubicControl = c2;
        current = end;
        break;
      }
      case 'S': {
        const c1 = lastCubicControl
          ? [2 * current[0] - lastCubicControl[0], 2 * current[1] - lastCubicControl[1]]
          : current;
        const c2 = point(args[0], args[1]);
        const end = point(args[2], args[3]);
        writer.cubic(c1, c2, end);
        cubicControl = c2;
        current = end;
        break;
      }
      case 'Q':
      case 'T': {
        let q;
        let end;
        if (upper === 'Q') {
          q = point(args[0], args[1]);
          end = point(args[2], args[3]);
        } else {
          q = lastQuadraticControl
            ? [2 * current[0] - lastQuadraticControl[0], 2 * current[1] - lastQuadraticControl[1]]
            : current;
          end = point(args[0], args[1]);
        }
        writer.cubic(
          [current[0] + (2 / 3) * (q[0] - current[0]), current[1] + (2 / 3) * (q[1] - current[1])],
          [end[0] + (2 / 3) * (q[0] - end[0]), end[1] + (2 / 3) * (q[1] - end[1])],
          end,
        );
        quadraticControl = q;
        current = end;
        break;
      }
      case 'A': {
        const end = point(args[5], args[6]);
        arc(writer, args[0], args[1], args[2], args[3], args[4], end);
        current = end;
        break;
      }
      case 'Z':
        writer.close();
        current = start;
        break;
      default:
        fail(`unhandled command ${command}`);
    }
    lastCubicControl = cubicControl;
    lastQuadraticControl = quadraticControl;
  }
}

// ---------------------------------------------------------------------------------------------
// SVG elements

function number(attributes, name, fallback) {
  if (!(name in attributes)) {
    if (fallback === undefined) fail(`missing attribute ${name}`);
    return fallback;
  }
  const value = Number(attributes[name]);
  if (!Number.isFinite(value)) fail(`bad attribute ${name}="${attributes[name]}"`);
  return value;
}

// An ellipse as four quarter-turn cubics, starting at its rightmost point.
function addEllipse(writer, cx, cy, rx, ry) {
  const k = (4 / 3) * (Math.SQRT2 - 1);
  writer.move([cx + rx, cy]);
  writer.cubic([cx + rx, cy + k * ry], [cx + k * rx, cy + ry], [cx, cy + ry]);
  writer.cubic([cx - k * rx, cy + ry], [cx - rx, cy + k * ry], [cx - rx, cy]);
  writer.cubic([cx - rx, cy - k * ry], [cx - k * rx, cy - ry], [cx, cy - ry]);
  writer.cubic([cx + k * rx, cy - ry], [cx + rx, cy - k * ry], [cx + rx, cy]);
  writer.close();
}

// A rectangle clockwise from its top edge; rounded corners are quarter-ellipse cubics.
function addRect(writer, x, y, width, height, rx, ry) {
  rx = Math.min(rx, width / 2);
  ry = Math.min(ry, height / 2);
  if (rx <= 0 || ry <= 0) {
    writer.move([x, y]);
    writer.line([x + width, y]);
    writer.line([x + width, y + height]);
    writer.line([x, y + height]);
    writer.close();
    return;
  }
  const k = (4 / 3) * (Math.SQRT2 - 1);
  const right = x + width;
  const bottom = y + height;
  writer.move([x + rx, y]);
  writer.lineIfMoving([right - rx, y]);
  writer.cubic([right - rx + k * rx, y], [right, y + ry - k * ry], [right, y + ry]);
  writer.lineIfMoving([right, bottom - ry]);
  writer.cubic([right, bottom - ry + k * ry], [right - rx + k * rx, bottom], [right - rx, bottom]);
  writer.lineIfMoving([x + rx, bottom]);
  writer.cubic([x + rx - k * rx, bottom], [x, bottom - ry + k * ry], [x, bottom - ry]);
  writer.lineIfMoving([x, y + ry]);
  writer.cubic([x, y + ry - k * ry], [x + rx - k * rx, y], [x + rx, y]);
  writer.close();
}

function addPoints(writer, text, closed) {
  const values = text.trim().split(/[\s,]+/).map(Number);
  if (values.length < 4 || values.length % 2 !== 0 || values.some((v) => !Number.isFinite(v))) {
    fail(`bad points "${text}"`);
  }
  writer.move([values[0], values[1]]);
  for (let i = 2; i < values.length; i += 2) writer.line([values[i], values[i + 1]]);
  if (closed) writer.close();
}

function convertSVG(svg, name) {
  const writer = new PathWriter();
  const body = svg.replace(/<!--[\s\S]*?-->/g, '');
  const elementPattern = /<([a-zA-Z]+)\b([^>]*?)\/?>/g;
  let match;
  while ((match = elementPattern.exec(body)) !== null) {
    const [, tag, attributeText] = match;
    const attributes = {};
    for (const [, key, value] of attributeText.matchAll(/([\w:-]+)\s*=\s*"([^"]*)"/g)) {
      attributes[key] = value;
    }
    if ('transform' in attributes) fail(`${name}: transforms are not supported`);
    switch (tag) {
      case 'svg':
        if (attributes.viewBox !== '0 0 24 24') fail(`${name}: unexpected viewBox`);
        break;
      case 'path':
        addPathData(writer, attributes.d ?? fail(`${name}: path without d`));
        break;
      case 'line':
        writer.move([number(attributes, 'x1', 0), number(attributes, 'y1', 0)]);
        writer.line([number(attributes, 'x2', 0), number(attributes, 'y2', 0)]);
        break;
      case 'polyline':
      case 'polygon':
        addPoints(writer, attributes.points ?? fail(`${name}: no points`), tag === 'polygon');
        break;
      case 'circle': {
        const r = number(attributes, 'r');
        addEllipse(writer, number(attributes, 'cx', 0), number(attributes, 'cy', 0), r, r);
        break;
      }
      case 'ellipse':
        addEllipse(writer, number(attributes, 'cx', 0), number(attributes, 'cy', 0),
          number(attributes, 'rx'), number(attributes, 'ry'));
        break;
      case 'rect': {
        const rxGiven = 'rx' in attributes;
        const ryGiven = 'ry' in attributes;
        const rx = rxGiven ? number(attributes, 'rx') : ryGiven ? number(attributes, 'ry') : 0;
        const ry = ryGiven ? number(attributes, 'ry') : rx;
        addRect(writer, number(attributes, 'x', 0), number(attributes, 'y', 0),
          number(attributes, 'width'), number(attributes, 'height'), rx, ry);
        break;
      }
      default:
        fail(`${name}: unsupported element <${tag}>`);
    }
  }
  const text = writer.text();
  if (!text.startsWith('M')) fail(`${name}: empty outline`);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Terms

function readJSON(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

const packageTags = readJSON(path.join(packageDir, 'tags.json'));
const iconNodes = readJSON(path.join(packageDir, 'icon-nodes.json'));

function svgFor(slug) {
  const file = path.join(packageDir, 'icons', `${slug}.svg`);
  if (!fs.existsSync(file)) fail(`lucide-static has no icon "${slug}"; draw it by hand as a row`);
  return fs.readFileSync(file, 'utf8');
}

// The drawing alone, without the comment and the class naming the file.
function drawingOf(svg) {
  return svg.replace(/<!--[\s\S]*?-->/g, '').replace(/class="[^"]*"/, '').trim();
}

// Icons kept under an older name carry no tags of their own: take those of the icon with the
// same drawing.
let drawingIndex = null;
function tagsFor(slug) {
  if (packageTags[slug]) return packageTags[slug];
  if (drawingIndex === null) {
    drawingIndex = new Map();
    for (const name of Object.keys(iconNodes)) {
      const file = path.join(packageDir, 'icons', `${name}.svg`);
      if (fs.existsSync(file) && packageTags[name]) {
        drawingIndex.set(drawingOf(fs.readFileSync(file, 'utf8')), name);
      }
    }
  }
  const canonical = drawingIndex.get(drawingOf(svgFor(slug)));
  return canonical ? packageTags[canonical] : [];
}

function termsFor(slug, ownTerms) {
  const seen = new Set();
  const terms = [];
  for (const raw of [...ownTerms, ...tagsFor(slug)]) {
    const term = String(raw).replace(/\s+/g, ' ').trim();
    if (term === '' || /[,|]/.test(term)) continue;
    const key = term.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    terms.push(term);
  }
  if (terms.length === 0) fail(`${slug}: no terms`);
  return terms;
}

// ---------------------------------------------------------------------------------------------
// Checks and output

const rowPattern = /^[a-z0-9-]+\|[^|\n]+\|[^|\n]+\|(M[^|\n]*)$/;
const commandPattern = /([MLCZ])([^MLCZ]*)/g;
const numberText = /^\d+(\.\d{1,3})?$/;

function checkRow(row) {
  const match = row.match(rowPattern);
  if (!match) fail(`malformed row: ${row}`);
  const pathText = match[1];
  let rebuilt = '';
  for (const [, letter, numbers] of pathText.matchAll(commandPattern)) {
    const values = numbers === '' ? [] : numbers.split(' ');
    const expected = { M: 2, L: 2, C: 6, Z: 0 }[letter];
    if (values.length !== expected) fail(`wrong count after ${letter}: ${row}`);
    for (const value of values) {
      if (!numberText.test(value)) fail(`bad number "${value}": ${row}`);
      const v = Number(value);
      if (v < minCoordinate || v > maxCoordinate) fail(`coordinate ${value} off the grid: ${row}`);
    }
    rebuilt += letter + values.join(' ');
  }
  if (rebuilt !== pathText) fail(`path does not follow the grammar: ${row}`);
}

function cLiteral(text) {
  const escaped = text
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    .replace(/\?\?/g, '?\\?')
    .replace(/\n/g, '\\n');
  return `"${escaped}"`;
}

const catalogue = readJSON(path.join(here, 'icon-catalogue.json'));
const packageVersion = readJSON(path.join(packageDir, 'package.json')).version;
const pinned = readJSON(path.join(here, 'package.json')).devDependencies['lucide-static'];
if (packageVersion !== pinned) fail(`installed lucide-static ${packageVersion}, pinned ${pinned}: run npm install`);

const rows = [];
const slugsSeen = new Set();
for (const category of catalogue.categories) {
  for (const entry of category.icons) {
    if (slugsSeen.has(entry.slug)) fail(`repeated slug ${entry.slug}`);
    slugsSeen.add(entry.slug);
    let row;
    if (entry.row) {
      row = entry.row;
      const [slug, name] = row.split('|');
      if (slug !== entry.slug || name !== category.name) fail(`row does not match its entry: ${row}`);
    } else {
      const outline = convertSVG(svgFor(entry.slug), entry.slug);
      row = [entry.slug, category.name, termsFor(entry.slug, entry.terms ?? []).join(','), outline].join('|');
    }
    checkRow(row);
    rows.push(row);
  }
}

const lines = rows.map((row, index) => `    ${cLiteral(row + (index < rows.length - 1 ? '\n' : ''))}`);
const source = `// The icon catalogue's table: one line per icon, "slug|category|terms|path". Generated by
// tools/generate-icon-table.mjs from tools/icon-catalogue.json and the outlines of lucide-static
// ${packageVersion} (ISC licence, see LICENSE-lucide.txt beside this file). Do not edit by hand.
#include "Icons/IconTable.hpp"

namespace quillmere::detail {

std::string_view iconTable() {
  static constexpr char text[] =
${lines.join('\n')};
  return {text, sizeof text - 1};
}

}  // namespace quillmere::detail
`;
fs.writeFileSync(tableOut, source);

const licence = fs.readFileSync(path.join(packageDir, 'LICENSE'), 'utf8');
fs.writeFileSync(
  licenceOut,
  `The icon outlines in IconTable.cpp are converted from lucide-static ${packageVersion}\n` +
    `(https://lucide.dev), distributed under the licence below.\n\n${licence}`,
);

const bytes = Buffer.byteLength(rows.join('\n'), 'utf8');
console.log(`${rows.length} icons in ${catalogue.categories.length} categories, table ${bytes} bytes`);
