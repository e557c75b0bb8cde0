// The page of `matvisu view`: the occurrence tree, the account of the
// selected occurrence, and the assembly drawn in its decided colours. Every
// name and material comes from files others made: they only ever go into
// the page as text (textContent), never as markup.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';
import { data, indexOfKey, occurrences, subtreeOf } from './data.js';
import { VIEWS, addLights, edgesOf, frame, materialFor, neighbourhoodOf, outlineOf } from './look.js';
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
// for an object's piece, below its part's node. The loader keeps a node's
// name as written in userData (its associations are shared between the
// nodes of one mesh).
function tagOf(object) {
  const tag = /\[(\+?\d+(?:\/\d+)*)\]$/.exec(object.userData.name ?? '');
  return tag ? tag[1] : null;
}

function keyOf(mesh, top) {
  let below = '';
  for (let object = mesh; object && object !== top; object = object.parent) {
    const tag = tagOf(object);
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
    const index = indexOfKey.get(keyOf(node, top)) ?? 0;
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
