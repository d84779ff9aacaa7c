import type { Bridge } from './bridge';

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** Window control through the shell; acts on the calling window unless a label is given. */
export class WindowControl {
  constructor(
    private readonly bridge: Bridge,
    private readonly label?: string,
  ) {}

  private args(extra: Record<string, unknown> = {}): Record<string, unknown> {
    return this.label === undefined ? extra : { label: this.label, ...extra };
  }

  show = () => this.bridge.invoke<void>('window.show', this.args());
  hide = () => this.bridge.invoke<void>('window.hide', this.args());
  close = () => this.bridge.invoke<void>('window.close', this.args());
  minimize = () => this.bridge.invoke<void>('window.minimize', this.args());
  toggleMaximize = () => this.bridge.invoke<void>('window.toggle_maximize', this.args());
  startDragging = () => this.bridge.invoke<void>('window.start_dragging', this.args());
  setSize = (width: number, height: number, physical = false) =>
    this.bridge.invoke<void>('window.set_size', this.args({ width, height, physical }));
  setPosition = (x: number, y: number, physical = false) =>
    this.bridge.invoke<void>('window.set_position', this.args({ x, y, physical }));
  innerSize = () => this.bridge.invoke<PhysicalSize>('window.inner_size', this.args());
  outerSize = () => this.bridge.invoke<PhysicalSize>('window.outer_size', this.args());
  innerPosition = () => this.bridge.invoke<PhysicalPosition>('window.inner_position', this.args());
  outerPosition = () => this.bridge.invoke<PhysicalPosition>('window.outer_position', this.args());
  scaleFactor = () => this.bridge.invoke<number>('window.scale_factor', this.args());
  isVisible = () => this.bridge.invoke<boolean>('window.is_visible', this.args());
  isMinimized = () => this.bridge.invoke<boolean>('window.is_minimized', this.args());
  isMaximized = () => this.bridge.invoke<boolean>('window.is_maximized', this.args());
  isFocused = () => this.bridge.invoke<boolean>('window.is_focused', this.args());
  currentMonitor = () => this.bridge.invoke<Monitor | null>('window.current_monitor', this.args());
  primaryMonitor = () => this.bridge.invoke<Monitor | null>('window.primary_monitor', this.args());
  availableMonitors = () => this.bridge.invoke<Monitor[]>('window.available_monitors');
  cursorPosition = () => this.bridge.invoke<PhysicalPosition>('window.cursor_position');
  allWindows = () => this.bridge.invoke<string[]>('window.get_all_windows');
}
