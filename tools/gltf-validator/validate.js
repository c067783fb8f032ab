// Validates GLB files given on the command line; prints one line per file,
// "<file> errors <n> warnings <n>", then every message, and exits 1 when any file
// has an error or a warning.
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

async function main() {
  let bad = false;
  for (const file of process.argv.slice(2)) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const report = await validator.validateBytes(bytes, { maxIssues: 50 });
    const issues = report.issues;
    console.log(`${file} errors ${issues.numErrors} warnings ${issues.numWarnings}`);
    for (const m of issues.messages) {
      if (m.severity <= 1) console.log(`  ${m.code} ${m.pointer || ''} ${m.message}`);
    }
    if (issues.numErrors > 0 || issues.numWarnings > 0) bad = true;
  }
  process.exit(bad ? 1 : 0);
}
main().catch((e) => {
  console.error(e);
  process.exit(2);
});
