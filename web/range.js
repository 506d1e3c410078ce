// SPDX-License-Identifier: MIT
// The range list: its two bounds, the list of their lines, and the jump to a line.
"use strict";

const RangeList = (() => {
  // The tallest scroll area the list asks of a browser; longer ranges scale the scroll bar.
  const MOST_SCROLL_HEIGHT = 8000000;

  let core = null;
  let changed = () => {}; // told when the range shown changes

  // A virtual list: only the rows on screen exist, and each row shows the line of its number. The
  // position is a row number, fractional while scrolling; short ranges scroll natively pixel for
  // pixel, longer ones map the scroll bar onto the rows and move by rows under the wheel and keys.
  const list = {
    range: null, // { from, to, count }, or null while a bound does not read
    top: 0, // the row at the top of the view, fractional
    current: 0, // the row that keyboard moves select
    rowHeight: 24,
    rows: [],
    expectedScrollTop: null,
    arrow: null, // { direction, pressed, steps } while a scroll bar arrow is held

    element: null,
    rowsElement: null,
    track: null,
    spacer: null,

    init() {
      this.element = $("range-list");
      this.rowsElement = this.element.querySelector(".rows");
      this.spacer = this.element.querySelector(".spacer");
      this.track = document.createElement("div");
      this.track.setAttribute("role", "presentation");
      this.rowsElement.appendChild(this.track);
      const height = parseFloat(getComputedStyle(this.element).getPropertyValue("--row-height"));
      if (height > 0) this.rowHeight = height;
      this.element.addEventListener("scroll", () => this.onScroll());
      this.element.addEventListener("pointerdown", (event) => this.onPointerDown(event));
      for (const type of ["pointerup", "pointercancel"]) window.addEventListener(type, () => this.releaseArrow());
      this.element.addEventListener("wheel", (event) => this.onWheel(event), { passive: false });
      this.element.addEventListener("keydown", (event) => this.onKey(event));
      this.element.addEventListener("click", (event) => {
        const row = event.target.closest("[data-n]");
        if (row) this.select(Number(row.dataset.index));
      });
      new ResizeObserver(() => this.layout()).observe(this.element);
    },

    count() {
      return this.range ? this.range.count : 0;
    },
    visibleRows() {
      return Math.max(1, Math.floor(this.element.clientHeight / this.rowHeight));
    },
    lastTop() {
      return Math.max(0, this.count() - this.element.clientHeight / this.rowHeight);
    },
    scaled() {
      return this.count() * this.rowHeight > MOST_SCROLL_HEIGHT;
    },
    scrollRoom() {
      return Math.max(0, this.spacer.offsetHeight + this.rowsElement.offsetHeight -
                             this.element.clientHeight);
    },

    setRange(range) {
      this.range = range;
      for (const row of this.rows) row.element.setAttribute("aria-setsize", String(this.count()));
      this.top = 0;
      this.current = 0;
      this.layout();
      this.showCount();
    },

    showCount() {
      const count = this.count();
      $("range-count").textContent = !this.range ? "" : count ? text("lines", count) : text("noLines");
    },

    layout() {
      const height = this.element.clientHeight;
      const content = Math.min(this.count() * this.rowHeight, MOST_SCROLL_HEIGHT);
      this.rowsElement.style.height = `${height}px`;
      this.spacer.style.height = `${Math.max(0, content - height)}px`;
      this.scrollTo(this.top);
    },

    // Moves the view so that row @p top is at its top, and the scroll bar with it.
    scrollTo(top) {
      this.top = Math.min(Math.max(0, top), this.lastTop());
      const room = this.scrollRoom();
      const last = this.lastTop();
      const scrollTop = this.scaled()
        ? (last > 0 ? (this.top / last) * room : 0)
        : this.top * this.rowHeight;
      if (Math.abs(this.element.scrollTop - scrollTop) >= 1) {
        this.expectedScrollTop = scrollTop;
        this.element.scrollTop = scrollTop;
      }
      this.render();
    },

    // A press on one of the scroll bar's arrows moves the view one row, and one row a repeat
    // while it is held, in any range; the browser's own step for it is undone.
    onPointerDown(event) {
      const box = this.element.getBoundingClientRect();
      const style = getComputedStyle(this.element);
      const left = box.left + parseFloat(style.borderLeftWidth) + this.element.clientWidth;
      const bar = this.element.offsetWidth - this.element.clientWidth -
                  parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth);
      if (bar <= 0 || event.clientX < left || !this.count()) return;
      const top = box.top + parseFloat(style.borderTopWidth);
      const bottom = top + this.element.clientHeight;
      const direction = event.clientY < top + bar ? -1 : event.clientY >= bottom - bar ? 1 : 0;
      if (!direction) return;
      this.releaseArrow();
      const arrow = { direction, released: null, timer: 0 };
      this.arrow = arrow;
      const step = (delay) => {
        this.scrollTo(Math.round(this.top) + direction);
        this.keepActive();
        arrow.timer = setTimeout(() => step(50), delay);
      };
      step(300);
    },

    releaseArrow() {
      if (!this.arrow || this.arrow.released !== null) return;
      clearTimeout(this.arrow.timer);
      this.arrow.released = performance.now();
    },

    onScroll() {
      const scrollTop = this.element.scrollTop;
      if (this.expectedScrollTop !== null && Math.abs(scrollTop - this.expectedScrollTop) < 2) {
        this.expectedScrollTop = null;
        return;
      }
      this.expectedScrollTop = null;
      if (this.arrow && (this.arrow.released === null || performance.now() - this.arrow.released < 400)) {
        this.scrollTo(this.top);
        return;
      }
      if (this.scaled()) {
        const room = this.scrollRoom();
        this.top = room > 0 ? (scrollTop / room) * this.lastTop() : 0;
      } else {
        this.top = scrollTop / this.rowHeight;
      }
      this.top = Math.min(Math.max(0, this.top), this.lastTop());
      this.keepActive();
    },

    onWheel(event) {
      if (!this.scaled()) return; // native scrolling is exact
      event.preventDefault();
      const perRow = event.deltaMode === 1 ? 1 : event.deltaMode === 2 ? this.visibleRows() : 1 / this.rowHeight;
      this.scrollTo(this.top + event.deltaY * perRow);
      this.keepActive();
    },

    // After the view moves by the wheel or the scroll bar, the active row is one on screen: the
    // selected one while it is shown, the first whole row otherwise.
    keepActive() {
      if (!this.count()) return this.render();
      const first = Math.ceil(this.top - 0.01);
      const last = Math.floor(this.top + this.element.clientHeight / this.rowHeight + 0.01) - 1;
      if (this.current < first || this.current > Math.max(first, last))
        this.current = Math.min(first, this.count() - 1);
      this.render();
    },

    onKey(event) {
      const count = this.count();
      if (!count) return;
      const page = Math.max(1, this.visibleRows() - 1);
      const moves = {
        ArrowDown: this.current + 1,
        ArrowUp: this.current - 1,
        PageDown: this.current + page,
        PageUp: this.current - page,
        Home: 0,
        End: count - 1,
      };
      if (!(event.key in moves)) return;
      event.preventDefault();
      this.select(moves[event.key]);
    },

    // Selects row @p index and scrolls it into view.
    select(index) {
      this.current = Math.min(Math.max(0, Math.round(index)), this.count() - 1);
      const rows = this.element.clientHeight / this.rowHeight;
      if (this.current < this.top) this.scrollTo(this.current);
      else if (this.current + 1 > this.top + rows) this.scrollTo(this.current + 1 - rows);
      else this.render();
    },

    // Shows row @p index at the top of the view (as far as the range reaches) and selects it.
    jumpTo(index) {
      this.current = index;
      this.scrollTo(index);
      Messages.announce(text("jumped", index + 1, core.line(this.range.from + index)));
    },

    render() {
      const count = this.count();
      const first = Math.floor(this.top);
      const shown = count ? Math.min(count - first, Math.ceil(this.element.clientHeight / this.rowHeight) + 1) : 0;
      while (this.rows.length < shown) {
        const row = document.createElement("div");
        row.setAttribute("role", "option");
        row.setAttribute("aria-setsize", String(count));
        row.className = "row";
        this.track.appendChild(row);
        this.rows.push({ element: row, n: null });
      }
      this.track.style.transform = `translateY(${-(this.top - first) * this.rowHeight}px)`;
      let active = "";
      for (let i = 0; i < this.rows.length; ++i) {
        const row = this.rows[i];
        if (i >= shown) {
          row.element.hidden = true;
          row.n = null;
          continue;
        }
        const index = first + i;
        const n = this.range.from + index;
        row.element.hidden = false;
        if (row.n !== n) {
          row.n = n;
          row.element.dataset.n = String(n);
          row.element.dataset.index = String(index);
          row.element.id = `row-${n}`;
          row.element.setAttribute("aria-posinset", String(index + 1));
          row.element.textContent = core.line(n);
        }
        const selected = index === this.current;
        row.element.setAttribute("aria-selected", String(selected));
        if (selected) active = row.element.id;
      }
      if (active) this.element.setAttribute("aria-activedescendant", active);
      else this.element.removeAttribute("aria-activedescendant");
    },
  };

  function readRange() {
    const result = core.readRange($("range-from").value, $("range-to").value);
    if (!result.ok) {
      // Like the window, a bound that does not read leaves the list empty.
      list.setRange(null);
      changed();
      Messages.fail("range", { core: result }, [result.bound === "to" ? "range-to" : "range-from"]);
      return;
    }
    Messages.succeed("range");
    Messages.succeed("jump");
    list.setRange(result);
    changed();
  }

  function jump() {
    const typed = $("range-jump").value;
    const count = list.count();
    if (!count) {
      Messages.fail("jump", { key: "emptyList" });
      return;
    }
    const line = /^\s*[0-9]+\s*$/.test(typed) ? Number(typed) : NaN;
    if (!(line >= 1 && line <= count)) {
      Messages.fail("jump", { key: "badLine", args: [core.quote(typed).quoted, count] });
      return;
    }
    Messages.succeed("jump");
    list.jumpTo(line - 1);
  }

  return {
    // Starts the list with @p loaded, the core; @p onChange is told each time the range changes.
    start(loaded, onChange) {
      core = loaded;
      changed = onChange;
      list.init();
    },
    read: readRange,
    jump,
    // The range shown, { from, to, count }, or null while a bound does not read.
    current: () => list.range,
    showCount: () => list.showCount(),
  };
})();
