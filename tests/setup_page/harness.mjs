// Test harness for the set-up page: a static server for the page, a double of
// the cloud's code lookup, headless Chromium, and a person-like driver.
import { readFile, mkdtemp } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PAGE_FILE = path.resolve(here, '../../pages/setup.html');
export const DEFAULT_CLOUD = 'https://cloud.tolvi.example';
export const STEPS = ['s-welcome', 's-code', 's-confirm', 's-type', 's-saving'];

// Starts an HTTP server on a free loopback port. close() also ends open
// connections, so a test never waits on a kept-alive socket.
async function listen(handler) {
  const sockets = new Set();
  const server = http.createServer(handler);
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Serves only the page itself, from the source tree, on its own origin.
export async function startPageServer() {
  const html = await readFile(PAGE_FILE);
  const server = await listen((request, response) => {
    if (request.method === 'GET' && request.url === '/setup.html') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(html);
    } else {
      response.writeHead(404).end();
    }
  });
  return { ...server, pageUrl: `${server.url}/setup.html` };
}

// The cloud's code lookup. Each code has a fixed answer: a status with a JSON
// body (or raw text), a hang-up without any answer, or an answer held back
// until release() so a test can see the page while it waits.
export const LOOKUPS = {
  'GOOD-0001': { status: 200, body: { store: 's004', name: 'Harbour Café', brand: 'Tolvi Coffee', replaces_identity: false } },
  'GOOD-0002': { status: 200, body: { store: 's005', replaces_identity: true } },
  'MISS-0404': { status: 404, body: { error: 'unknown code' } },
  'BUSY-0429': { status: 429, body: { error: 'slow down' } },
  'FAIL-0500': { status: 500, body: { error: '<b>database down</b>' } },
  'TEXT-0502': { status: 502, text: 'Bad gateway' },
  'DROP-0000': { hangUp: true },
  'HOLD-0200': { held: true, status: 200, body: { store: 's006', name: 'Held Store', replaces_identity: false } },
};

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST',
  'access-control-allow-headers': 'content-type',
};

export async function startCloudDouble() {
  const requests = [];
  const held = [];
  const server = await listen(async (request, response) => {
    if (request.method === 'OPTIONS') {
      response.writeHead(204, CORS).end();
      return;
    }
    let raw = '';
    for await (const chunk of request) raw += chunk;
    requests.push({
      method: request.method,
      path: request.url,
      contentType: request.headers['content-type'],
      body: raw,
    });
    let code = '';
    try { code = JSON.parse(raw).code; } catch { /* answered as unknown below */ }
    const answer = LOOKUPS[code] ?? { status: 404, body: { error: 'unknown code' } };
    const send = () => {
      response.writeHead(answer.status, { ...CORS, 'content-type': 'application/json' });
      response.end(answer.text ?? JSON.stringify(answer.body));
    };
    if (answer.hangUp) request.socket.destroy();
    else if (answer.held) held.push(send);
    else send();
  });
  return {
    ...server,
    requests,
    release: () => held.splice(0).forEach((send) => send()),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// What the tests of one file share: the browser, the page server and the
// cloud double.
export function startBrowserPagesAndCloud() {
  return Promise.all([launchBrowser(), startPageServer(), startCloudDouble()]);
}

// Closes what a file's tests started; any of them may be missing when
// starting failed.
export async function closeAll(...opened) {
  for (const thing of opened) await thing?.close();
}

export function screenshotDir() {
  return mkdtemp(path.join(os.tmpdir(), 'tolvi-setup-page-'));
}

// A stand-in for the shell's command bridge, put into the page before its
// own script runs. It records every call and answers setup_context with
// `context` (rejects when null) and setup_save with null or `saveError`.
function installBridge({ context, saveError }) {
  const calls = [];
  window.__bridgeCalls = calls;
  window.__TOLVI__ = {
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      if (command === 'setup_context') {
        return context === null ? Promise.reject('context unavailable') : Promise.resolve(context);
      }
      if (command === 'setup_save') {
        return saveError ? Promise.reject(saveError) : Promise.resolve(null);
      }
      return Promise.reject(`command ${command} not allowed`);
    },
  };
}

export const SHELL_CONTEXT = {
  config_path: 'C:\\ProgramData\\tolvi\\config.json',
  default_cloud: DEFAULT_CLOUD,
  host: 'Front Counter PC',
  platform: 'windows',
  version: '1.0.0',
};

function buttonName(text) {
  const escaped = text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`^${escaped}(\\s|$)`);
}

