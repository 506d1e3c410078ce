// SPDX-License-Identifier: MIT
// Saves a picture of the page's ledger section, a page read and its second amount selected, at
// 1280 pixels: node ledger-screenshot.mjs OUT.png [en]. The page is QUENZAR_PICTURE when it names
// a picture, else a crowded page composed of ledger lines.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, makeCrowdedPage, openPage } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const names = ["542.png", "561.png", "590.png", "601.png", "635.png", "589.png", "620.png", "648.png"];
const width = Number(process.env.QUENZAR_WIDTH || 1280);
const chromium = await launch();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-shot-"));
try {
  const page = await openPage(chromium.browser);
  await page.setViewport({ width, height: 900 });
  if (process.argv[3] === "en") await page.click("#language");
  let file = process.env.QUENZAR_PICTURE;
  if (!file) {
    file = path.join(scratch, "ledger-page.png");
    fs.writeFileSync(file, await makeCrowdedPage(page, names.map((name) => fs.readFileSync(path.join(root, "recognition/model/data/images", name)))));
  }
  await (await page.$("#recognize-input")).uploadFile(file);
  await page.waitForFunction(() => ["page", "failed", "read"].includes(document.body.dataset.picture), { timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  await page.click("#page-amounts tbody tr:nth-child(2) td.value");
  await page.evaluate(() => document.querySelector("#page-frame").scrollTo(0, 0));
  await new Promise((resolve) => setTimeout(resolve, 300));
  const section = await page.$("#page-section");
  await section.screenshot({ path: process.argv[2] });
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
  await chromium.close();
}
