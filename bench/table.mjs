// Prints the benchmark's one table from the JSON lines of bench_main.cc and memory.mjs:
// figure, anchor, ratio (median of the run pairs, with their spread), goal, verdict.
// Usage: node bench/table.mjs RESULTS.jsonl
import fs from 'node:fs';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const fmt = (x, unit) =>
  unit === 'ms' ? `${x.toFixed(1)} ms` : unit === 'MiB' ? `${x.toFixed(1)} MiB` : unit === 'frames' ? `${x}` : `${x.toFixed(3)} s`;

function row(r) {
  const unit = r.unit;
  const ours = median(r.ours);
  const ourSpread = `${fmt(Math.min(...r.ours), unit)}..${fmt(Math.max(...r.ours), unit)}`;
  let ratio = '-', value, verdict;
  const [op, limitText] = r.goal.split(' ');
  const limit = Number(limitText);
  if (r.ratio === 'none') {
    value = ours;
    verdict = op === '<=' ? Math.max(...r.ours) <= limit : Math.min(...r.ours) >= limit;
    ratio = `${fmt(Math.max(...r.ours), unit)} worst`;
  } else {
    // Pair by pair, so a machine that drifts between pairs weighs on both sides alike.
    const pairs = r.ours.map((o, i) => (r.ratio === 'anchor/ours' ? r.anchorSamples[i] / o : o / r.anchorSamples[i]));
    value = median(pairs);
    ratio = `${value.toFixed(3)} (${Math.min(...pairs).toFixed(3)}..${Math.max(...pairs).toFixed(3)})`;
    verdict = op === '<=' ? value <= limit : value >= limit;
  }
  const anchor = r.anchorSamples.length ? `${r.anchor}: ${fmt(median(r.anchorSamples), unit)}` : r.anchor;
  // A goal of "-" marks a figure shown for reference only.
  const said = r.goal === '-' ? '-' : verdict ? 'met' : 'NOT MET';
  return [r.figure, `${fmt(ours, unit)} [${ourSpread}]`, anchor, ratio, r.goal, said, r.note ?? ''];
}

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.startsWith('{'));
const rows = [['figure', 'launcher (median [spread])', 'anchor (median)', 'ratio (median (spread))', 'goal', 'verdict', 'note'],
  ...lines.map((l) => row(JSON.parse(l)))];
const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
const out = rows.map((r) => '| ' + r.map((cell, c) => cell.padEnd(widths[c])).join(' | ') + ' |');
out.splice(1, 0, '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|');
console.log(out.join('\n'));
