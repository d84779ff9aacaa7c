import { describe, expect, it } from 'vitest';
import {
  avatarAlt,
  avatarInitial,
  displayName,
  idText,
  recordLineOf,
  redownloadNoticeOf,
  registrationText,
  statisticsOf,
} from '../../pages/overlays/account/accountModel';
import type { AccountRecord } from '../../service/account';

describe('profile texts', () => {
  it.each([
    ['name and phone', { id: 5, username: '小明', phone: '139' }, { initial: '小', alt: '小明头像', name: '小明', id: 'ID: 5' }],
    ['phone only', { id: 6, username: '', phone: '13900001111' }, { initial: '1', alt: '用户头像', name: '13900001111', id: 'ID: 6' }],
    ['neither', {}, { initial: '用', alt: '用户头像', name: '—', id: 'ID: —' }],
    ['a name starting with an emoji', { username: '😀abc' }, { initial: '😀', alt: '😀abc头像', name: '😀abc', id: 'ID: —' }],
  ])('%s', (_name, record, expected) => {
    expect({ initial: avatarInitial(record), alt: avatarAlt(record), name: displayName(record), id: idText(record) }).toEqual(expected);
  });

  it.each([
    [{ created_date: '2026-01-02' }, '2026-01-02'],
    [{}, '—'],
  ])('registration %j shows %s', (record, shown) => {
    expect(registrationText(record)).toBe(shown);
  });

  it.each([
    ['no display values', {}, null],
    ['values as the service sends them', { account_view_data: { convertedCount: 12, savedHours: '3.5' } }, { convertedCount: '12', savedHours: '3.5' }],
    ['other display values only', { account_view_data: { level: 2 } }, null],
    ['one value missing', { account_view_data: { convertedCount: 0 } }, { convertedCount: '0', savedHours: '—' }],
  ])('statistics: %s', (_name, record, expected) => {
    expect(statisticsOf(record as AccountRecord)).toEqual(expected);
  });
});

describe('records', () => {
  it.each([
    [{ id: 1, display_name: '周报', channel: '桌面端', convert_time: '2026-01-02 10:00', convert_type: 'excel', remote_file_name: 'http://f/a.xlsx' },
      { icon: 'fileExcel', title: '周报', channel: '桌面端', time: '2026-01-02 10:00', canDownload: true }],
    [{ id: 2, display_name: '', remote_file_name: 'http://f/pdf/a.docx' }, { icon: 'filePdf', title: '导出文件', canDownload: true }],
    [{ id: 3, convert_type: 'word' }, { icon: 'fileWord', title: '导出文件', canDownload: false }],
    [{ id: 4, remote_file_name: 'x.md' }, { icon: 'fileMarkdown' }],
    [{ id: 5, convert_type: '图片' }, { icon: 'fileImage' }],
  ])('%j', (record, expected) => {
    expect(recordLineOf(record, 0)).toMatchObject(expected);
  });

  it.each([
    [null, null],
    [{ status: 'downloading' }, { tone: 'info', text: '正在下载…' }],
    [{ status: 'error' }, { tone: 'error', text: '下载失败，请稍后重试' }],
    [{ status: 'success', fileName: '周报.xlsx', path: '/d/周报.xlsx' }, { tone: 'success', text: '下载成功：周报.xlsx', path: '/d/周报.xlsx' }],
  ] as const)('re-download %j', (state, notice) => {
    expect(redownloadNoticeOf(state)).toEqual(notice);
  });
});
