import type { AuthState } from './auth';
import type { ServiceClient } from './client';
import type { FormatKey } from './config';
import { asRecord, envelopeOf } from './envelope';
import { encodeMultipart, type FilePart } from './multipart';

export const TEXT_NETWORK_RETRY = '网络开小差了，请重试';
export const TEXT_USERNAME_LENGTH = '用户名长度应在2-20个字符之间';
export const TEXT_USERNAME_CHARS = '用户名只能包含中文、英文字母和数字';
export const TEXT_USERNAME_DONE = '用户名修改成功';
export const TEXT_USERNAME_FAILED = '用户名修改失败，请重试';
export const TEXT_AVATAR_TYPE = '请选择 JPG、PNG 或 GIF 图片';
export const TEXT_AVATAR_SIZE = '图片大小不能超过2MB';
export const TEXT_AVATAR_DONE = '头像修改成功';
export const TEXT_AVATAR_FAILED = '头像上传失败，请重试';

export const AVATAR_MAX_BYTES = 2 * 1024 * 1024;
const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif'];
const USERNAME_CHARS = /^[\u4E00-\u9FA5A-Za-z0-9]+$/;

export interface AccountRecord {
  id?: number;
  username?: string;
  phone?: string;
  avatar?: string;
  created_date?: string;
  account_view_data?: { convertedCount?: number; savedHours?: number; [extra: string]: unknown };
  [extra: string]: unknown;
}

export interface ConvertRecord {
  id: number | string;
  display_name?: string;
  channel?: string;
  convert_time?: string;
  convert_type?: string;
  remote_file_name?: string;
  [extra: string]: unknown;
}

export interface ChangeOutcome {
  ok: boolean;
  message: string;
}

export interface AvatarOutcome extends ChangeOutcome {
  avatar: string | null;
}

/** The calls of the account panel, bound to the page's sign-in. */
export interface AccountApi {
  client: ServiceClient;
  auth: AuthState;
}

export async function fetchAccount({ client, auth }: AccountApi): Promise<AccountRecord | null> {
  try {
    const response = await client.fetch('/v11/get-user-info', { method: 'GET' }, auth.token, auth.onUnauthorized);
    if (!response.ok) return null;
    const envelope = envelopeOf(response);
    return envelope.success && envelope.data !== null ? (asRecord(envelope.data) as AccountRecord) : null;
  } catch {
    return null;
  }
}

/** Throws when no answer arrives or the body is not JSON ("网络开小差了，请重试" for the screen). */
export async function updateUsername({ client, auth }: AccountApi, name: string): Promise<ChangeOutcome> {
  const response = await client.fetch(
    '/v11/update-username',
    { method: 'POST', json: { new_username: name } },
    auth.token,
    auth.onUnauthorized,
  );
  if (!response.ok) return { ok: false, message: TEXT_NETWORK_RETRY };
  const envelope = envelopeOf(response);
  return {
    ok: envelope.success,
    message: envelope.message ?? (envelope.success ? TEXT_USERNAME_DONE : TEXT_USERNAME_FAILED),
  };
}

/** Throws when no answer arrives or the body is not JSON. */
export async function uploadAvatar({ client, auth }: AccountApi, picture: FilePart): Promise<AvatarOutcome> {
  const response = await client.fetch(
    '/v11/upload-avatar',
    { method: 'POST', form: encodeMultipart({ avatar: picture }) },
    auth.token,
    auth.onUnauthorized,
  );
  if (!response.ok) return { ok: false, avatar: null, message: TEXT_NETWORK_RETRY };
  const envelope = envelopeOf(response);
  const avatar = asRecord(envelope.data).avatar;
  const ok = envelope.success && typeof avatar === 'string';
  return {
    ok,
    avatar: ok ? (avatar as string) : null,
    message: envelope.message ?? (ok ? TEXT_AVATAR_DONE : TEXT_AVATAR_FAILED),
  };
}

export async function fetchConvertRecords({ client, auth }: AccountApi, page: number): Promise<{ list?: unknown } | null> {
  try {
    const response = await client.fetch(
      `/v11/my-convert-record?page=${page}&page_size=20`,
      { method: 'GET' },
      auth.token,
      auth.onUnauthorized,
    );
    if (!response.ok) return null;
    const envelope = envelopeOf(response);
    return envelope.success && envelope.data !== null ? asRecord(envelope.data) : null;
  } catch {
    return null;
  }
}

/** The records of an answer of fetchConvertRecords; an empty list when there is none. */
export function convertRecordsOf(data: { list?: unknown } | null): ConvertRecord[] {
  const list = data?.list;
  return Array.isArray(list) ? (list.filter((item) => typeof item === 'object' && item !== null) as ConvertRecord[]) : [];
}

/** The format a past conversion most likely had, from its type and its file's address. */
export function guessRecordFormat(record: Pick<ConvertRecord, 'convert_type' | 'remote_file_name'>): FormatKey {
  const type = typeof record.convert_type === 'string' ? record.convert_type : '';
  const file = typeof record.remote_file_name === 'string' ? record.remote_file_name : '';
  const text = `${type} ${file}`.toLowerCase();
  if (text.includes('pdf')) return 'pdf';
  if (['excel', 'xlsx', 'xls'].some((word) => text.includes(word))) return 'excel';
  if (['image', '图片', 'png', 'jpg'].some((word) => text.includes(word))) return 'image';
  if (text.includes('markdown') || text.endsWith('.md')) return 'md';
  return 'word';
}

/** The error text for an entered user name (already trimmed), or null when it may be sent. */
export function usernameProblem(name: string): string | null {
  if (name.length < 2 || name.length > 20) return TEXT_USERNAME_LENGTH;
  if (!USERNAME_CHARS.test(name)) return TEXT_USERNAME_CHARS;
  return null;
}

/** The error text for a picked picture, or null when it may be sent. */
export function avatarProblem(file: { type: string; size: number }): string | null {
  if (!AVATAR_TYPES.includes(file.type)) return TEXT_AVATAR_TYPE;
  if (file.size > AVATAR_MAX_BYTES) return TEXT_AVATAR_SIZE;
  return null;
}
