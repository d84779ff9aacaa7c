import { beforeEach, describe, expect, it } from 'vitest';
import {
  DEFAULT_TEMPLATE,
  TemplateList,
  announceTemplatesUpdated,
  deleteTemplateFromPanel,
  templateIdOf,
  templateSelectionLabel,
  type TemplateListValue,
} from '../service/templates';
import { FakeHost, flush, jsonAnswer, type FakeAnswer } from './support/fakeHost';
import { openPage } from './support/page';

const LISTS = {
  userTemplates: [{ id: 1, title: '周报', extra: true }, { id: 2, title: '论文' }],
  officialTemplates: [{ id: 'o1', name: '公文' }],
};

describe('TemplateList', () => {
  let fake: FakeHost;
  let target: EventTarget;
  beforeEach(() => {
    fake = new FakeHost();
    target = new EventTarget();
  });

  function start(answer: () => FakeAnswer) {
    fake.serve((request) =>
      request.path === '/v11/get-word-templates'
        ? answer()
        : request.path === '/v11/get-user-info'
          ? jsonAnswer({ success: true, data: { id: 1 } })
          : jsonAnswer({ success: request.json()?.template_id === 2 }),
    );
    const page = openPage(fake);
    page.auth.state.set({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
    const list = new TemplateList(page.client, page.auth);
    list.start(target);
    return { ...page, list };
  }

  const signIn = async (auth: ReturnType<typeof openPage>['auth'], token: string) => {
    auth.state.set({ token, isLoggedIn: true, isChecking: false, userInfo: null });
    await flush();
  };

  it('loads on every new sign-in and on the page notification, never while signed out', async () => {
    const { auth, list } = start(() => jsonAnswer({ success: true, data: LISTS }));
    announceTemplatesUpdated(target);
    await flush();
    expect(fake.requests).toHaveLength(0);

    await signIn(auth, 'alice');
    expect(list.state.get()).toEqual({ ...LISTS, loading: false, error: null });
    auth.state.set({ ...auth.state.get(), userInfo: { id: 1 } }); // same token: no reload
    await flush();
    announceTemplatesUpdated(target);
    await flush();
    await signIn(auth, 'bob');
    expect(fake.requestsTo('/v11/get-word-templates').map((r) => r.header('authorization'))).toEqual([
      'Bearer alice',
      'Bearer alice',
      'Bearer bob',
    ]);
  });

  it.each([
    ['success without data empties both lists', () => jsonAnswer({ success: true }), { userTemplates: [], officialTemplates: [], error: null }],
    ['refusal keeps the lists with the message', () => jsonAnswer({ success: false, message: '无权限' }), { ...LISTS, error: '无权限' }],
    ['refusal without message', () => jsonAnswer({ success: false }, 500), { ...LISTS, error: '加载模板失败' }],
    ['body not JSON', () => ({ body: 'x' }), { ...LISTS, error: '加载模板失败，请重试' }],
    ['no answer', () => { throw new Error('offline'); }, { ...LISTS, error: '加载模板失败，请重试' }],
  ])('%s', async (_name, second, expected) => {
    let answer: () => FakeAnswer = () => jsonAnswer({ success: true, data: LISTS });
    const { auth, list } = start(() => answer());
    await signIn(auth, 'alice');
    answer = second;
    await list.fetchTemplates();
    expect(list.state.get()).toEqual({ ...expected, loading: false });
  });

  describe('an answer loaded for an earlier sign-in', () => {
    const BOB = { userTemplates: [{ id: 7, title: 'Bob 的模板' }], officialTemplates: [{ id: 'o1', name: '公文' }] };

    /** Template loads wait until the test answers them, each by the account it was made for. */
    function gated() {
      const gates = new Map<string, (answer: FakeAnswer) => void>();
      const page = start(() => jsonAnswer({}));
      fake.serve((request) =>
        request.path === '/v11/get-word-templates'
          ? new Promise<FakeAnswer>((resolve) => gates.set(request.header('authorization')!, resolve))
          : jsonAnswer({ success: true, data: { id: 1 } }),
      );
      return { ...page, answer: (token: string, answer: FakeAnswer) => gates.get(`Bearer ${token}`)!(answer) };
    }

    it.each([
      ['its lists', jsonAnswer({ success: true, data: LISTS })],
      ['its refusal', jsonAnswer({ success: false, message: '无权限' })],
      ['a body that is not JSON', { status: 500, body: 'x' }],
    ])('does not land after the newer one: %s', async (_name, staleAnswer) => {
      const { auth, list, answer } = gated();
      await signIn(auth, 'alice');
      await signIn(auth, 'bob');
      answer('bob', jsonAnswer({ success: true, data: BOB }));
      await flush();
      answer('alice', staleAnswer);
      await flush();
      expect(list.state.get()).toEqual({ ...BOB, loading: false, error: null });
    });

    it('keeps loading while the current account is still loading, and stops once it lands', async () => {
      const { auth, list, answer } = gated();
      await signIn(auth, 'alice');
      await signIn(auth, 'bob');
      answer('alice', jsonAnswer({ success: true, data: LISTS }));
      await flush();
      expect(list.state.get()).toMatchObject({ userTemplates: [], loading: true });
      answer('bob', jsonAnswer({ success: true, data: BOB }));
      await flush();
      expect(list.state.get()).toEqual({ ...BOB, loading: false, error: null });
    });

    it('after a sign-out changes no list and stops loading', async () => {
      const { auth, list, answer } = gated();
      await signIn(auth, 'alice');
      auth.state.set({ token: '', isLoggedIn: false, isChecking: false, userInfo: null });
      answer('alice', jsonAnswer({ success: true, data: LISTS }));
      await flush();
      expect(list.state.get()).toEqual({ userTemplates: [], officialTemplates: [], loading: false, error: null });
    });
  });

  it('deletes a user template and falls back to the default selection when it was selected', async () => {
    const { auth, list } = start(() => jsonAnswer({ success: true, data: LISTS }));
    await signIn(auth, 'alice');
    const selected = { type: 'user' as const, id: 2 };
    const { deleted, selection } = await deleteTemplateFromPanel(list, 2, selected, target);
    expect(deleted).toBe(true);
    expect(selection).toEqual(DEFAULT_TEMPLATE);
    expect(fake.requestsTo('/v11/delete-word-template')[0].json()).toEqual({ template_id: 2 });
    await flush();
    expect(fake.requestsTo('/v11/get-word-templates')).toHaveLength(2); // loaded again
    expect(await list.deleteTemplate(1)).toBe(false); // the service refuses id 1
    expect(list.state.get().userTemplates.map((t) => t.id)).toEqual([1, 2]);
  });

  it('answers false at once while signed out', async () => {
    const { list } = start(() => jsonAnswer({}));
    expect(await list.deleteTemplate(1)).toBe(false);
    expect(fake.requests).toHaveLength(0);
  });
});

describe('template selection', () => {
  const list: TemplateListValue = { ...LISTS, loading: false, error: null };
  it.each([
    [DEFAULT_TEMPLATE, '默认模板', null],
    [{ type: 'user', id: 1 }, '周报', 1],
    [{ type: 'user', id: 9 }, '用户模板', 9],
    [{ type: 'official', id: 'o1' }, '公文', 'o1'],
    [{ type: 'official', id: 0 }, '官方模板', 0],
  ] as const)('%j shows %s and sends %s', (selection, label, id) => {
    expect(templateSelectionLabel(selection, list)).toBe(label);
    expect(templateIdOf(selection)).toBe(id);
  });
});
