import type { Bridge } from './bridge';

export type BaseDirectory = 'home' | 'appData' | 'download' | 'document' | 'desktop' | 'temp';

/** Path operations done by the host, so separators and known folders are the system's own. */
export class PathOps {
  constructor(private readonly bridge: Bridge) {}

  resolveDirectory = (directory: BaseDirectory) =>
    this.bridge.invoke<string>('path.resolve_directory', { directory });
  join = (...paths: string[]) => this.bridge.invoke<string>('path.join', { paths });
  dirname = (path: string) => this.bridge.invoke<string>('path.dirname', { path });
  basename = (path: string) => this.bridge.invoke<string>('path.basename', { path });
  extname = (path: string) => this.bridge.invoke<string>('path.extname', { path });
  normalize = (path: string) => this.bridge.invoke<string>('path.normalize', { path });
  isAbsolute = (path: string) => this.bridge.invoke<boolean>('path.is_absolute', { path });
}
