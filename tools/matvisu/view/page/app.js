// The page of `matvisu view`: the occurrence tree, the account of the
// selected occurrence, and the assembly drawn in its decided colours. Every
// name and material comes from files others made: they only ever go into
// the page as text (textContent), never as markup.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';
import { VIEWS, addLights, edgesOf, frame, materialFor, neighbourhoodOf, outlineOf } from './look.js';

const BARE_GREY = '#9e9e9e'; // what export draws an occurrence without material in
const BACKGROUNDS = ['#f4f4f0', '#d8dce4']; // the second when a part shows the first
const DIMMED = new THREE.Color(0.45, 0.45, 0.45); // multiplies the colour of what is not highlighted
const XRAY_OPACITY = 0.12; // of what is not highlighted, in x-ray
const ROWS_AT_ONCE = 500; // sons drawn per expansion, and rows per filtered list
const CLICK_SLOP = 4; // pixels a press may move and still be a click

const data = JSON.parse(document.getElementById('matvisu-data').textContent);
const occurrences = data.occurrences;
const sons = occurrences.map(() => []);
occurrences.forEach((occurrence, index) => {
  if (occurrence.parent !== null) sons[occurrence.parent].push(index);
});
const depths = occurrences.map(() => 0); // parents come before their sons
occurrences.forEach((occurrence, index) => {
  if (occurrence.parent !== null) depths[index] = depths[occurrence.parent] + 1;
});
const places = occurrences.map(() => 0); // among the sons of its parent
sons.forEach((list) => list.forEach((son, place) => (places[son] = place)));
const indexOfKey = new Map(occurrences.map((occurrence, index) => [occurrence.key, index]));

const treePanel = document.getElementById('tree');
const accountPanel = document.getElementById('account');
const scenePanel = document.getElementById('scene');
const searchBox = document.getElementById('search');
const bareToggle = document.getElementById('bare');
const edgesToggle = document.getElementById('edges');
const flatToggle = document.getElementById('flat');
const xrayToggle = document.getElementById('xray');
const statusLine = document.getElementById('status');

document.getElementById('title').textContent = data.title;
document.title = `${data.title} - matvisu view`;

// ---- Selection and highlight, shared by the tree and the 3D view ----------

let selected = null; // index of the selected occurrence
let highlighted = null; // Set of occurrence indices, or null: nothing dimmed

function subtreeOf(ancestor) {
  const indices = new Set([ancestor]);
  // Depth-first order: the subtree is the run after the ancestor of deeper lines.
  for (let at = ancestor + 1; at < occurrences.length && depths[at] > depths[ancestor]; ++at) indices.add(at);
  return indices;
}

function showAccount(index) {
  const occurrence = occurrences[index];
  const heading = document.createElement('h3');
  heading.textContent = occurrence.name;
  const path = document.createElement('p');
  path.textContent = `${occurrence.path}${occurrence.hidden ? ' (hidden: not drawn)' : ''}`;
  const stack = document.createElement('pre');
  stack.id = 'stack';
  stack.textContent = occurrence.stack;
  accountPanel.replaceChildren(heading, path, stack);
  if (occurrence.edit) {
    const edit = document.createElement('p');
    edit.id = 'edit';
    edit.textContent = `last edited by ${occurrence.edit}`;
    stack.before(edit);
  }
}

function select(index, { frame }) {
  selected = index;
  showAccount(index);
  tree.reveal(index);
  setHighlight(subtreeOf(index), frame);
}

// ---- The tree --------------------------------------------------------------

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
  material.textContent = occurrence.material ?? '-';
  const why = document.createElement('span');
  why.className = 'why';
  why.textContent = occurrence.why;
  row.append(toggle, swatch, ...pieceSwatches(index), name, material, why);
  return row;
}

