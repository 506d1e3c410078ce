// SPDX-License-Identifier: MIT
// Starts Debian's Chromium headless with a fresh profile, for the page tests and the benchmark.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

export const pageUrl = () => pathToFileURL(process.env.QUENZAR_PAGE).href;

export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quenzar-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.QUENZAR_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // Scroll bars as a user sees them, which take room and have arrows.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      `--user-data-dir=${profile}`,
      "--window-size=1000,1000",
    ],
    defaultViewport: { width: 1000, height: 1000 },
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, profile, close };
}

// Opens the page and waits until the core is loaded and the first results show.
export async function openPage(browser) {
  const page = await browser.newPage();
  await page.goto(pageUrl());
  await page.waitForSelector("body[data-ready=true]");
  return page;
}
