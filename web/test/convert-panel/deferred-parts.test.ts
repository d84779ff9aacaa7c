import { beforeEach, describe, expect, it, vi } from 'vitest';

// The convert panel's first frame carries only what it draws: the preview, the dialogs and the
// WeChat copy are chunks of their own, loaded after it paints. Each mock counts the times its
// module is evaluated; a static import anywhere under the panel would evaluate it at once.
const loads = vi.hoisted(() => ({ preview: 0, warmUp: 0, login: 0, settings: 0, account: 0, templateEditor: 0, wechat: 0 }));
vi.mock('../../ui/preview/preview-chunk', () => {
  loads.preview += 1;
  return { MarkdownPreview: () => null, warmUpPreview: () => void (loads.warmUp += 1) };
});
vi.mock('../../pages/overlays/login/LoginPanel', () => {
  loads.login += 1;
  return { loginOverlay: { component: () => null } };
});
vi.mock('../../pages/overlays/settings/SettingsPanel', () => {
  loads.settings += 1;
  return { settingsOverlay: { component: () => null } };
});
vi.mock('../../pages/overlays/account/AccountPanel', () => {
  loads.account += 1;
  return { accountOverlay: { component: () => null } };
});
vi.mock('../../pages/overlays/templateEditor/TemplateEditorPanel', () => {
  loads.templateEditor += 1;
  return { templateEditorOverlay: { component: () => null } };
});
vi.mock('../../ui/wechat/copy-rich-text', () => {
  loads.wechat += 1;
  return { copyPreviewForWeChat: async () => undefined };
});

const NONE = { preview: 0, warmUp: 0, login: 0, settings: 0, account: 0, templateEditor: 0, wechat: 0 };

describe('parts loaded after the first paint', () => {
  beforeEach(() => {
    vi.resetModules();
    Object.assign(loads, NONE);
  });

  it.each([
    ['the convert panel screen', () => import('../../index/ConvertPanelPage')],
    ['the float notification screen', () => import('../../pages/float-notify/FloatNotify')],
  ])('%s loads none of them with its own code', async (_name, load) => {
    await load();
    expect(loads).toEqual(NONE);
  });

  it('the panel loads each of them once after painting, and warms the preview up', async () => {
    const { AFTER_FIRST_PAINT } = await import('../../index/ConvertPanelPage');
    const { loadAfterPaint } = await import('../../ui/deferred');
    await loadAfterPaint(AFTER_FIRST_PAINT, async () => undefined);
    expect(loads).toEqual({ preview: 1, warmUp: 1, login: 1, settings: 1, account: 1, templateEditor: 1, wechat: 1 });
  });
});
