// The shapes of the page, from the binary glTF `matvisu view` wrote: a
// geometry per glTF mesh, read by three.js's loader from a copy of the file
// that uses each mesh once, and the placement and path key of every node
// that draws one, read from the file's nodes here. A loader's object per
// node costs seconds at 100,000 occurrences; the placements are just
// numbers.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { mergeGeometries } from 'three/addons/utils/BufferGeometryUtils.js';

const JSON_CHUNK = 0x4e4f534a; // "JSON"

function headerOf(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonLength = view.getUint32(12, true);
  if (view.getUint32(16, true) !== JSON_CHUNK) throw new Error('no JSON chunk first in the glTF');
  return { json: JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength))), rest: 20 + jsonLength };
}

// The file again with `json` for its JSON chunk, its binary chunk as it was.
function withJson(bytes, rest, json) {
  const text = new TextEncoder().encode(JSON.stringify(json));
  const padded = Math.ceil(text.length / 4) * 4;
  const file = new Uint8Array(20 + padded + bytes.length - rest);
  const view = new DataView(file.buffer);
  view.setUint32(0, 0x46546c67, true); // "glTF"
  view.setUint32(4, 2, true);
  view.setUint32(8, file.length, true);
  view.setUint32(12, padded, true);
  view.setUint32(16, JSON_CHUNK, true);
  file.fill(0x20, 20, 20 + padded);
  file.set(text, 20);
  file.set(bytes.subarray(rest), 20 + padded);
  return file;
}

// The path key a node's name carries: "NAME [1/0]", or "NAME [+2]" for an
// object's piece, below its part's node.
function tagOf(node) {
  const tag = /\[(\+?\d+(?:\/\d+)*)\]$/.exec(node.name ?? '');
  return tag ? tag[1] : null;
}

function localMatrixOf(node) {
  const matrix = new THREE.Matrix4();
  if (node.matrix) return matrix.fromArray(node.matrix);
  const [x, y, z] = node.translation ?? [0, 0, 0];
  const [qx, qy, qz, qw] = node.rotation ?? [0, 0, 0, 1];
  const [sx, sy, sz] = node.scale ?? [1, 1, 1];
  return matrix.compose(new THREE.Vector3(x, y, z), new THREE.Quaternion(qx, qy, qz, qw), new THREE.Vector3(sx, sy, sz));
}

// `visit(mesh, matrix, key)` for each node of the scene that draws a mesh,
// in the scene's frame; the key is that of the occurrence it draws, "" for
// the root.
function forEachPlacement(json, visit) {
  const nodes = json.nodes ?? [];
  const scene = json.scenes?.[json.scene ?? 0] ?? { nodes: [] };
  // Depth-first, each node with its parent's matrix and the tags above it:
  // the nearest occurrence's, and a piece's below that.
  const pending = scene.nodes.map((node) => ({ node, parent: new THREE.Matrix4(), key: '', piece: '' }));
  while (pending.length) {
    const { node, parent, key, piece } = pending.pop();
    const matrix = parent.clone().multiply(localMatrixOf(nodes[node]));
    const tag = tagOf(nodes[node]);
    const below = tag === null ? { key, piece } : tag.startsWith('+') ? { key, piece: tag.slice(1) } : { key: tag, piece: '' };
    if (nodes[node].mesh !== undefined)
      visit(nodes[node].mesh, matrix, below.piece ? (below.key ? `${below.key}/${below.piece}` : below.piece) : below.key);
    for (const son of nodes[node].children ?? []) pending.push({ node: son, parent: matrix, ...below });
  }
}

// The primitives of one glTF mesh (one per face, as the export writes
// them) as one geometry.
function geometryOf(object) {
  const geometries = [];
  object.traverse((part) => {
    if (part.isMesh) geometries.push(part.geometry);
  });
  return geometries.length === 1 ? geometries[0] : mergeGeometries(geometries) ?? geometries[0];
}

// Calls back with { geometries: by glTF mesh, placements: [{ mesh, matrix,
// key }] }, or fails with the loader's error.
export function readShapes(bytes, done, failed) {
  try {
    const { json, rest } = headerOf(bytes);
    const placements = [];
    forEachPlacement(json, (mesh, matrix, key) => placements.push({ mesh, matrix, key }));
    const meshes = (json.meshes ?? []).map((mesh, index) => ({ mesh: index }));
    const once = { ...json, nodes: meshes, scenes: [{ nodes: meshes.map((node, index) => index) }], scene: 0 };
    new GLTFLoader().parse(
      withJson(bytes, rest, once).buffer,
      '',
      (gltf) => done({ geometries: gltf.scene.children.map(geometryOf), placements }),
      failed,
    );
  } catch (error) {
    failed(error);
  }
}
