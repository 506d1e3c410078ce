// SPDX-License-Identifier: MIT
// Saves a picture of the page, as opened from disk, to the file given (docs/web.png).
import { launch, openPage } from "./browser.mjs";

const chromium = await launch();
try {
  const page = await openPage(chromium.browser);
  await page.setViewport({ width: 1000, height: 1230 });
  await page.evaluate(async () => {
    const to = document.querySelector("#range-to");
    to.value = "100000";
    to.dispatchEvent(new InputEvent("input"));
    const jump = document.querySelector("#range-jump");
    jump.value = "1230";
    document.querySelector("#range-jump-go").click();
    await document.fonts.ready;
  });
  await page.screenshot({ path: process.argv[2] });
} finally {
  await chromium.close();
}
