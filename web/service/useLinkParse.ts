import { useEffect, useLayoutEffect, useMemo } from 'preact/hooks';
import { useStore } from '../state/useStore';
import type { ServiceClient } from './client';
import { LinkParseState, type LinkParseArgs, type LinkParseValue } from './linkParse';

/**
 * A screen's link parse: one LinkParseState for the component's life, fed its arguments on every
 * render (a parse starts only when one of them changed) and abandoned when the component goes.
 */
export function useLinkParse(client: ServiceClient, args: LinkParseArgs): LinkParseValue {
  const parse = useMemo(() => new LinkParseState(client), [client]);
  // A layout effect: its cleanup runs during the unmount itself (a plain effect's cleanup is
  // deferred), so an answer arriving right after the screen closed is already abandoned.
  useLayoutEffect(() => () => parse.dispose(), [parse]);
  useEffect(() => {
    parse.update(args);
  });
  return useStore(parse.state);
}
