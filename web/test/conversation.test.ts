import { describe, expect, it } from 'vitest';
import { assembleConversation, availableModes, normalizeSegments, type Segment } from '../service/conversation';

const u = (content: string): Segment => ({ type: 'user', content });
const a = (content: string): Segment => ({ type: 'assistant', content });
const c = (content: string): Segment => ({ type: 'cot', content });

describe('normalizeSegments', () => {
  it('drops non-objects and non-text contents, reads unknown or missing types as answers, keeps order', () => {
    expect(
      normalizeSegments([u('q'), null, 'x', { type: 'cot', content: 3 }, { content: 'm' }, { type: 'system', content: 's' }, c('t')]),
    ).toEqual([u('q'), a('m'), a('s'), c('t')]);
    expect(normalizeSegments({ not: 'a list' })).toEqual([]);
  });
});

describe('availableModes', () => {
  it.each([
    [[a('x')], ['assistantOnly']],
    [[u('q'), a('x')], ['assistantOnly', 'fullConversation']],
    [[c('t'), a('x')], ['assistantOnly', 'withCot']],
    [[u('q'), c('t'), a('x')], ['assistantOnly', 'fullConversation', 'withCot']],
  ])('%j → %j', (segments, modes) => {
    expect(availableModes(segments)).toEqual(modes);
  });
});

describe('assembleConversation', () => {
  const talk = [u('Q1'), c('T1'), a('A1'), u('Q2'), a('A2')];

  it.each([
    ['assistantOnly', 'A1\n\n---\n\nA2'],
    ['fullConversation', '### 我：\n\nQ1\n\n### 豆包：\n\nA1\n\n---\n\n### 我：\n\nQ2\n\n### 豆包：\n\nA2'],
    ['withCot', '### 我：\n\nQ1\n\n```thinking\nT1\n```\n\n### 豆包：\n\nA1\n\n---\n\n### 我：\n\nQ2\n\n### 豆包：\n\nA2'],
  ] as const)('%s', (mode, expected) => {
    expect(assembleConversation(talk, mode, '豆包')).toBe(expected);
  });

  it.each([
    ['no answer at all in assistantOnly', [u('q')], 'assistantOnly', ''],
    ['withCot without a question equals assistantOnly', [c('t'), a(' x '), a('y')], 'withCot', ' x \n\n---\n\ny'],
    ['an opening answer gets no heading; the name defaults to AI', [a('lead'), u('q'), a('r')], 'fullConversation', 'lead\n\n---\n\n### 我：\n\nq\n\n### AI：\n\nr'],
    ['two answers in a row stay apart', [u('q'), a('r1'), a('r2')], 'fullConversation', '### 我：\n\nq\n\n### AI：\n\nr1\n\n### AI：\n\nr2'],
    ['thinking after an answer stays apart', [u('q'), a('r'), c('t')], 'withCot', '### 我：\n\nq\n\n### AI：\n\nr\n\n```thinking\nt\n```'],
    ['blank ends are trimmed', [u('  q'), a('r\n\n')], 'fullConversation', '### 我：\n\n  q\n\n### AI：\n\nr'],
  ] as const)('%s', (_name, segments, mode, expected) => {
    expect(assembleConversation(segments, mode)).toBe(expected);
  });
});
