// The occurrence tree: a line per occurrence, drawn lazily, a chunk of sons
// at a time; a part's pieces folded on its line. Names go in as text only.
import { depths, occurrences, places, sons } from './data.js';

const ROWS_AT_ONCE = 500; // sons drawn per expansion, and rows per filtered list

function rowOf(index, { context = false } = {}) {
  const occurrence = occurrences[index];
  const row = document.createElement('div');
  row.className = 'row';
  row.dataset.index = String(index);
  row.dataset.key = occurrence.key;
  if (context) row.classList.add('context');
  if (occurrence.hidden) row.classList.add('hidden-occurrence');
  row.style.paddingLeft = `${depths[index] * 14 + 4}px`;
  const toggle = document.createElement('span');
  toggle.className = 'toggle';
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  if (occurrence.colour) swatch.style.backgroundColor = occurrence.colour;
  else swatch.classList.add('bare');
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = occurrence.name + (occurrence.hidden ? ' (hidden)' : '');
  const material = document.createElement('span');
  material.className = 'material';
  material.textContent = occurrence.folded?.material ?? occurrence.material ?? '-';
  const why = document.createElement('span');
  why.className = 'why';
  why.textContent = occurrence.why;
  row.append(toggle, swatch, ...pieceSwatches(occurrence), name, material, why);
  return row;
}

// A part's line sums up its pieces, as `show` folds them: a swatch per
// material they show, the most used first; the pieces' own lines wait
// behind its toggle.
function pieceSwatches(occurrence) {
  return (occurrence.folded?.colours ?? []).map((colour) => {
    const swatch = document.createElement('span');
    swatch.className = 'swatch piece';
    if (colour) swatch.style.backgroundColor = colour;
    else swatch.classList.add('bare');
    return swatch;
  });
}

function moreRow(text, onClick) {
  const more = document.createElement('div');
  more.className = 'more';
  more.textContent = text;
  more.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick(more);
  });
  return more;
}

export class Tree {
  // `onSelect(index)` is told of a click on a line.
  constructor(panel, onSelect) {
    this.panel = panel;
    this.onSelect = onSelect;
    this.rows = new Map(); // index -> row element drawn
    this.expanded = new Map(); // index -> { box, drawn: sons drawn so far }
    this.filtered = false;
    panel.addEventListener('click', (event) => this.onClick(event));
  }

  onClick(event) {
    const row = event.target.closest('.row');
    if (!row) return;
    const index = Number(row.dataset.index);
    if (event.target.classList.contains('toggle') && !this.filtered) {
      if (this.expanded.has(index)) this.collapse(index);
      else this.expand(index);
      return;
    }
    this.onSelect(index);
  }

  // The whole tree, drawn lazily: the root and its sons first.
  drawAll() {
    this.filtered = false;
    this.rows.clear();
    this.expanded.clear();
    this.panel.replaceChildren();
    this.panel.append(this.drawRow(0));
    this.expand(0);
  }

  drawRow(index) {
    const row = rowOf(index);
    if (sons[index].length) row.querySelector('.toggle').textContent = '\u25b8';
    this.rows.set(index, row);
    return row;
  }

  // Draws the first sons of `index`; the others wait, a chunk at a time,
  // behind lines that draw them when clicked or when a pick needs them.
  expand(index) {
    const row = this.rows.get(index);
    if (!row || !sons[index].length || this.expanded.has(index)) return;
    row.querySelector('.toggle').textContent = '\u25be';
    const box = document.createElement('div');
    row.after(box);
    const chunks = [];
    for (let first = 0; first < sons[index].length; first += ROWS_AT_ONCE) {
      const last = Math.min(first + ROWS_AT_ONCE, sons[index].length);
      const chunk = chunks.length;
      const waiting = moreRow(`\u2026 ${first + 1} to ${last} of ${sons[index].length}`, () =>
        this.drawChunk(index, chunk),
      );
      waiting.style.paddingLeft = `${(depths[index] + 1) * 14 + 4}px`;
      chunks.push({ element: waiting, drawn: false });
      box.append(waiting);
    }
    this.expanded.set(index, { box, chunks });
    this.drawChunk(index, 0);
  }

  drawChunk(index, chunk) {
    const state = this.expanded.get(index).chunks[chunk];
    if (state.drawn) return;
    const rows = document.createElement('div');
    const first = chunk * ROWS_AT_ONCE;
    for (const son of sons[index].slice(first, first + ROWS_AT_ONCE)) rows.append(this.drawRow(son));
    state.element.replaceWith(rows);
    Object.assign(state, { element: rows, drawn: true });
  }

  collapse(index) {
    const state = this.expanded.get(index);
    for (const son of sons[index]) {
      if (this.expanded.has(son)) this.collapse(son);
      this.rows.delete(son);
    }
    state.box.remove();
    this.expanded.delete(index);
    this.rows.get(index).querySelector('.toggle').textContent = '\u25b8';
  }

  // Makes the line of `index` drawn (expanding what is above it), selected
  // and in view.
  reveal(index) {
    if (!this.filtered) {
      const line = []; // from the root down to `index`
      for (let at = index; at !== null; at = occurrences[at].parent) line.unshift(at);
      for (let step = 0; step + 1 < line.length; ++step) {
        this.expand(line[step]);
        this.drawChunk(line[step], Math.floor(places[line[step + 1]] / ROWS_AT_ONCE));
      }
    }
    for (const row of this.panel.querySelectorAll('.row.selected')) row.classList.remove('selected');
    const row = this.rows.get(index);
    if (!row) return;
    row.classList.add('selected');
    row.scrollIntoView({ block: 'nearest' });
  }

  // Only the occurrences `keep` accepts, with the lines above them as
  // context, in the tree's order.
  drawFiltered(keep) {
    this.filtered = true;
    this.rows.clear();
    this.expanded.clear();
    const kept = new Set();
    const shown = new Set();
    occurrences.forEach((occurrence, index) => {
      if (!keep(occurrence)) return;
      kept.add(index);
      for (let at = index; at !== null && !shown.has(at); at = occurrences[at].parent) shown.add(at);
    });
    const lines = [...shown].sort((one, other) => one - other);
    this.panel.replaceChildren();
    this.drawLines(lines, kept, 0);
    return kept;
  }

  drawLines(lines, kept, from) {
    const end = Math.min(lines.length, from + ROWS_AT_ONCE);
    for (let at = from; at < end; ++at) {
      const index = lines[at];
      const row = rowOf(index, { context: !kept.has(index) });
      this.rows.set(index, row);
      this.panel.append(row);
    }
    if (end < lines.length)
      this.panel.append(
        moreRow(`\u2026 ${lines.length - end} more`, (more) => {
          more.remove();
          this.drawLines(lines, kept, end);
        }),
      );
  }
}
