import { computed, nextTick, onBeforeUnmount, ref, watch } from 'vue';

// A long table builds only the rows in view, plus a margin on either side;
// two spacer rows stand for the rest, so the scroll bar's length and position
// stay those of the whole list. Row heights are known before the rows are
// built (one fixed height, or one computed from the row's data), so nothing
// is measured per row.

// How many rows are built beyond each edge of the view: enough that a fast
// wheel or Tab never shows an unbuilt band before the next scroll event.
export const OVERSCAN = 8;

// The vertical layout of `count` rows: `height` is a number (every row) or a
// function of the row's index. topOf(i) is the top of row i (topOf(count) is
// the whole height); indexAt(y) is the row under y, clamped to the rows.
export function rowLayout(count, height) {
  if (typeof height === 'number') {
    return {
      count,
      total: count * height,
      topOf: (i) => i * height,
      indexAt: (y) => Math.min(count - 1, Math.max(0, Math.floor(y / height))),
    };
  }
  const tops = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) tops[i + 1] = tops[i] + height(i);
  return {
    count,
    total: tops[count],
    topOf: (i) => tops[i],
    indexAt(y) {
      // The last row whose top is at or above y.
      let lo = 0;
      let hi = count - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (tops[mid] <= y) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    },
  };
}

// The rows to build for a view `viewport` pixels high whose top lies
// `offset` pixels below the top of the first row (negative while the table
// starts further down): rows first..last-1, with `before` and `after` the
// heights of the spacers above and below them.
export function rowWindow(layout, offset, viewport, overscan = OVERSCAN) {
  const { count, total } = layout;
  const bottom = offset + viewport;
  if (count === 0 || bottom <= 0) {
    const last = Math.min(count, overscan);
    return { first: 0, last, before: 0, after: total - layout.topOf(last) };
  }
  const first = Math.max(0, layout.indexAt(offset) - overscan);
  // bottom is exclusive: a row that starts exactly there is not in view.
  const last = Math.min(count, layout.indexAt(bottom - 0.5) + 1 + overscan);
  return { first, last, before: layout.topOf(first), after: total - layout.topOf(last) };
}

function scrollingAncestor(element) {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === 'auto' || overflowY === 'scroll') return e;
  }
  return document.scrollingElement ?? document.documentElement;
}

