// How the page draws: lit or flat materials, the lights, feature edges and
// the outline of a selection, and the camera's named views and framing.
import * as THREE from 'three';
import { edgeDrawing } from './drawing.js';

const FEATURE_ANGLE = 40; // degrees between two faces' normals that make an edge
const EDGE_COLOUR = new THREE.Color('#202020');
const OUTLINE_COLOUR = new THREE.Color('#ff7f00');
const MARGIN = 0.08; // of the canvas, on each side, around what is framed

// Lit: matte, so that a face shows its colour shaded by its orientation.
// Flat: each pixel is the decided colour exactly. Both pushed back a little
// so that the edges drawn on them win the depth test.
// `vertexColours`: each vertex's colour (white by default) multiplies it.
export function materialFor(colour, flat, vertexColours) {
  const common = {
    color: new THREE.Color(colour),
    vertexColors: vertexColours,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
  };
  return flat
    ? new THREE.MeshBasicMaterial(common)
    : new THREE.MeshStandardMaterial({ ...common, roughness: 0.85, metalness: 0 });
}

// A soft light from the sky and the ground, and one that follows the camera
// from its upper left, so that every view has its faces in several shades.
export function addLights(scene, camera) {
  scene.add(new THREE.HemisphereLight(0xffffff, 0x8a8a80, 1.6));
  const lamp = new THREE.DirectionalLight(0xffffff, 1.8);
  lamp.position.set(-1, 1.5, 2);
  camera.add(lamp, lamp.target);
  scene.add(camera);
}

// The feature edges of a part's geometry, drawn once per instance of its
// batch from the batch's own matrices: one draw call per batch.
function instancedLines(edges, matrices, count, colour, onTop) {
  const geometry = new THREE.InstancedBufferGeometry();
  geometry.setAttribute('position', edges.getAttribute('position'));
  const placements = new THREE.InstancedInterleavedBuffer(matrices, 16);
  for (let column = 0; column < 4; ++column)
    geometry.setAttribute(`placement${column}`, new THREE.InterleavedBufferAttribute(placements, 4, column * 4));
  geometry.instanceCount = count;
  const material = new THREE.ShaderMaterial({
    uniforms: { colour: { value: colour } },
    vertexShader: `
      attribute vec4 placement0, placement1, placement2, placement3;
      void main() {
        mat4 placement = mat4(placement0, placement1, placement2, placement3);
        gl_Position = projectionMatrix * modelViewMatrix * placement * vec4(position, 1.0);
      }`,
    fragmentShader: `
      uniform vec3 colour;
      void main() {
        gl_FragColor = vec4(colour, 1.0);
        #include <colorspace_fragment>
      }`,
    depthTest: !onTop,
  });
  const lines = new THREE.LineSegments(geometry, material);
  lines.frustumCulled = false;
  if (onTop) lines.renderOrder = 1;
  return lines;
}

const edgesOfGeometry = new WeakMap();

function featureEdges(geometry) {
  if (!edgesOfGeometry.has(geometry)) edgesOfGeometry.set(geometry, new THREE.EdgesGeometry(geometry, FEATURE_ANGLE));
  return edgesOfGeometry.get(geometry);
}

export function edgesOf(batch, drawing) {
  const edges = featureEdges(batch.geometry);
  return edgeDrawing(drawing, batch, edges, new THREE.LineBasicMaterial({ color: EDGE_COLOUR }), () =>
    instancedLines(edges, batch.instanceMatrix.array, batch.count, EDGE_COLOUR, false),
  );
}

// The edges of some instances of a batch, drawn over everything.
export function outlineOf(batch, instances) {
  const matrices = new Float32Array(instances.length * 16);
  const all = batch.instanceMatrix.array;
  instances.forEach((instance, at) => matrices.set(all.subarray(instance * 16, instance * 16 + 16), at * 16));
  return instancedLines(featureEdges(batch.geometry), matrices, instances.length, OUTLINE_COLOUR, true);
}

// Where the camera looks from, in the glTF's frame (y up; the model's z up
// is the glTF's y, the model's y its -z), and which way is up on screen.
export const VIEWS = {
  iso: { from: [1, 1, 1], up: [0, 1, 0], key: 'i' },
  front: { from: [0, 0, 1], up: [0, 1, 0], key: 'f' },
  back: { from: [0, 0, -1], up: [0, 1, 0], key: 'b' },
  top: { from: [0, 1, 0], up: [0, 0, -1], key: 't' },
  bottom: { from: [0, -1, 0], up: [0, 0, 1], key: 'u' },
  left: { from: [-1, 0, 0], up: [0, 1, 0], key: 'l' },
  right: { from: [1, 0, 0], up: [0, 1, 0], key: 'r' },
};

function cornersOf(box) {
  const corners = [];
  for (const x of [box.min.x, box.max.x])
    for (const y of [box.min.y, box.max.y])
      for (const z of [box.min.z, box.max.z]) corners.push(new THREE.Vector3(x, y, z));
  return corners;
}

// Puts the camera on the line from the box's centre along `direction` (as
// it looks now when null), as near as lets every corner of the box show
// inside the margin.
export function frame(camera, controls, box, direction = null, up = null) {
  const centre = box.getCenter(new THREE.Vector3());
  const towards = (direction ?? camera.position.clone().sub(controls.target)).clone().normalize();
  if (up) camera.up.copy(up);
  camera.position.copy(centre).add(towards);
  camera.lookAt(centre);
  camera.updateMatrixWorld();
  const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
  const screenUp = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
  const halfHeight = Math.tan(THREE.MathUtils.degToRad(camera.fov) / 2) * (1 - 2 * MARGIN);
  const halfWidth = halfHeight * camera.aspect;
  let distance = 1e-6;
  for (const corner of cornersOf(box)) {
    const offset = corner.sub(centre);
    const depth = offset.dot(towards); // towards the camera
    distance = Math.max(
      distance,
      depth + Math.abs(offset.dot(right)) / halfWidth,
      depth + Math.abs(offset.dot(screenUp)) / halfHeight,
    );
  }
  const radius = box.getSize(new THREE.Vector3()).length() / 2;
  controls.target.copy(centre);
  camera.position.copy(centre).addScaledVector(towards, distance);
  camera.near = Math.max(distance - radius, distance / 1000) / 2;
  camera.far = (distance + radius) * 2;
  camera.updateProjectionMatrix();
  controls.update();
}

// What framing a selection shows: the selection and its neighbourhood, a
// cube around its centre twice its size, and at least a third of the whole.
export function neighbourhoodOf(box, everything) {
  const size = box.getSize(new THREE.Vector3()).multiplyScalar(2);
  const side = Math.max(size.x, size.y, size.z, everything.getSize(new THREE.Vector3()).length() / 3);
  const centre = box.getCenter(new THREE.Vector3());
  return new THREE.Box3().setFromCenterAndSize(centre, new THREE.Vector3(side, side, side)).union(box);
}
