// The page's data: the occurrences in depth-first order, as `matvisu view`
// wrote them, and what the tree and the 3D view look up in them.
export const data = JSON.parse(document.getElementById('matvisu-data').textContent);
export const occurrences = data.occurrences;
export const sons = occurrences.map(() => []);
occurrences.forEach((occurrence, index) => {
  if (occurrence.parent !== null) sons[occurrence.parent].push(index);
});
export const depths = occurrences.map(() => 0); // parents come before their sons
occurrences.forEach((occurrence, index) => {
  if (occurrence.parent !== null) depths[index] = depths[occurrence.parent] + 1;
});
export const places = occurrences.map(() => 0); // among the sons of its parent
sons.forEach((list) => list.forEach((son, place) => (places[son] = place)));
export const indexOfKey = new Map(occurrences.map((occurrence, index) => [occurrence.key, index]));

export function subtreeOf(ancestor) {
  const indices = new Set([ancestor]);
  // Depth-first order: the subtree is the run after the ancestor of deeper lines.
  for (let at = ancestor + 1; at < occurrences.length && depths[at] > depths[ancestor]; ++at) indices.add(at);
  return indices;
}

// The names from the root down to an occurrence, joined as `stack` joins them.
function namesFromRoot(index) {
  const names = [];
  for (let at = index; at !== null; at = occurrences[at].parent) names.unshift(occurrences[at].name);
  return names.join(' > ');
}

// The report `stack` prints of an occurrence: its template, the
// occurrence's path (0) and names from the root (1) put back in.
export function stackOf(index) {
  const occurrence = occurrences[index];
  const put = [occurrence.path, namesFromRoot(index)];
  return data.stacks[occurrence.stack].map((piece) => (typeof piece === 'number' ? put[piece] : piece)).join('');
}
