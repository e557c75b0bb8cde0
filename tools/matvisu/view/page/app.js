// The page of `matvisu view`: the occurrence tree, the account of the
// selected occurrence, and the assembly drawn in its decided colours. Every
// name and material comes from files others made: they only ever go into
// the page as text (textContent), never as markup.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { data, indexOfKey, occurrences, stackOf, subtreeOf } from './data.js';
import { VIEWS, addLights, edgesOf, frame, materialFor, neighbourhoodOf, outlineOf } from './look.js';
import { drawingOf, tint } from './drawing.js';
import { readShapes } from './shapes.js';
import { Tree } from './tree.js';

const BARE_GREY = '#9e9e9e'; // what export draws an occurrence without material in
const BACKGROUNDS = ['#f4f4f0', '#d8dce4']; // the second when a part shows the first
const DIMMED = new THREE.Color(0.45, 0.45, 0.45); // multiplies the colour of what is not highlighted
const XRAY_OPACITY = 0.12; // of what is not highlighted, in x-ray
const CLICK_SLOP = 4; // pixels a press may move and still be a click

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

function showAccount(index) {
  const occurrence = occurrences[index];
  const heading = document.createElement('h3');
  heading.textContent = occurrence.name;
  const path = document.createElement('p');
  path.textContent = `${occurrence.path}${occurrence.hidden ? ' (hidden: not drawn)' : ''}`;
  const stack = document.createElement('pre');
  stack.id = 'stack';
  stack.textContent = stackOf(index);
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

// ---- The tree and its filters ------------------------------------------------

const tree = new Tree(treePanel, (index) => select(index, { frame: true }));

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
      (!bareOnly || (occurrence.material === null && !occurrence.folded)) &&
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
  const white = new THREE.Color(1, 1, 1);
  view.marks.clear();
  for (const batch of view.batches) {
    const kept = [];
    const outline = [];
    const { drawing } = batch.userData;
    batch.userData.occurrences.forEach((index, instance) => {
      if (!highlighted?.has(index)) return;
      box.union(instanceBox(batch, instance));
      kept.push(instance);
      if (outlined.has(index)) outline.push(instance);
    });
    const lit = new Set(highlighted ? kept : []);
    tint(drawing, batch, (instance) => (!highlighted || xray || lit.has(instance) ? white : DIMMED));
    Object.assign(drawing.material, { transparent: xray, opacity: xray ? XRAY_OPACITY : 1, depthWrite: !xray });
    if (xray && kept.length) view.marks.add(opaqueCopy(batch, kept));
    if (outline.length) view.marks.add(outlineOf(batch, outline));
  }
  if (frameIt && !box.isEmpty()) fit(neighbourhoodOf(box, view.everything));
  redraw();
}

// The instances of a batch x-ray keeps opaque, drawn again as they are.
function opaqueCopy(batch, instances) {
  const copy = new THREE.InstancedMesh(batch.geometry, materialFor(batch.userData.colour, flatToggle.checked, false), instances.length);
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

// One InstancedMesh per part and colour: a part used ten thousand times is
// one batch, drawn in one call, and a pick says which instance it hit.
function batchesOf({ geometries, placements }) {
  const groups = new Map();
  for (const { mesh, matrix, key } of placements) {
    const index = indexOfKey.get(key) ?? 0;
    const colour = occurrences[index].colour ?? BARE_GREY;
    const id = `${mesh} ${colour}`;
    if (!groups.has(id)) groups.set(id, { geometry: geometries[mesh], colour, matrices: [], indices: [] });
    const group = groups.get(id);
    group.matrices.push(matrix);
    group.indices.push(index);
  }
  return [...groups.values()].map((group) => {
    const batch = new THREE.InstancedMesh(group.geometry, undefined, group.matrices.length);
    group.matrices.forEach((matrix, instance) => batch.setMatrixAt(instance, matrix));
    group.geometry.computeBoundingBox();
    batch.computeBoundingSphere();
    batch.userData.occurrences = group.indices;
    batch.userData.colour = group.colour;
    batch.userData.drawing = drawingOf(batch, (vertexColours) => materialFor(group.colour, flatToggle.checked, vertexColours));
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

function startView(shapes) {
  const batches = batchesOf(shapes);
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  scenePanel.append(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(backgroundFor(batches));
  const edges = batches.map((batch) => edgesOf(batch, batch.userData.drawing));
  for (const batch of batches) {
    scene.add(batch.userData.drawing);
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
  for (const { userData } of view.batches)
    userData.drawing.material = materialFor(userData.colour, flatToggle.checked, userData.drawing.userData.merged);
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

function centroidOf(geometry) {
  const positions = geometry.getAttribute('position');
  const sum = new THREE.Vector3();
  for (let at = 0; at < positions.count; ++at) sum.add(new THREE.Vector3().fromBufferAttribute(positions, at));
  return sum.divideScalar(Math.max(positions.count, 1));
}

function screenPointOf(key) {
  const index = indexOfKey.get(key);
  if (index === undefined || !view.renderer) return null;
  const rect = view.renderer.domElement.getBoundingClientRect();
  for (const batch of view.batches) {
    for (let instance = 0; instance < batch.count; ++instance) {
      if (batch.userData.occurrences[instance] !== index) continue;
      const box = instanceBox(batch, instance);
      const matrix = new THREE.Matrix4();
      batch.getMatrixAt(instance, matrix);
      // The mean of its vertices first (inside a convex part), then points
      // across its box: the first that a pick there maps back to it.
      const candidates = [centroidOf(batch.geometry).applyMatrix4(matrix)];
      for (const t of [0.5, 0.35, 0.65, 0.2, 0.8]) candidates.push(new THREE.Vector3().lerpVectors(box.min, box.max, t));
      for (const candidate of candidates) {
        const point = candidate.project(view.camera);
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
  readShapes(
    glbBytes(),
    (shapes) => {
      startView(shapes);
      finish('ready');
    },
    (error) => {
      statusLine.textContent = `the shapes could not be read: ${error.message ?? error}`;
      finish('failed');
    },
  );
}
