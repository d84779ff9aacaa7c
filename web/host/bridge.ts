import { HostError } from './errors';

/** How one page talks to its host: send one JSON text, receive JSON values. */
export interface BridgeTransport {
  send(text: string): void;
  /** Installs the function the host calls with every reply and event. */
  onReceive(receive: (message: unknown) => void): void;
}

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (error: HostError) => void;
}

/**
 * The page's half of the bridge: numbered calls answered exactly once, and host events fanned out
 * to local handlers. The host only delivers events a page has asked for, so the first local handler
 * of a name sends one "event.listen" and the last one to leave sends "event.unlisten".
 */
export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, PendingCall>();
  private readonly handlers = new Map<string, Set<EventHandler>>();

  constructor(private readonly transport: BridgeTransport | null) {
    transport?.onReceive((message) => this.receive(message));
  }

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const transport = this.transport;
    if (!transport) return Promise.reject(new HostError('host bridge unavailable'));
    const id = this.nextId++;
    let text: string;
    try {
      text = JSON.stringify({ id, cmd, args });
    } catch (error) {
      return Promise.reject(new HostError(`cannot encode arguments of ${cmd}: ${String(error)}`));
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        transport.send(text);
      } catch (error) {
        this.pending.delete(id);
        reject(new HostError(`cannot reach the host: ${String(error)}`));
      }
    });
  }

  /** Calls `handler` with the payload of every `event` the host delivers; returns its unsubscribe. */
  listen(event: string, handler: EventHandler): Unlisten {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
      this.invoke('event.listen', { event }).catch((error) =>
        console.warn(`[bridge] listen ${event}: ${String(error)}`),
      );
    }
    // A wrapper per call, so the same function listening twice is removed once per unsubscribe.
    const entry: EventHandler = (payload) => handler(payload);
    set.add(entry);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      const current = this.handlers.get(event);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) {
        this.handlers.delete(event);
        this.invoke('event.unlisten', { event }).catch(() => undefined);
      }
    };
  }

  /** Sends an event to every window listening to it, this one included. */
  emit(event: string, payload: unknown = null): Promise<void> {
    return this.invoke<void>('event.emit', { event, payload });
  }

  emitTo(target: string, event: string, payload: unknown = null): Promise<void> {
    return this.invoke<void>('event.emit_to', { target, event, payload });
  }

  private receive(message: unknown): void {
    if (typeof message === 'string') {
      // Tolerate a host that hands over the JSON text instead of the value.
      try {
        message = JSON.parse(message);
      } catch {
        return;
      }
    }
    if (typeof message !== 'object' || message === null) return;
    const record = message as Record<string, unknown>;
    if (typeof record.event === 'string') {
      this.dispatch(record.event, record.payload ?? null);
      return;
    }
    if (typeof record.id !== 'number') return;
    const call = this.pending.get(record.id);
    if (!call) return;
    this.pending.delete(record.id);
    if (record.ok === true) call.resolve(record.value ?? null);
    else call.reject(new HostError(typeof record.error === 'string' ? record.error : 'host error'));
  }

  private dispatch(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`[bridge] handler of ${event} failed:`, error);
      }
    }
  }
}
