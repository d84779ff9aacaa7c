// Runs one measurement under the engine's tracing, with its sampling profiler on, and says where
// the time of each task of 50 ms or more on the page's main thread went: the engine's own work by
// trace event (garbage collection, style, layout, markup parsing...) and the script's time by
// function, and by the step of the preview it was spent in. The raw trace is written to a file
// (open it in DevTools' performance panel).
import { writeFileSync } from 'node:fs';

const LONG_TASK_US = 50_000;
const TOP = 7;
const CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8',
  'disabled-by-default-v8.gc',
  'disabled-by-default-v8.cpu_profiler',
  'cppgc',
  'disabled-by-default-cppgc',
  'blink_gc',
];
/** Methods of the preview that name a step of its work (the benchmark page is built unminified when profiled). */
const STEPS = new Set([
  'firstTask', 'slice', 'parseNext', 'next', 'handOut', 'continueInside', 'blockParse', 'blockParseAgain',
  'renderChunk', 'takeFootnoteDefinitions', 'render', 'finish', 'keyOf', 'show', 'replace', 'insert', 'enterArrived',
  'finishChunk', 'pendingElementsIn', 'finishPendingElement', 'serialise', 'diagramBoxesIn', 'apply', 'place', 'forget',
  'assign', 'split', 'learnKinds', 'completeIfDone', 'dropRest', 'onIntersections', 'normaliseStretch', 'fencedCodePieces',
  'footnotePart', 'startOverFootnotes', 'stop', 'figuresSince', 'markupFragment', 'extend',
]);

/** Traces `measure()` in `page`'s browser, writes the trace to `file` and prints the long tasks. */
export async function profileTasks(browser, page, file, measure) {
  await browser.startTracing(page, { categories: CATEGORIES });
  const figures = await measure();
  const buffer = await browser.stopTracing();
  writeFileSync(file, buffer);
  const { traceEvents } = JSON.parse(buffer.toString('utf8'));
  console.log(`\n  trace written to ${file}`);
  const main = mainThread(traceEvents);
  const samples = samplesOf(traceEvents, main);
  const tasks = traceEvents.filter(
    (e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && /RunTask$/.test(e.name) && e.dur >= LONG_TASK_US,
  );
  const first = traceEvents.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X').reduce((a, e) => Math.min(a, e.ts), Infinity);
  for (const task of tasks) printTask(task, first, traceEvents, main, samples);
  return figures;
}

/** The renderer main thread that ran the most tasks. */
function mainThread(events) {
  const names = events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  let best = null;
  for (const thread of names) {
    const busy = events.filter((e) => e.pid === thread.pid && e.tid === thread.tid && e.ph === 'X').reduce((sum, e) => sum + (e.dur ?? 0), 0);
    if (!best || busy > best.busy) best = { pid: thread.pid, tid: thread.tid, busy };
  }
  return best;
}

/** The profiler's samples on the main thread: { ts, stack: [innermost ... outermost] }. */
function samplesOf(events, main) {
  const profiles = new Map();
  for (const e of events) {
    if (e.pid !== main.pid) continue;
    if (e.name === 'Profile') profiles.set(e.id, { tid: e.tid, time: e.args.data.startTime, nodes: new Map() });
  }
  const samples = [];
  for (const e of events) {
    if (e.name !== 'ProfileChunk' || e.pid !== main.pid) continue;
    const profile = profiles.get(e.id);
    if (!profile || profile.tid !== main.tid) continue;
    const data = e.args.data;
    for (const node of data.cpuProfile?.nodes ?? []) profile.nodes.set(node.id, node);
    const ids = data.cpuProfile?.samples ?? [];
    for (let i = 0; i < ids.length; i++) {
      profile.time += data.timeDeltas[i];
      samples.push({ ts: profile.time, id: ids[i], nodes: profile.nodes });
    }
  }
  samples.sort((a, b) => a.ts - b.ts);
  return samples;
}

function frameLabel(frame) {
  const file = frame.url ? frame.url.slice(frame.url.lastIndexOf('/') + 1) : '';
  return file ? `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber + 1}` : frame.functionName;
}

function add(map, key, value) {
  map.set(key, (map.get(key) ?? 0) + value);
}

function top(map, total) {
  return [...map]
    .sort((a, b) => b[1] - a[1])
    .slice(0, TOP)
    .map(([name, us]) => `        ${(us / 1000).toFixed(1).padStart(7)} ms ${((100 * us) / total).toFixed(0).padStart(3)}%  ${name}`)
    .join('\n');
}

function printTask(task, origin, events, main, samples) {
  const end = task.ts + task.dur;
  // Self time of each trace event inside the task: its duration less its children's.
  const inside = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.ts >= task.ts && e.ts + (e.dur ?? 0) <= end && e !== task)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const selfByName = new Map();
  const open = [{ end, name: '(task itself)', self: task.dur }];
  const close = (upTo) => {
    while (open.length > 1 && open[open.length - 1].end <= upTo) {
      const done = open.pop();
      add(selfByName, done.name, done.self);
    }
  };
  for (const e of inside) {
    close(e.ts);
    open[open.length - 1].self -= e.dur;
    open.push({ end: e.ts + e.dur, name: e.args?.data?.functionName ? `${e.name} ${e.args.data.functionName}` : e.name, self: e.dur });
  }
  close(Infinity);
  add(selfByName, open[0].name, open[0].self);

  const byFunction = new Map();
  const byStep = new Map();
  const within = samples.filter((s) => s.ts >= task.ts && s.ts < end);
  const weight = within.length ? task.dur / within.length : 0;
  for (const sample of within) {
    let node = sample.nodes.get(sample.id);
    add(byFunction, frameLabel(node.callFrame), weight);
    let step = null;
    for (; node && step === null; node = sample.nodes.get(node.parent)) if (STEPS.has(node.callFrame.functionName)) step = node.callFrame.functionName;
    add(byStep, step ?? '(outside the preview)', weight);
  }
  console.log(`\n    task of ${(task.dur / 1000).toFixed(0)} ms at +${((task.ts - origin) / 1000).toFixed(0)} ms`);
  console.log('      engine events by self time:');
  console.log(top(selfByName, task.dur));
  console.log(`      script samples (${within.length}) by function:`);
  console.log(top(byFunction, task.dur));
  console.log('      by step of the preview:');
  console.log(top(byStep, task.dur));
}
