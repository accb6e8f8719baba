// The device configuration that each way through the page hands to the shell
// with setup_save, the offline fields it refuses, and a save that fails.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { closeAll, SetupPage, SHELL_CONTEXT, startBrowserPagesAndCloud, via } from './harness.mjs';

let browser, pages, cloud;
before(async () => {
  [browser, pages, cloud] = await startBrowserPagesAndCloud();
});
after(() => closeAll(browser, pages, cloud));

const kind = (title) => (ui) => ui.press(title);
const stations = (...titles) => async (ui) => {
  for (const title of titles) await ui.step().getByRole('button', { name: title, exact: true }).click();
};

const FIXED = {
  port: 7101, host: '0.0.0.0', security: 'ed25519', mdns: true, kiosk: true, tillIndex: 1, tillCount: 9,
};
const random = (prefix, suffix = '') => new RegExp(`^${prefix}[a-z0-9]{4}${suffix}$`);

// Compares key order and values; a RegExp stands for any text it matches.
function assertConfig(actual, expected, where = 'config') {
  if (expected instanceof RegExp) return assert.match(actual, expected, where);
  if (expected === null || typeof expected !== 'object' || Array.isArray(expected)) {
    return assert.deepEqual(actual, expected, where);
  }
  assert.deepEqual(Object.keys(actual), Object.keys(expected), `${where}: keys`);
  for (const key of Object.keys(expected)) assertConfig(actual[key], expected[key], `${where}.${key}`);
}

async function finish(ui) {
  await ui.press('Finish setup');
  await ui.waitForStep('s-saving');
  const calls = await ui.bridgeCalls();
  const saves = calls.filter((call) => call.command === 'setup_save');
  assert.deepEqual(calls.map((call) => call.command), ['setup_context', 'setup_save']);
  assert.deepEqual(Object.keys(saves[0].args), ['config']);
  return saves[0].args.config;
}

describe('the configuration handed to setup_save', { timeout: 120_000 }, () => {
  const ws = () => cloud.url.replace(/^http/, 'ws');
  const cases = [
    {
      name: 'code path: a till of a new store is "{store}-till1"',
      route: () => [via.code('GOOD-0001', cloud.url)],
      expect: () => ({
        device: 's004-till1', role: 'till', store: 's004', ...FIXED, staff: 'till',
        createStore: true, cloud: { url: ws(), claim: 'GOOD-0001' },
      }),
    },
    {
      name: 'code path: a till of a store set up before gets a random suffix',
      route: () => [via.code('GOOD-0002', cloud.url)],
      expect: () => ({
        device: random('s005-till1-'), role: 'till', store: 's005', ...FIXED, staff: 'till',
        createStore: true, cloud: { url: ws(), claim: 'GOOD-0002' },
      }),
    },
    {
      name: 'code path: a kitchen screen carries its chosen stations',
      route: () => [via.code('GOOD-0001', cloud.url), kind('Kitchen screen'), stations('Pass', 'Make', 'Bar', 'Bar')],
      expect: () => ({
        device: random('s004-kds-'), role: 'kds', store: 's004', ...FIXED, staff: 'kds',
        screenStations: ['dispatch', 'make'], createStore: true, cloud: { url: ws(), claim: 'GOOD-0001' },
      }),
    },
    {
      name: 'code path: a kitchen screen showing all stations has no station list',
      route: () => [via.code('GOOD-0001', cloud.url), kind('Kitchen screen'), stations('Oven', 'All stations')],
      expect: () => ({
        device: random('s004-kds-'), role: 'kds', store: 's004', ...FIXED, staff: 'kds',
        createStore: true, cloud: { url: ws(), claim: 'GOOD-0001' },
      }),
    },
    {
      name: 'code path: stations chosen before switching to a menu board are dropped',
      route: () => [via.code('GOOD-0001', cloud.url), kind('Kitchen screen'), stations('Fryer'), kind('Menu board')],
      expect: () => ({
        device: random('s004-board-'), role: 'board', store: 's004', ...FIXED, staff: 'board',
        createStore: true, cloud: { url: ws(), claim: 'GOOD-0001' },
      }),
    },
    {
      name: 'join path: the device name starts with the slug of the host; https gives wss',
      route: () => [via.join(' https://Cloud.Example.test/// ')],
      expect: () => ({
        device: random('front-counter-pc-till-'), role: 'till', store: 'pending', ...FIXED, staff: 'till',
        cloud: { url: 'wss://Cloud.Example.test' },
      }),
    },
    {
      name: 'join path: a host with nothing to keep gives "till"; http gives ws',
      bridge: { context: { ...SHELL_CONTEXT, host: '*** ***' } },
      route: () => [via.join('http://127.0.0.1:9/'), kind('Kitchen screen')],
      expect: () => ({
        device: random('till-kds-'), role: 'kds', store: 'pending', ...FIXED, staff: 'kds',
        cloud: { url: 'ws://127.0.0.1:9' },
      }),
    },
    {
      name: 'join path: without a context the host is "till" and the cloud the default',
      bridge: { context: null },
      route: () => [via.join()],
      expect: () => ({
        device: random('till-till-'), role: 'till', store: 'pending', ...FIXED, staff: 'till',
        cloud: { url: 'wss://cloud.tolvi.example' },
      }),
    },
    {
      name: 'offline with both fields empty: a local store and no claim',
      route: () => [via.offline()],
      expect: () => ({
        device: /^local-[a-z0-9]{8}-till1$/, role: 'till', store: /^local-[a-z0-9]{8}$/, ...FIXED, staff: 'till',
        createStore: true, cloud: { url: 'wss://cloud.tolvi.example' },
      }),
      also: (config) => assert.equal(config.device, `${config.store}-till1`),
    },
    {
      name: 'offline with a code but no store ID: the code is not used',
      route: () => [via.offline('', 'ab12cd34')],
      expect: () => ({
        device: /^local-[a-z0-9]{8}-till1$/, role: 'till', store: /^local-[a-z0-9]{8}$/, ...FIXED, staff: 'till',
        createStore: true, cloud: { url: 'wss://cloud.tolvi.example' },
      }),
    },
    {
      name: 'offline with store ID and code: trimmed lower-case store and the claim',
      bridge: { context: { ...SHELL_CONTEXT, default_cloud: 'https://eu.cloud.example' } },
      route: () => [via.offline('  S004 ', 'ab12 cd34')],
      expect: () => ({
        device: 's004-till1', role: 'till', store: 's004', ...FIXED, staff: 'till',
        createStore: true, cloud: { url: 'wss://eu.cloud.example', claim: 'AB12-CD34' },
      }),
    },
    {
      name: 'offline: a store ID holding an underscore is accepted',
      route: () => [via.offline('s_04-b', 'AB12-CD34')],
      expect: () => ({
        device: 's_04-b-till1', role: 'till', store: 's_04-b', ...FIXED, staff: 'till',
        createStore: true, cloud: { url: 'wss://cloud.tolvi.example', claim: 'AB12-CD34' },
      }),
    },
  ];

  for (const { name, bridge = {}, route, expect, also } of cases) {
    test(name, async () => {
      const ui = await SetupPage.open(browser, pages.pageUrl, { bridge });
      for (const action of route()) await action(ui);
      const config = await finish(ui);
      assertConfig(config, expect());
      also?.(config);
      await ui.close();
    });
  }
});