// The window over `count()` rows of the table body `body` (a template ref),
// following the scrolling of its nearest scrolling ancestor. `height` is as
// for rowLayout; the layout is worked out again whenever `count()` or what
// `height` reads changes.
export function useWindowedRows({ count, height, body }) {
  const layout = computed(() => rowLayout(count(), height));
  const offset = ref(0);
  const viewport = ref(0);
  const range = computed(() => rowWindow(layout.value, offset.value, viewport.value));
  let scroller = null;
  let resizes = null;

  function measure() {
    if (!scroller || !body.value) return;
    const view = scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top;
    offset.value = view - body.value.getBoundingClientRect().top;
    // No layout (a page without a view of its own) shows a window's worth.
    viewport.value = scroller.clientHeight || window.innerHeight;
  }

  const scrollTarget = () => (scroller === document.scrollingElement ? window : scroller);
  function detach() {
    scrollTarget()?.removeEventListener('scroll', measure);
    resizes?.disconnect();
    scroller = null;
  }
  // The body may come and go with the state of the view (an empty list shows
  // no table): follow the scrolling ancestor of the body there is.
  watch(
    body,
    (element) => {
      detach();
      if (!element) return;
      scroller = scrollingAncestor(element);
      scrollTarget().addEventListener('scroll', measure, { passive: true });
      if (typeof ResizeObserver === 'function') {
        resizes = new ResizeObserver(measure);
        resizes.observe(scroller);
      }
      measure();
    },
    { flush: 'post', immediate: true },
  );
  onBeforeUnmount(detach);
  // A shorter list may have moved the scroll position (the browser clamps it).
  watch(count, () => nextTick(measure));

  // Scrolls the least distance that shows row `index` whole, and builds it.
  function reveal(index) {
    measure();
    const top = layout.value.topOf(index);
    const bottom = layout.value.topOf(index + 1);
    let delta = 0;
    if (top < offset.value) delta = top - offset.value;
    else if (bottom > offset.value + viewport.value)
      delta = Math.min(top - offset.value, bottom - offset.value - viewport.value);
    // The first and the last row take what stands above or below the table
    // (its head, a count line) into view with them.
    if (index === 0) delta = -Infinity;
    else if (index === count() - 1) delta = Infinity;
    if (delta !== 0 && scroller)
      scroller.scrollTop = Math.max(0, Math.min(scroller.scrollHeight, scroller.scrollTop + delta));
    measure();
  }

  // The first and last rows wholly in view (the nearest ones when none is).
  function rowsInView() {
    const { indexAt, topOf } = layout.value;
    const top = Math.max(0, offset.value);
    const bottom = offset.value + viewport.value;
    let first = indexAt(top);
    if (topOf(first) < top) first += 1;
    let last = indexAt(bottom - 0.5);
    if (topOf(last + 1) > bottom) last -= 1;
    const end = count() - 1;
    return [Math.min(first, end), Math.max(0, Math.min(Math.max(last, first), end))];
  }

  // Rows a Page Up or Page Down moves by: those wholly in view, at least one.
  function pageRows() {
    const [first, last] = rowsInView();
    return Math.max(1, last - first);
  }

  const controlsOf = (row) => [...row.querySelectorAll('button, [tabindex]')];

  async function focusRow(index, column) {
    await nextTick();
    const target = body.value?.querySelector(`tr[aria-rowindex="${ariaRowIndex(index)}"]`);
    const controls = target ? controlsOf(target) : [];
    (controls[column] ?? controls[0])?.focus({ preventScroll: true });
  }

  // Tab from outside the table lands on a row in view, not on one of the
  // rows built beyond its edges: the first row wholly in view going forward,
  // the last one going back. (A click can only reach a row in view.)
  function onFocusin(event) {
    const from = event.relatedTarget;
    if (!from || !body.value || body.value.contains(from)) return;
    const row = event.target.closest?.('tr[aria-rowindex]');
    if (!row) return;
    // Where the view stood before the focus moved (the browser may have
    // scrolled to the row already; the scroll event comes later).
    const { indexAt } = layout.value;
    const index = rowIndexOf(row);
    if (index >= indexAt(Math.max(0, offset.value)) && index <= indexAt(offset.value + viewport.value - 0.5)) return;
    const [first, last] = rowsInView();
    const forward = body.value.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_PRECEDING;
    const target = forward ? first : last;
    reveal(target);
    focusRow(target, forward ? 0 : controlsOf(row).length - 1);
  }

  // Page Up/Down and Home/End on a focused element inside a row: the same
  // control of the target row takes the focus, scrolled into view.
  const moves = {
    PageUp: (i) => i - pageRows(),
    PageDown: (i) => i + pageRows(),
    Home: () => 0,
    End: () => count() - 1,
  };

  // Tab from the last control of the last row built (Shift+Tab from the
  // first of the first) goes on to the next row of the list. The browser
  // would leave the table there: the scroll that builds the next rows is
  // only seen at the next frame, which a held or fast Tab can outrun.
  function tabOnward(event, row) {
    const back = event.shiftKey;
    const controls = controlsOf(row);
    if (event.target !== (back ? controls[0] : controls.at(-1))) return;
    const to = rowIndexOf(row) + (back ? -1 : 1);
    if (to < 0 || to >= count() || body.value.querySelector(`tr[aria-rowindex="${ariaRowIndex(to)}"]`)) return;
    event.preventDefault();
    reveal(to);
    focusRow(to, back ? controls.length - 1 : 0);
  }

  function onKeydown(event) {
    const move = moves[event.key];
    const row = event.target.closest?.('tr[aria-rowindex]');
    if (event.key === 'Tab' && row && !event.altKey && !event.ctrlKey && !event.metaKey) {
      tabOnward(event, row);
      return;
    }
    if (!move || !row || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    const to = Math.max(0, Math.min(count() - 1, move(rowIndexOf(row))));
    reveal(to);
    focusRow(to, controlsOf(row).indexOf(event.target));
  }

  return {
    first: computed(() => range.value.first),
    last: computed(() => range.value.last),
    before: computed(() => range.value.before),
    after: computed(() => range.value.after),
    reveal,
    onKeydown,
    onFocusin,
  };
}

// Row i of the list is announced as row i + 2 of the table: the head row is 1.
export const ariaRowIndex = (i) => i + 2;
export const rowIndexOf = (tr) => Number(tr.getAttribute('aria-rowindex')) - 2;
