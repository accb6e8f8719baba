// Moving through the steps: which step shows, where the focus lands, what
// Back does, how the device type step differs per path, and the preview mode
// outside the shell.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { closeAll, DEFAULT_CLOUD, SetupPage, startBrowserPagesAndCloud, via } from './harness.mjs';

let browser, pages, cloud;
before(async () => {
  [browser, pages, cloud] = await startBrowserPagesAndCloud();
});
after(() => closeAll(browser, pages, cloud));

const FIRST_TEXT = 'You can change this later by resetting the device.';
const HINTS = {
  code: "This is the first device of the store; it keeps the store's keys. A till is the usual choice.",
  join: 'Next, Tolvi Till asks for the join code shown on an existing till (Add a device).',
  offline: 'This device starts the store on its own. Add more devices later with Join a till on this network.',
};

// What the device type step shows: hint, pressed and usable types, whether
// the station chips and the offline fields are there, and the pressed chips.
async function typeStep(ui) {
  return ui.page.evaluate(() => {
    const visible = (element) => element.offsetParent !== null;
    const types = [...document.querySelectorAll('#s-type .types button')];
    const stations = document.querySelector('#s-type .chips');
    return {
      hint: document.getElementById('type-hint').parentElement.textContent.replace(/\s+/g, ' ').trim(),
      pressed: types.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.dataset.role),
      enabled: types.filter((b) => !b.disabled).map((b) => b.dataset.role),
      stations: visible(stations)
        ? [...stations.children].filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent)
        : null,
      offlineFields: visible(document.querySelector('#s-type details')),
    };
  });
}

const press = (title) => (ui) => ui.press(title);
const typeCode = (code) => (ui) => ui.typeCode(code);
const setCloud = () => (ui) => ui.setCloudAddress(cloud.url);

// Each walk is a list of stops: the actions taken, then the step that must be
// the only one visible, the element that must get the focus, and, on the
// device type step, what it shows.
const walks = {
  'the code path forth and back': [
    { step: 's-welcome', focus: 'choose-code' },
    { act: [press('Link to a store with a code')], step: 's-code', focus: 'code' },
    { act: [press('Back')], step: 's-welcome', focus: 'choose-code' },
    { act: [press('Link to a store with a code'), setCloud(), typeCode('GOOD0001'), press('Continue')], step: 's-confirm', focus: 'confirm-back' },
    { act: [press('Back')], step: 's-code', focus: 'code' },
    { act: [press('Continue')], step: 's-confirm', focus: 'confirm-back' },
    {
      act: [press('Yes, link it')], step: 's-type', focus: 'Till',
      shows: { hint: `${FIRST_TEXT} ${HINTS.code}`, pressed: ['till'], enabled: ['till', 'kds', 'board'], stations: null, offlineFields: false },
    },
    { act: [press('Back')], step: 's-confirm', focus: 'confirm-back' },
  ],
  'the join path and the station chips': [
    {
      act: [press('Join a till on this network')], step: 's-type', focus: 'Till',
      shows: { hint: `${FIRST_TEXT} ${HINTS.join}`, pressed: ['till'], enabled: ['till', 'kds', 'board'], stations: null, offlineFields: false },
    },
    {
      act: [press('Kitchen screen')], step: 's-type',
      shows: { hint: `${FIRST_TEXT} ${HINTS.join}`, pressed: ['kds'], enabled: ['till', 'kds', 'board'], stations: ['All stations'], offlineFields: false },
    },
    {
      act: [press('Make'), press('Pass')], step: 's-type',
      shows: { hint: `${FIRST_TEXT} ${HINTS.join}`, pressed: ['kds'], enabled: ['till', 'kds', 'board'], stations: ['Make', 'Pass'], offlineFields: false },
    },
    {
      act: [press('Make'), press('Pass')], step: 's-type',
      shows: { hint: `${FIRST_TEXT} ${HINTS.join}`, pressed: ['kds'], enabled: ['till', 'kds', 'board'], stations: ['All stations'], offlineFields: false },
    },
    { act: [press('Back')], step: 's-welcome', focus: 'choose-code' },
  ],
  'the offline path allows only a till': [
    { act: [press('Join a till on this network'), press('Menu board'), press('Back')], step: 's-welcome' },
    {
      act: [press('No internet? Set up offline')], step: 's-type', focus: 'Till',
      shows: { hint: `${FIRST_TEXT} ${HINTS.offline}`, pressed: ['till'], enabled: ['till'], stations: null, offlineFields: true },
    },
    { act: [press('Back')], step: 's-welcome', focus: 'choose-code' },
    {
      act: [press('Join a till on this network')], step: 's-type', focus: 'Till',
      shows: { hint: `${FIRST_TEXT} ${HINTS.join}`, pressed: ['till'], enabled: ['till', 'kds', 'board'], stations: null, offlineFields: false },
    },
  ],
};

describe('steps, focus and Back', { timeout: 120_000 }, () => {
  for (const [name, stops] of Object.entries(walks)) {
    test(name, async () => {
      const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {} });
      for (const [index, { act = [], step, focus, shows }] of stops.entries()) {
        const where = `stop ${index + 1} (${step})`;
        for (const action of act) await action(ui);
        await ui.waitForStep(step);
        assert.deepEqual(await ui.visibleSteps(), [step], where);
        if (focus) assert.equal(await ui.waitForFocus(focus), focus, where);
        if (shows) assert.deepEqual(await typeStep(ui), shows, where);
      }
      await ui.close();
    });
  }

  test('the address field shows the cloud address that the shell hands over', async () => {
    const ui = await SetupPage.open(browser, pages.pageUrl, {
      bridge: { context: { default_cloud: 'https://eu.cloud.example', host: 'till-7' } },
    });
    await ui.press('Link to a store with a code');
    await ui.step().locator('summary', { hasText: 'Advanced' }).click();
    await ui.page.waitForFunction(() => document.getElementById('cloud').value === 'https://eu.cloud.example');
    await ui.close();
  });
});

describe('preview outside the shell', { timeout: 120_000 }, () => {
  test('answers the context itself and writes other commands to the console', async () => {
    const ui = await SetupPage.open(browser, pages.pageUrl);
    assert.equal(await ui.page.locator('#cloud').inputValue(), DEFAULT_CLOUD);
    await via.join()(ui);
    await ui.press('Finish setup');
    await ui.waitForStep('s-saving');
    const lines = await ui.console();
    assert.equal(lines.length, 1);
    const [label, command, args] = lines[0];
    assert.deepEqual([label, command, Object.keys(args)], ['[setup preview]', 'setup_save', ['config']]);
    assert.match(args.config.device, /^preview-till-[a-z0-9]{4}$/);
    assert.deepEqual(args.config.cloud, { url: 'wss://cloud.tolvi.example' });
    // The page is self-contained: the document is all it loads.
    assert.deepEqual(ui.requestUrls, [pages.pageUrl]);
    await ui.close();
  });

  test('looks a code up at the cloud and shows the store', async () => {
    const ui = await SetupPage.open(browser, pages.pageUrl);
    await via.code('GOOD-0001', cloud.url)(ui);
    await ui.press('Back');
    await ui.waitForStep('s-confirm');
    assert.equal(await ui.page.locator('#store-name').textContent(), 'Harbour Café');
    assert.deepEqual(await ui.console(), []);
    await ui.close();
  });
});
