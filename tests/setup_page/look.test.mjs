// The page's look: the light and dark colour sets, the narrow layout, and a
// screenshot of each colour set for a person to look at.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { closeAll, launchBrowser, screenshotDir, SetupPage, startPageServer, via } from './harness.mjs';

let browser, pages, shots;
before(async () => {
  [browser, pages, shots] = await Promise.all([launchBrowser(), startPageServer(), screenshotDir()]);
});
after(() => closeAll(browser, pages));

// The device type step with a kitchen screen chosen shows most of the parts:
// pressed type, chips pressed and not, primary and plain buttons.
async function openKitchenScreen(options) {
  const ui = await SetupPage.open(browser, pages.pageUrl, { bridge: {}, ...options });
  await via.join()(ui);
  await ui.press('Kitchen screen');
  await ui.press('Make');
  return ui;
}

function colours(ui) {
  return ui.page.evaluate(() => {
    const style = (selector) => getComputedStyle(document.querySelector(selector));
    return {
      background: style('body').backgroundColor,
      card: style('.card').backgroundColor,
      text: style('body').color,
      quiet: style('#type-hint').color,
      accent: style('#type-finish').backgroundColor,
      onAccent: style('#type-finish').color,
      pressedType: style('.type[aria-pressed="true"]').borderTopColor,
      pressedChip: style('.chip[aria-pressed="true"]').backgroundColor,
    };
  });
}

describe('look', { timeout: 120_000 }, () => {
  const schemes = {
    light: {
      background: 'rgb(246, 245, 242)', card: 'rgb(255, 255, 255)', text: 'rgb(27, 26, 23)',
      quiet: 'rgb(107, 103, 96)', accent: 'rgb(22, 113, 74)', onAccent: 'rgb(255, 255, 255)',
      pressedType: 'rgb(22, 113, 74)', pressedChip: 'rgb(22, 113, 74)',
    },
    dark: {
      background: 'rgb(21, 20, 19)', card: 'rgb(31, 30, 28)', text: 'rgb(242, 240, 236)',
      quiet: 'rgb(163, 158, 150)', accent: 'rgb(63, 174, 122)', onAccent: 'rgb(13, 31, 22)',
      pressedType: 'rgb(63, 174, 122)', pressedChip: 'rgb(63, 174, 122)',
    },
  };
  for (const [colorScheme, expected] of Object.entries(schemes)) {
    test(`${colorScheme} colours`, async (t) => {
      const ui = await openKitchenScreen({ colorScheme });
      assert.deepEqual(await colours(ui), expected);
      const file = path.join(shots, `setup-${colorScheme}.png`);
      await ui.page.screenshot({ path: file, fullPage: true });
      t.diagnostic(`screenshot: ${file}`);
      await ui.close();
    });
  }

  const widths = [
    { width: 1000, padding: '32px', typeColumns: 3 },
    { width: 519, padding: '22px', typeColumns: 1 },
  ];
  for (const { width, padding, typeColumns } of widths) {
    test(`${width} px wide: ${padding} card padding, type buttons in ${typeColumns} column(s)`, async () => {
      const ui = await openKitchenScreen({ viewport: { width, height: 900 } });
      const layout = await ui.page.evaluate(() => ({
        padding: getComputedStyle(document.querySelector('.card')).paddingTop,
        lefts: [...document.querySelectorAll('.type')].map((b) => Math.round(b.getBoundingClientRect().left)),
        cardWidth: document.querySelector('.card').getBoundingClientRect().width,
      }));
      assert.equal(layout.padding, padding);
      assert.equal(new Set(layout.lefts).size, typeColumns);
      assert.ok(layout.cardWidth <= 620, `card ${layout.cardWidth} px wide`);
      await ui.close();
    });
  }
});