// Drives the page as a person would: it clicks buttons by their visible
// titles inside the step on screen and types into fields.
export class SetupPage {
  static async open(browser, pageUrl, { bridge, colorScheme = 'light', viewport = { width: 1000, height: 820 } } = {}) {
    const context = await browser.newContext({ colorScheme, viewport });
    if (bridge) await context.addInitScript(installBridge, { saveError: null, context: SHELL_CONTEXT, ...bridge });
    const page = await context.newPage();
    const ui = new SetupPage(context, page);
    await page.goto(pageUrl);
    await ui.waitForStep('s-welcome');
    return ui;
  }

  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.consoleLines = [];
    this.requestUrls = [];
    page.on('console', (message) => {
      this.consoleLines.push(Promise.all(message.args().map((arg) => arg.jsonValue())));
    });
    page.on('request', (request) => this.requestUrls.push(request.url()));
  }

  close() { return this.context.close(); }

  step() { return this.page.locator('section:visible'); }

  async visibleSteps() {
    return this.page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).hidden), STEPS);
  }

  async waitForStep(id) {
    await this.page.locator(`#${id}`).waitFor({ state: 'visible' });
  }

  button(text) { return this.step().getByRole('button', { name: buttonName(text) }); }

  press(text) { return this.button(text).click(); }

  // The focused element: its id, or the title of a button without one.
  focused() {
    return this.page.evaluate(() => {
      const element = document.activeElement;
      return element.id || (element.querySelector('strong') ?? element).textContent.trim();
    });
  }

  // Waits (a few seconds at most) for focus to reach `expected`, and answers
  // what has the focus then.
  async waitForFocus(expected) {
    const deadline = Date.now() + 5000;
    let actual = await this.focused();
    while (actual !== expected && Date.now() < deadline) {
      await this.page.waitForTimeout(20);
      actual = await this.focused();
    }
    return actual;
  }

  async typeCode(text) {
    const field = this.page.locator('#code');
    await field.fill('');
    await field.pressSequentially(text);
  }

  async setCloudAddress(address) {
    const fold = this.step().locator('details', { has: this.page.locator('summary', { hasText: 'Advanced' }) });
    if (!(await fold.evaluate((details) => details.open))) await fold.locator('summary').click();
    await this.page.locator('#cloud').fill(address);
  }

  // The error box on screen: its text, and the details after unfolding them
  // (null when the box has no details section).
  async error() {
    const box = this.step().locator('.error');
    if (!(await box.isVisible())) return null;
    const text = await box.locator('p').textContent();
    const details = box.locator('details');
    if (!(await details.isVisible())) return { text, details: null };
    await details.locator('summary', { hasText: 'Details' }).click();
    return { text, details: await details.locator('pre').textContent() };
  }

  bridgeCalls() { return this.page.evaluate(() => window.__bridgeCalls); }

  async console() { return Promise.all(this.consoleLines); }
}

// Path helpers: each brings the page from the welcome step to the device type
// step on one path.
export const via = {
  code: (code, cloud) => async (ui) => {
    await ui.press('Link to a store with a code');
    await ui.waitForStep('s-code');
    if (cloud) await ui.setCloudAddress(cloud);
    await ui.typeCode(code);
    await ui.press('Continue');
    await ui.waitForStep('s-confirm');
    await ui.press('Yes, link it');
    await ui.waitForStep('s-type');
  },
  join: (cloud) => async (ui) => {
    if (cloud) {
      await ui.press('Link to a store with a code');
      await ui.waitForStep('s-code');
      await ui.setCloudAddress(cloud);
      await ui.press('Back');
    }
    await ui.press('Join a till on this network');
    await ui.waitForStep('s-type');
  },
  offline: (storeId = '', code = '') => async (ui) => {
    await ui.press('No internet? Set up offline');
    await ui.waitForStep('s-type');
    if (storeId || code) {
      await ui.step().locator('summary', { hasText: 'Have a store ID' }).click();
      await ui.page.getByPlaceholder('Store ID, e.g. s004').pressSequentially(storeId);
      await ui.page.getByPlaceholder('Linking code').pressSequentially(code);
    }
  },
};
