// How a batch (an InstancedMesh of one part and colour) is drawn: its
// instances merged into one geometry in the scene's frame, each vertex
// with its instance's tint, as software WebGL spends on each instance of an
// instanced draw far more than on a vertex (100,000 instances: seconds a
// frame). A batch too large to copy is drawn instanced. The batch itself
// stays out of the scene: picks and boxes are read from it.
import * as THREE from 'three';

const MERGED_VERTICES = 4_000_000; // at most, in one batch's merged copy

// The positions (and normals) of `geometry` for every instance of `batch`,
// each moved by its instance's matrix.
function placedCopies(batch, attribute, normals) {
  const stride = attribute.count * 3;
  const copies = new Float32Array(stride * batch.count);
  const matrix = new THREE.Matrix4();
  const normalMatrix = new THREE.Matrix3();
  const vector = new THREE.Vector3();
  for (let instance = 0; instance < batch.count; ++instance) {
    batch.getMatrixAt(instance, matrix);
    if (normals) normalMatrix.getNormalMatrix(matrix);
    for (let at = 0, to = instance * stride; at < attribute.count; ++at, to += 3) {
      vector.fromBufferAttribute(attribute, at);
      if (normals) vector.applyMatrix3(normalMatrix).normalize();
      else vector.applyMatrix4(matrix);
      copies[to] = vector.x;
      copies[to + 1] = vector.y;
      copies[to + 2] = vector.z;
    }
  }
  return copies;
}

function mergedGeometry(batch, geometry) {
  const merged = new THREE.BufferGeometry();
  const position = geometry.getAttribute('position');
  merged.setAttribute('position', new THREE.BufferAttribute(placedCopies(batch, position, false), 3));
  if (geometry.getAttribute('normal'))
    merged.setAttribute('normal', new THREE.BufferAttribute(placedCopies(batch, geometry.getAttribute('normal'), true), 3));
  if (geometry.index) {
    const source = geometry.index.array;
    const index = new Uint32Array(source.length * batch.count);
    for (let instance = 0; instance < batch.count; ++instance)
      for (let at = 0; at < source.length; ++at) index[instance * source.length + at] = source[at] + instance * position.count;
    merged.setIndex(new THREE.BufferAttribute(index, 1));
  }
  merged.computeBoundingSphere();
  return merged;
}

function mergeable(batch, geometry) {
  return geometry.getAttribute('position').count * batch.count <= MERGED_VERTICES;
}

// What draws `batch` in `material` (`make(vertexColours)` makes it): a
// Mesh of its merged copies with a tint per vertex, or the batch itself.
export function drawingOf(batch, make) {
  if (!mergeable(batch, batch.geometry)) {
    batch.material = make(false);
    // White: what tints it from the first frame on.
    batch.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(batch.count * 3).fill(1), 3);
    batch.userData.merged = false;
    return batch;
  }
  const geometry = mergedGeometry(batch, batch.geometry);
  const vertices = batch.geometry.getAttribute('position').count;
  geometry.setAttribute('color', new THREE.BufferAttribute(new Uint8Array(vertices * batch.count * 3).fill(255), 3, true));
  const mesh = new THREE.Mesh(geometry, make(true));
  mesh.userData.merged = true;
  mesh.userData.vertices = vertices;
  return mesh;
}

// Tints each instance of a batch's drawing by `tintOf(instance)` (a
// THREE.Color that multiplies the part's colour).
export function tint(drawing, batch, tintOf) {
  if (!drawing.userData.merged) {
    for (let instance = 0; instance < batch.count; ++instance) batch.setColorAt(instance, tintOf(instance));
    batch.instanceColor.needsUpdate = true;
    return;
  }
  const colours = drawing.geometry.getAttribute('color');
  const stride = drawing.userData.vertices * 3;
  for (let instance = 0; instance < batch.count; ++instance) {
    const { r, g, b } = tintOf(instance);
    const [red, green, blue] = [r, g, b].map((channel) => Math.round(channel * 255));
    for (let at = instance * stride; at < (instance + 1) * stride; at += 3) {
      colours.array[at] = red;
      colours.array[at + 1] = green;
      colours.array[at + 2] = blue;
    }
  }
  colours.needsUpdate = true;
}

// The feature edges `edges` of a batch's part, drawn once per instance: as
// one merged copy, or instanced by `instanced()` when the batch is drawn so.
export function edgeDrawing(drawing, batch, edges, material, instanced) {
  if (!drawing.userData.merged) return instanced();
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(placedCopies(batch, edges.getAttribute('position'), false), 3));
  return new THREE.LineSegments(geometry, material);
}