// A part's line sums up its pieces, as `show` folds them: a swatch per
// colour they show; the pieces' own lines wait behind its toggle.
function pieceSwatches(index) {
  const colours = new Set();
  for (const son of sons[index]) if (occurrences[son].kind) colours.add(occurrences[son].colour);
  return [...colours].map((colour) => {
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

class Tree {
  constructor(panel) {
    this.panel = panel;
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
    select(index, { frame: true });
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

const tree = new Tree(treePanel);

function applyFilter() {
  const words = searchBox.value.trim().toLowerCase();
  const bareOnly = bareToggle.checked;
  if (!words && !bareOnly) {
    tree.drawAll();
    setHighlight(selected === null ? null : subtreeOf(selected), false);
    if (selected !== null) tree.reveal(selected);
    return;
  }
  const kept = tree.drawFiltered(
    (occurrence) =>
      (!bareOnly || occurrence.material === null) &&
      (!words ||
        occurrence.name.toLowerCase().includes(words) ||
        (occurrence.material ?? '').toLowerCase().includes(words)),
  );
  statusLine.textContent = `${kept.size} of ${occurrences.length} occurrences`;
  setHighlight(kept, false);
}

searchBox.addEventListener('input', applyFilter);
bareToggle.addEventListener('change', applyFilter);

// ---- The 3D view -------------------------------------------------------------

const view = {
  renderer: null,
  scene: null,
  camera: null,
  controls: null,
  batches: [], // InstancedMesh, each with userData.occurrences: index per instance
  edges: [], // LineSegments, the feature edges of each batch
  marks: new THREE.Group(), // the outline of the selection, and what x-ray keeps opaque
  everything: new THREE.Box3(),
};

function redraw() {
  if (view.renderer) view.renderer.render(view.scene, view.camera);
}

// What is highlighted keeps its colour, the rest is dimmed (or, in x-ray,
// seen through); the selection is outlined over everything.
function setHighlight(indices, frameIt) {
  highlighted = indices;
  if (!view.renderer) return;
  const box = new THREE.Box3();
  const xray = xrayToggle.checked && highlighted !== null;
  const outlined = selected === null ? new Set() : subtreeOf(selected);
  view.marks.clear();
  for (const batch of view.batches) {
    const kept = [];
    const outline = [];
    batch.userData.occurrences.forEach((index, instance) => {
      const lit = !highlighted || highlighted.has(index);
      batch.setColorAt(instance, lit || xray ? new THREE.Color(1, 1, 1) : DIMMED);
      if (lit && highlighted) {
        box.union(instanceBox(batch, instance));
        kept.push(instance);
      }
      if (highlighted?.has(index) && outlined.has(index)) outline.push(instance);
    });
    batch.instanceColor.needsUpdate = true;
    Object.assign(batch.material, { transparent: xray, opacity: xray ? XRAY_OPACITY : 1, depthWrite: !xray });
    if (xray && kept.length) view.marks.add(opaqueCopy(batch, kept));
    if (outline.length) view.marks.add(outlineOf(batch, outline));
  }
  if (frameIt && !box.isEmpty()) fit(neighbourhoodOf(box, view.everything));
  redraw();
}

// The instances of a batch x-ray keeps opaque, drawn again as they are.
function opaqueCopy(batch, instances) {
  const copy = new THREE.InstancedMesh(batch.geometry, batch.material.clone(), instances.length);
  Object.assign(copy.material, { transparent: false, opacity: 1, depthWrite: true });
  const matrix = new THREE.Matrix4();
  instances.forEach((instance, at) => copy.setMatrixAt(at, (batch.getMatrixAt(instance, matrix), matrix)));
  copy.computeBoundingSphere();
  copy.raycast = () => {};
  return copy;
}

function instanceBox(batch, instance) {
  const matrix = new THREE.Matrix4();
  batch.getMatrixAt(instance, matrix);
  return batch.geometry.boundingBox.clone().applyMatrix4(matrix);
}

function fit(box, direction = null, up = null) {
  frame(view.camera, view.controls, box, direction, up);
}

// One of the named views, the whole model framed.
function look(name) {
  const { from, up } = VIEWS[name];
  if (view.renderer && !view.everything.isEmpty())
    fit(view.everything, new THREE.Vector3(...from), new THREE.Vector3(...up));
  redraw();
}

// The path key a glTF node's name carries: "NAME [1/0]", or "NAME [+2]"
// for an object's piece, below its part's node.
function tagOf(parser, object) {
  const association = parser.associations.get(object);
  if (!association || association.nodes === undefined) return null;
  const name = parser.json.nodes[association.nodes].name ?? '';
  const tag = /\[(\+?\d+(?:\/\d+)*)\]$/.exec(name);
  return tag ? tag[1] : null;
}

function keyOf(parser, mesh, top) {
  let below = '';
  for (let object = mesh; object && object !== top; object = object.parent) {
    const tag = tagOf(parser, object);
    if (tag === null) continue;
    if (!tag.startsWith('+')) return below ? `${tag}/${below}` : tag;
    if (!below) below = tag.slice(1);
  }
  return below; // below the root, or the root itself
}

// The primitives of one glTF mesh (one per face, as the export writes them)
// as one geometry, merged once however many nodes use the mesh.
function mergedGeometry(meshes, merged) {
  const id = meshes.map((mesh) => mesh.geometry.uuid).join(' ');
  if (!merged.has(id)) {
    const geometries = meshes.map((mesh) => mesh.geometry);
    merged.set(id, geometries.length === 1 ? geometries[0] : mergeGeometries(geometries) ?? geometries[0]);
  }
  return merged.get(id);
}

// The drawn meshes of the scene, the primitives of each glTF mesh together:
// a node of several primitives is a Group of one Mesh per primitive.
function meshesByNode(top) {
  const byNode = new Map();
  top.traverse((object) => {
    if (!object.isMesh) return;
    const node = object.parent?.isGroup && object.parent.children.every((son) => son.isMesh) ? object.parent : object;
    if (!byNode.has(node)) byNode.set(node, []);
    byNode.get(node).push(object);
  });
  return byNode;
}

// One InstancedMesh per part and colour: a part used ten thousand times is
// one draw call, and a pick says which instance it hit.
function batchesOf(gltf) {
  const top = gltf.scene;
  top.updateMatrixWorld(true);
  const groups = new Map();
  const merged = new Map();
  for (const [node, meshes] of meshesByNode(top)) {
    const index = indexOfKey.get(keyOf(gltf.parser, node, top)) ?? 0;
    const colour = occurrences[index].colour ?? BARE_GREY;
    const geometry = mergedGeometry(meshes, merged);
    const id = `${geometry.uuid} ${colour}`;
    if (!groups.has(id)) groups.set(id, { geometry, colour, matrices: [], indices: [] });
    const group = groups.get(id);
    group.matrices.push(meshes[0].matrixWorld.clone());
    group.indices.push(index);
  }
  return [...groups.values()].map((group) => {
    const material = materialFor(group.colour, flatToggle.checked);
    const batch = new THREE.InstancedMesh(group.geometry, material, group.matrices.length);
    group.matrices.forEach((matrix, instance) => {
      batch.setMatrixAt(instance, matrix);
      batch.setColorAt(instance, new THREE.Color(1, 1, 1));
    });
    group.geometry.computeBoundingBox();
    batch.computeBoundingSphere();
    batch.userData.occurrences = group.indices;
    batch.userData.colour = group.colour;
    return batch;
  });
}

function hitAt(clientX, clientY) {
  const rect = view.renderer.domElement.getBoundingClientRect();
  const pointer = new THREE.Vector2(
    ((clientX - rect.left) / rect.width) * 2 - 1,
    -((clientY - rect.top) / rect.height) * 2 + 1,
  );
  const raycaster = new THREE.Raycaster();
  raycaster.setFromCamera(pointer, view.camera);
  const [hit] = raycaster.intersectObjects(view.batches, false);
  return hit ? hit.object.userData.occurrences[hit.instanceId] : null;
}

function listenForPicks(canvas) {
  let pressed = null;
  canvas.addEventListener('pointerdown', (event) => {
    pressed = { x: event.clientX, y: event.clientY };
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!pressed || Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y) > CLICK_SLOP) return;
    pressed = null;
    const index = hitAt(event.clientX, event.clientY);
    if (index !== null) select(index, { frame: false });
  });
}

function backgroundFor(batches) {
  const shown = new Set(batches.map((batch) => batch.userData.colour));
  return BACKGROUNDS.find((colour) => !shown.has(colour));
}

function startView(gltf) {
  const batches = batchesOf(gltf);
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  scenePanel.append(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(backgroundFor(batches));
  const edges = batches.map(edgesOf);
  for (const batch of batches) {
    scene.add(batch);
    for (let instance = 0; instance < batch.count; ++instance) view.everything.union(instanceBox(batch, instance));
  }
  for (const lines of edges) lines.visible = edgesToggle.checked;
  scene.add(...edges, view.marks);
  const camera = new THREE.PerspectiveCamera(35, 1, 0.1, 1000);
  addLights(scene, camera);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.addEventListener('change', redraw);
  Object.assign(view, { renderer, scene, camera, controls, batches, edges });
  resize();
  new ResizeObserver(resize).observe(scenePanel);
  listenForPicks(renderer.domElement);
  look('iso');
  setHighlight(highlighted, false);
}

edgesToggle.addEventListener('change', () => {
  for (const lines of view.edges) lines.visible = edgesToggle.checked;
  redraw();
});
flatToggle.addEventListener('change', () => {
  for (const batch of view.batches) batch.material = materialFor(batch.userData.colour, flatToggle.checked);
  setHighlight(highlighted, false);
});
xrayToggle.addEventListener('change', () => setHighlight(highlighted, false));

for (const name of Object.keys(VIEWS))
  document.getElementById(`view-${name}`).addEventListener('click', () => look(name));
document.addEventListener('keydown', (event) => {
  if (event.target !== document.body || event.ctrlKey || event.metaKey || event.altKey) return;
  const name = Object.keys(VIEWS).find((candidate) => VIEWS[candidate].key === event.key);
  if (name) look(name);
});

function resize() {
  const width = Math.max(scenePanel.clientWidth, 1);
  const height = Math.max(scenePanel.clientHeight, 1);
  view.renderer.setSize(width, height, true);
  view.camera.aspect = width / height;
  view.camera.updateProjectionMatrix();
  redraw();
}

document.getElementById('fit').addEventListener('click', () => {
  if (view.renderer && !view.everything.isEmpty()) fit(view.everything);
  redraw();
});

function glbBytes() {
  const text = document.getElementById('matvisu-glb').textContent.trim();
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; ++at) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

// ---- For the page's tests and benchmark: where an occurrence is drawn, in
// client pixels, and how many draw batches there are.

function screenPointOf(key) {
  const index = indexOfKey.get(key);
  if (index === undefined || !view.renderer) return null;
  const rect = view.renderer.domElement.getBoundingClientRect();
  for (const batch of view.batches) {
    for (let instance = 0; instance < batch.count; ++instance) {
      if (batch.userData.occurrences[instance] !== index) continue;
      const box = instanceBox(batch, instance);
      // The centre first, then points towards the box's corners: the first
      // that a pick there maps back to this occurrence.
      for (const t of [0.5, 0.35, 0.65, 0.2, 0.8]) {
        const point = new THREE.Vector3().lerpVectors(box.min, box.max, t).project(view.camera);
        const x = rect.left + ((point.x + 1) / 2) * rect.width;
        const y = rect.top + ((1 - point.y) / 2) * rect.height;
        if (hitAt(x, y) === index) return { x, y };
      }
    }
  }
  return null;
}

function finish(state) {
  window.matvisuView = { screenPointOf, batchCount: () => view.batches.length };
  document.body.dataset.state = state;
}

tree.drawAll();
const glb = document.getElementById('matvisu-glb').textContent.trim();
if (!glb) {
  document.getElementById('no-shapes').hidden = false;
  finish('ready');
} else {
  new GLTFLoader().parse(
    glbBytes().buffer,
    '',
    (gltf) => {
      startView(gltf);
      finish('ready');
    },
    (error) => {
      statusLine.textContent = `the shapes could not be read: ${error.message ?? error}`;
      finish('failed');
    },
  );
}
