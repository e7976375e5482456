// The names list: a listbox that holds rows only for the names in view (and
// the selected one), so that a list of thousands of pictures shows at once
// and scrolls without building thousands of elements. Each row is one name
// with its index and check's marks; rows are ROW pixels high (style.css).

const ROW = 20;
const OVERSCAN = 10; // rows drawn beyond each edge of the view

export class NamesList {
  // element: the listbox (ul#names), which scrolls; onPick(index) when a
  // row is clicked.
  constructor(element, onPick) {
    this.element = element;
    this.entries = []; // {name, warnings: [text]}
    this.marks = new Map(); // index -> more warnings (check's findings)
    this.selected = -1;
    this.drawn = '';
    element.addEventListener('scroll', () => this.draw(), { passive: true });
    new ResizeObserver(() => this.draw()).observe(element);
    element.addEventListener('click', (event) => {
      const row = event.target.closest('li[data-index]');
      if (row) onPick(Number(row.dataset.index));
    });
  }

  // A new list of names, or new marks: every row is drawn again.
  setEntries(entries, marks = new Map()) {
    this.entries = entries;
    this.marks = marks;
    this.element.style.setProperty('--rows', String(entries.length));
    this.element.dataset.count = String(entries.length);
    this.drawn = '';
    this.draw();
  }

  // The selected row, scrolled into view.
  select(index) {
    this.selected = index;
    const list = this.element;
    if (index >= 0) {
      const top = index * ROW;
      if (top < list.scrollTop) list.scrollTop = top;
      else if (top + ROW > list.scrollTop + list.clientHeight) list.scrollTop = top + ROW - list.clientHeight;
    }
    this.drawn = '';
    this.draw();
  }

  draw() {
    const list = this.element;
    const count = this.entries.length;
    const first = Math.max(0, Math.floor(list.scrollTop / ROW) - OVERSCAN);
    const last = Math.min(count, Math.ceil((list.scrollTop + list.clientHeight) / ROW) + OVERSCAN);
    const key = `${first}:${last}`;
    if (key === this.drawn) return;
    this.drawn = key;
    const rows = [];
    for (let i = first; i < last; ++i) rows.push(this.row(i));
    // The selected row is always there, for the listbox's active descendant.
    if (this.selected >= 0 && this.selected < count && (this.selected < first || this.selected >= last))
      rows.push(this.row(this.selected));
    list.replaceChildren(...rows);
    if (this.selected >= 0 && this.selected < count)
      list.setAttribute('aria-activedescendant', `name-${this.selected}`);
    else
      list.removeAttribute('aria-activedescendant');
  }

  row(i) {
    const entry = this.entries[i];
    const item = document.createElement('li');
    item.role = 'option';
    item.id = `name-${i}`;
    item.dataset.index = i;
    item.style.top = `${i * ROW}px`;
    item.setAttribute('aria-selected', String(i === this.selected));
    item.setAttribute('aria-setsize', String(this.entries.length));
    item.setAttribute('aria-posinset', String(i + 1));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = entry.name;
    item.append(name);
    const warnings = [...entry.warnings, ...(this.marks.get(i) ?? [])];
    if (warnings.length) {
      const mark = document.createElement('span');
      mark.className = 'warning';
      mark.textContent = '⚠';
      mark.title = warnings.join('\n');
      mark.setAttribute('aria-label', `warning: ${warnings.join('; ')}`);
      item.append(mark);
    }
    return item;
  }
}
