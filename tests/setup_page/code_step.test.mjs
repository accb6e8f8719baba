// The linking code step: what typing does to the code, and how each answer of
// the cloud's code lookup shows on the page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { closeAll, LOOKUPS, SetupPage, startBrowserPagesAndCloud } from './harness.mjs';

let browser, pages, cloud;
before(async () => {
  [browser, pages, cloud] = await startBrowserPagesAndCloud();
});
after(() => closeAll(browser, pages, cloud));

async function openCodeStep() {
  const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {} });
  await ui.press('Link to a store with a code');
  await ui.waitForStep('s-code');
  await ui.setCloudAddress(cloud.url);
  return ui;
}

describe('typing the linking code', { timeout: 120_000 }, () => {
  const cases = [
    { typed: 'ab12 cd34', shown: 'AB12-CD34', canContinue: true },
    { typed: 'ab12cd3', shown: 'AB12-CD3', canContinue: false },
    { typed: 'AB12-', shown: 'AB12', canContinue: false },
    { typed: 'x.y/z_1-2!3+4', shown: 'XYZ1-234', canContinue: false },
    { typed: 'abcd-efgh', shown: 'ABCD-EFGH', canContinue: true },
  ];
  for (const { typed, shown, canContinue } of cases) {
    test(`"${typed}" shows as "${shown}" and ${canContinue ? 'enables' : 'does not enable'} Continue`, async () => {
      const ui = await openCodeStep();
      await ui.typeCode(typed);
      assert.equal(await ui.page.locator('#code').inputValue(), shown);
      assert.equal(await ui.button('Continue').isEnabled(), canContinue);
      await ui.close();
    });
  }
});

describe('looking up the code', { timeout: 120_000 }, () => {
  const lookup = (base) => `${base}/setup/claim-lookup`;
  const cases = [
    {
      code: 'GOOD-0001',
      confirm: { name: 'Harbour Café', line: 'Tolvi Coffee · store s004', warning: false },
    },
    {
      code: 'GOOD-0002',
      confirm: { name: 's005', line: 'Store s005', warning: true },
    },
    {
      code: 'MISS-0404',
      error: { text: 'That code is wrong, already used or expired. Create a new one in HQ (your store → Connect a till) and type it here.', details: null },
    },
    {
      code: 'BUSY-0429',
      error: { text: 'Too many wrong codes from this network. Wait 15 minutes, then try again.', details: null },
    },
    {
      code: 'FAIL-0500',
      error: {
        text: "Tolvi couldn't check the code right now. Try again in a minute.",
        details: (base) => `${lookup(base)}\nHTTP 500 {"error":"<b>database down</b>"}`,
      },
    },
    {
      code: 'TEXT-0502',
      error: {
        text: "Tolvi couldn't check the code right now. Try again in a minute.",
        details: (base) => `${lookup(base)}\nHTTP 502 {}`,
      },
    },
    {
      code: 'DROP-0000',
      error: {
        text: "Can't reach Tolvi. Check this device's internet connection, then try again. No internet here? Go back and choose Set up offline.",
        details: (base) => new RegExp(`^${lookup(base).replace(/[.:/]/g, '\\$&')}\\n\\S`),
      },
    },
  ];

  for (const { code, confirm, error } of cases) {
    test(`${code} (${LOOKUPS[code].hangUp ? 'no answer' : `HTTP ${LOOKUPS[code].status}`})`, async () => {
      const ui = await openCodeStep();
      await ui.typeCode(code);
      await ui.button('Continue').click();

      if (confirm) {
        await ui.waitForStep('s-confirm');
        assert.equal(await ui.page.locator('#store-name').textContent(), confirm.name);
        assert.equal(await ui.step().getByText(confirm.line, { exact: true }).count(), 1);
        assert.equal(await ui.step().getByText('This store already has a linked till.').isVisible(), confirm.warning);
      } else {
        await ui.step().locator('.error').waitFor({ state: 'visible' });
        assert.deepEqual(await ui.visibleSteps(), ['s-code']);
        const shown = await ui.error();
        assert.equal(shown.text, error.text);
        const details = typeof error.details === 'function' ? error.details(cloud.url) : error.details;
        if (details instanceof RegExp) assert.match(shown.details, details);
        else assert.equal(shown.details, details);
        // Markup in an answer is shown as text, never built into the page.
        assert.equal(await ui.step().locator('.error b').count(), 0);
        assert.equal(await ui.button('Continue').textContent(), 'Continue');
        assert.equal(await ui.button('Continue').isEnabled(), true);
        // Changing the code clears the error.
        await ui.page.locator('#code').click();
        await ui.page.keyboard.press('End');
        await ui.page.keyboard.press('Backspace');
        assert.equal(await ui.error(), null);
      }
      await ui.close();
    });
  }

  test('Enter sends the completed code as JSON to the lookup address without trailing slashes', async () => {
    const ui = await openCodeStep();
    await ui.setCloudAddress(`  ${cloud.url}///  `);
    const before = cloud.requests.length;
    await ui.typeCode('good 000');
    await ui.page.locator('#code').press('Enter'); // incomplete: nothing is sent
    await ui.page.locator('#code').press('1');
    await ui.page.locator('#code').press('Enter');
    await ui.waitForStep('s-confirm');
    assert.deepEqual(cloud.requests.slice(before), [{
      method: 'POST',
      path: '/setup/claim-lookup',
      contentType: 'application/json',
      body: '{"code":"GOOD-0001"}',
    }]);
    await ui.close();
  });

  test('shows "Checking…" on a disabled button while the lookup is under way', async () => {
    const ui = await openCodeStep();
    await ui.typeCode('HOLD0200');
    await ui.button('Continue').click();
    const checking = ui.step().getByRole('button', { name: 'Checking…' });
    await checking.waitFor();
    assert.equal(await checking.isDisabled(), true);
    cloud.release();
    await ui.waitForStep('s-confirm');
    await ui.press('Back');
    await ui.waitForStep('s-code');
    assert.equal(await ui.button('Continue').isEnabled(), true);
    await ui.close();
  });
});