describe('offline fields that are refused', { timeout: 120_000 }, () => {
  const LETTERS = 'The store ID can only use letters, numbers and dashes.';
  const CODE = 'Type the 8-character linking code from HQ too, or leave both empty.';
  const cases = [
    { storeId: '-s004', code: 'AB12CD34', error: LETTERS },
    { storeId: 's 004', code: 'AB12CD34', error: LETTERS },
    { storeId: 'a'.repeat(42), code: 'AB12CD34', error: LETTERS },
    { storeId: 's004', code: 'AB12CD3', error: CODE },
    { storeId: 's004', code: '', error: CODE },
  ];
  for (const { storeId, code, error } of cases) {
    test(`store ID "${storeId}" with code "${code}"`, async () => {
      const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {} });
      await via.offline(storeId, code)(ui);
      await ui.press('Finish setup');
      assert.deepEqual(await ui.error(), { text: error, details: null });
      assert.deepEqual(await ui.visibleSteps(), ['s-type']);
      assert.deepEqual((await ui.bridgeCalls()).map((call) => call.command), ['setup_context']);
      await ui.close();
    });
  }

  test('a store ID of 41 characters is the longest accepted', async () => {
    const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {} });
    await via.offline('a'.repeat(41), 'AB12CD34')(ui);
    assert.equal((await finish(ui)).store, 'a'.repeat(41));
    await ui.close();
  });
});

describe('saving', { timeout: 120_000 }, () => {
  test('a save the shell refuses brings the device type step back with the error and its details', async () => {
    const reason = 'C:\\ProgramData\\tolvi: Access is denied. (os error 5)';
    const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: { saveError: reason } });
    await via.join()(ui);
    await ui.press('Finish setup');
    await ui.step().locator('.error').waitFor({ state: 'visible' });
    assert.deepEqual(await ui.visibleSteps(), ['s-type']);
    assert.equal(await ui.waitForFocus('Till'), 'Till');
    assert.deepEqual(await ui.error(), {
      text: "This device couldn't save its setup. Restart Tolvi Till and try again; if it happens again, contact support.",
      details: reason,
    });
    await ui.close();
  });

  test('a successful save stays on "Setting up this device…"', async () => {
    const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {} });
    await via.offline()(ui);
    await finish(ui);
    assert.deepEqual(await ui.visibleSteps(), ['s-saving']);
    assert.equal(await ui.step().getByRole('heading').textContent(), 'Setting up this device…');
    await ui.close();
  });
});
