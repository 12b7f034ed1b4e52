// Drives the front panel of `zev serve` in headless Chromium through
// playwright-core: loads the page, waits for the units from the event
// stream, takes a screenshot, clicks one output switch and prints what the
// page shows afterwards as one JSON line.
//
//   node panel.js URL SCREENSHOT UNIT BIT
const { chromium } = require("playwright-core");

async function main() {
  const [url, screenshot, unit, bit] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.ZEV_TEST_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 420 } });
    await page.goto(url);
    const sw = page.locator(`#out-${unit}-${bit}`);
    await sw.waitFor();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("live"));
    await page.screenshot({ path: screenshot });
    const before = await sw.textContent();
    await sw.click();
    // The page's answer to the click: the status line changes.
    await page.waitForFunction(() => /bit|refused/.test(document.getElementById("status").textContent));
    const status = await page.locator("#status").textContent();
    const after = await sw.textContent();
    console.log(JSON.stringify({ before, after, status }));
  } finally {
    await browser.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
