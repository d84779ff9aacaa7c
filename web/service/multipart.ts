/** A picture (or any file) to send as one part of a multipart form. */
export interface FilePart {
  name: string;
  type: string;
  bytes: Uint8Array;
}

export interface EncodedForm {
  contentType: string;
  bytes: Uint8Array;
}

const encoder = new TextEncoder();

function quoteName(name: string): string {
  // The form encoding of HTML: line breaks and quotes are percent-escaped inside the quotes.
  return name.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
}

/**
 * Encodes file parts as multipart/form-data. The host's HTTP facility takes a finished body,
 * so the form is laid out here with a random boundary.
 */
export function encodeMultipart(parts: Record<string, FilePart>): EncodedForm {
  let boundary = '----QuorvixFormBoundary';
  for (let i = 0; i < 16; i++) boundary += Math.floor(Math.random() * 36).toString(36);
  const chunks: Uint8Array[] = [];
  for (const [field, part] of Object.entries(parts)) {
    chunks.push(
      encoder.encode(
        `--${boundary}\r\nContent-Disposition: form-data; name="${quoteName(field)}"; ` +
          `filename="${quoteName(part.name)}"\r\nContent-Type: ${part.type || 'application/octet-stream'}\r\n\r\n`,
      ),
      part.bytes,
      encoder.encode('\r\n'),
    );
  }
  chunks.push(encoder.encode(`--${boundary}--\r\n`));
  const total = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return { contentType: `multipart/form-data; boundary=${boundary}`, bytes };
}
