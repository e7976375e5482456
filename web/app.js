// The page: the list of names, the picture view, the settings form, the
// commands and the log. The document lives in the worker (worker.js); every
// change goes through the core there, Undo and Redo too, and the page shows
// what the worker answers.
import { createWorkerLink } from './worker_link.js';
import { PictureView, zoomText } from './picture_view.js';
import { NamesList } from './names_list.js';
import { AnimationPreview, MIN_RATE, MAX_RATE } from './animation_preview.js';
import {
  downloadBytes, saveIntoFolder, zipFiles, unzipFolder, canPickFolder, canPickSaveFile, pickSaveFile, writeIntoFile,
} from './file_output.js';

const $ = (id) => document.getElementById(id);
const ui = {
  openInput: $('open-input'), openLabel: $('open-label'), save: $('save'), saveAs: $('save-as'),
  newList: $('new-list'), help: $('help'), helpDialog: $('help-dialog'),
  saveAsDialog: $('save-as-dialog'), saveAsName: $('save-as-name'), viewFrame: $('view-frame'),
  viewSizer: $('view-sizer'), readout: $('pixel-readout'), fileUrlNotice: $('file-url-notice'),
  undo: $('undo'), redo: $('redo'), dumpKind: $('dump-kind'), dumpFolder: $('dump-folder'),
  dumpZip: $('dump-zip'), undumpInput: $('undump-input'), undumpLabel: $('undump-label'),
  compress: $('compress'), convert8: $('convert-8bit'), check: $('check'), encoding: $('encoding'),
  fileName: $('file-name'), names: $('names'), addInput: $('add-input'), addLabel: $('add-label'),
  moveUp: $('move-up'), moveDown: $('move-down'), remove: $('remove'), sampleHint: $('sample-hint'),
  openSample: $('open-sample'), zoom: $('zoom'), showGrid: $('show-grid'),
  showCheckerboard: $('show-checkerboard'), replaceInput: $('replace-input'),
  replaceLabel: $('replace-label'), view: $('view'), facts: $('picture-facts'),
  settings: $('settings'), message: $('message'), messageText: $('message-text'),
  messageClose: $('message-close'), log: $('log'), progress: $('progress'),
  progressTask: $('progress-task'), progressBar: $('progress-bar'), cancel: $('cancel'),
  infoJson: $('info-json'), unpackZip: $('unpack-zip'), packInput: $('pack-input'), packLabel: $('pack-label'), exportKind: $('export-kind'), exportPicture: $('export-picture'),
  palettePanel: $('palette-panel'), paletteCount: $('palette-count'), swatches: $('swatches'),
  paletteEntry: $('palette-entry'), paletteColour: $('palette-colour'), paletteFormat: $('palette-format'),
  paletteExport: $('palette-export'), paletteImportInput: $('palette-import-input'),
  paletteImportLabel: $('palette-import-label'), paletteAt: $('palette-at'),
  paletteRemapInput: $('palette-remap-input'), paletteRemapLabel: $('palette-remap-label'),
  animationPanel: $('animation-panel'), animationView: $('animation-view'), animationPlay: $('animation-play'),
  animationCell: $('animation-cell'), animationRate: $('animation-rate'), animationFirst: $('animation-first'),
  animationLast: $('animation-last'), animationMode: $('animation-mode'),
  animationBackground: $('animation-background'), animationExport: $('animation-export'),
};

// What the page shows of the document.
const page = {
  names: [],
  warnings: new Map(), // index -> check's findings, until the list changes
  selected: -1,
  state: { pictures: 0, enabled: {}, canUndo: false, canRedo: false },
  fileName: '',
  // Where Save writes: a file the user picked (Save as…) or the desktop
  // opened the page with; none for a download.
  saveHandle: null,
  picture: null,
  // The core's commands by name (what each changes), once the worker is up.
  commands: new Map(),
  // The palette entry chosen in the swatches.
  entry: 0,
};

const link = createWorkerLink({
  onProgress: showProgress,
  onNotice: (text) => {
    ui.progressTask.textContent = 'Finishing…';
    appendLog([text]);
    showMessage(text);
  },
  // Answers what to say beside the fault's error.
  onLost: (restored) => {
    const text = restored
      ? 'The page had to start its core again after a fault: the document is as it was before the command.'
      : 'The page had to start its core again after a fault: the document is closed.';
    showMessage(text);
    if (!restored) {
      setNames([]);
      page.fileName = '';
      refresh();
    }
    return text;
  },
});
window.pixmendReady = link.ready;

// ---- Running commands ----

let busy = false;
let progressTimer = 0;
let cancelling = false; // Cancel pressed for the running command

async function run(op, args = {}, transfer = []) {
  if (busy) return null;
  busy = true;
  const started = performance.now();
  document.body.setAttribute('aria-busy', 'true');
  // A command that takes a moment shows the progress dialog, with Cancel.
  prepareProgress(op);
  progressTimer = setTimeout(openProgress, 250);
  try {
    const before = page.state;
    const reply = await link.request(op, { ...args, selected: page.selected }, transfer);
    if (reply.state) page.state = reply.state;
    if (reply.result) showResult(reply.result, editLine(op, args, reply, before));
    if (reply.names) setNames(reply.names);
    // How long the command took until the page showed its outcome, for
    // DevTools' performance panel and bench/web.sh.
    performance.measure(`pixmend ${op}`, { start: started });
    return reply;
  } finally {
    clearTimeout(progressTimer);
    if (ui.progress.open) ui.progress.close();
    busy = false;
    document.body.removeAttribute('aria-busy');
    refresh();
  }
}

// The step an edit made, for the log, as Undo and Redo name it.
function editLine(op, args, { result, state }, before) {
  if (!result?.ok || !state) return '';
  if (op === 'addOrReplace') return state.undoText;
  // A command of the catalog made a step when the history shows a new one
  // (palette export, of a command that changes pictures, makes none).
  if (op === 'run') {
    const stepped = state.canUndo && (state.undoSteps !== before.undoSteps ||
      state.undoText !== before.undoText || (before.canRedo && !state.canRedo));
    return page.commands.get(args.command)?.changes !== 'none' && stepped ? state.undoText : '';
  }
  if (op !== 'edit' || args.method === 'chooseNameEncoding') return '';
  if (args.method === 'undo') return state.canRedo ? `Undo ${state.redoText}` : '';
  if (args.method === 'redo') return state.canUndo ? `Redo ${state.undoText}` : '';
  return state.undoText;
}

// The command's log lines, the edit it made and its error reach the log;
// the error shows in the box too.
function showResult(result, edit = '') {
  appendLog([...(result.log ?? []), ...(edit ? [edit] : []), ...(result.error ? [errorText(result)] : [])]);
  if (result.error) {
    showMessage(errorText(result));
  } else if (result.cancelled) {
    showMessage('Cancelled.');
  } else {
    hideMessage();
  }
}

// Lines at the log's end, in one piece (a command on thousands of pictures
// logs a line for each), and the log scrolled to them.
function appendLog(lines) {
  if (!lines.length) return;
  ui.log.append(`${lines.join('\n')}\n`);
  ui.log.scrollTop = ui.log.scrollHeight;
}

// An error as the window shows it: the sentence a person reads first (the
// advice in the user's terms, where the core gives one), the inner detail
// after it.
function errorText({ error, reason, advised }) {
  const lines = advised ? [withFullStop(reason), error] : [error, reason];
  return lines.filter(Boolean).join('\n');
}

// The error box's full-stop rule: a full stop unless the text ends in one
// or in a character before it.
function withFullStop(text) {
  return text && text.charCodeAt(text.length - 1) > 0x2e ? `${text}.` : text;
}

function showMessage(text) {
  ui.messageText.textContent = text;
  ui.message.hidden = false;
}

function hideMessage() {
  ui.message.hidden = true;
  ui.messageText.textContent = '';
}
// The box goes by its close button, or by Escape where nothing else takes it.
ui.messageClose.addEventListener('click', hideMessage);
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && !event.defaultPrevented && !ui.message.hidden && !ui.progress.open)
    hideMessage();
});

// The progress dialog's state for a new command: what it does, and Cancel
// ready for the commands it stops (it may be pressed before the dialog is
// up).
function prepareProgress(op) {
  ui.progressTask.textContent = { open: 'Loading…', dump: 'Dumping…', compress: 'Compressing…',
    undump: 'Reading the edited files…', save: 'Saving…' }[op] ?? 'Working…';
  ui.progressBar.removeAttribute('value');
  ui.cancel.disabled = !link.cancels(op);
  cancelling = false;
}

function openProgress() {
  if (!ui.progress.open) ui.progress.showModal();
}

function showProgress({ what, a, b }) {
  if (what === 'started') {
    // (Once Cancel is pressed the dialog says so, whatever runs to undo it.)
    if (!cancelling) ui.progressTask.textContent = `${a}…`;
    if (b > 0) {
      ui.progressBar.max = b;
      ui.progressBar.value = 0;
    }
  } else if (what === 'advanced' && ui.progressBar.max > 1) {
    ui.progressBar.value = a;
  }
}

function cancel() {
  if (ui.cancel.disabled) return;
  cancelling = true;
  ui.cancel.disabled = true;
  ui.progressTask.textContent = 'Cancelling…';
  link.cancel();
}
ui.cancel.addEventListener('click', cancel);
ui.progress.addEventListener('cancel', (event) => {
  // Escape asks Cancel; the dialog closes when the command has stopped.
  event.preventDefault();
  cancel();
});

// ---- The names list ----

function setNames(names) {
  const changed = names.length !== page.names.length ||
    names.some((entry, i) => entry.name !== page.names[i]?.name);
  const marksChanged = changed ||
    names.some((entry, i) => entry.warnings.join('\n') !== page.names[i].warnings.join('\n'));
  page.names = names;
  if (changed) page.warnings.clear();
  if (page.selected >= names.length) page.selected = names.length - 1;
  if (page.selected < 0 && names.length > 0) page.selected = 0;
  if (marksChanged) renderNames();
  else showSelection();
}

const namesList = new NamesList(ui.names, (index) => select(index));

// The names with their marks, drawn afresh.
function renderNames() {
  namesList.setEntries(page.names, page.warnings);
  showSelection();
}

// The selected name marked and in view.
function showSelection() {
  namesList.select(page.selected);
}

function select(index) {
  if (index < 0 || index >= page.names.length) return;
  page.selected = index;
  showSelection();
  refresh();
  showPicture();
}

ui.names.addEventListener('keydown', (event) => {
  const last = page.names.length - 1;
  const moves = { ArrowUp: page.selected - 1, ArrowDown: page.selected + 1, Home: 0, End: last,
    PageUp: page.selected - 10, PageDown: page.selected + 10 };
  if (event.altKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
    event.preventDefault();
    movePicture(event.key === 'ArrowUp' ? -1 : 1);
  } else if (event.key in moves && !event.altKey) {
    event.preventDefault();
    select(Math.max(0, Math.min(last, moves[event.key])));
  } else if (event.key === 'Delete') {
    event.preventDefault();
    removePicture();
  } else if (event.key === 'F2' || event.key === 'Enter') {
    // Enter and F2 go to the name, to rename the picture.
    event.preventDefault();
    // The form of the picture just selected, once it has arrived.
    pictureShown.then(() => {
      const field = ui.settings.elements.namedItem('Name');
      if (field) {
        field.focus();
        field.select();
      }
    });
  }
});

// ---- The picture ----

let pictureRequest = 0;
let pictureShown = Promise.resolve();

function showPicture() {
  pictureShown = fetchPicture();
  return pictureShown;
}

async function fetchPicture() {
  const index = page.selected;
  const asked = ++pictureRequest;
  if (index < 0) {
    page.picture = null;
    renderPicture();
    renderSettings();
    return;
  }
  const reply = await link.request('picture', { index, selected: index });
  if (asked !== pictureRequest) return; // another picture was asked for since
  page.picture = { index, properties: reply.properties, pixels: reply.pixels };
  renderPicture();
  renderSettings();
}

const view = new PictureView({
  frame: ui.viewFrame, sizer: ui.viewSizer, canvas: ui.view, readout: ui.readout,
  // The zoom menu follows the view's own zoom (Fit, Ctrl+wheel).
  onZoom: (zoom, fit) => {
    if (fit) return;
    const listed = [...ui.zoom.options].find((option) => Number(option.value) === zoom);
    ui.zoom.querySelector('option[data-other]')?.remove();
    if (listed) {
      ui.zoom.value = listed.value;
    } else {
      const other = new Option(zoomText(zoom), String(zoom));
      other.dataset.other = 'true';
      ui.zoom.add(other);
      ui.zoom.value = other.value;
    }
  },
});
view.setZoom(ui.zoom.value);

function viewOptions() {
  return { grid: ui.showGrid.checked, checkerboard: ui.showCheckerboard.checked };
}

function renderPicture() {
  renderPalette();
  renderAnimation();
  const shown = page.picture;
  view.show(shown?.pixels, shown?.properties, viewOptions());
  const facts = shown?.properties?.facts;
  ui.facts.textContent = shown?.pixels?.problem
    ? shown.pixels.problem
    : facts
      ? [facts.kind, facts.width && `${facts.width}×${facts.height}`, facts.bits && `${facts.bits}-bit`,
        facts.compression, `${facts.bytes} bytes`].filter(Boolean).join(', ')
      : '';
}

for (const control of [ui.showGrid, ui.showCheckerboard])
  control.addEventListener('change', () => view.setOptions(viewOptions()));
ui.zoom.addEventListener('change', () => {
  if (!ui.zoom.selectedOptions[0]?.dataset.other) ui.zoom.querySelector('option[data-other]')?.remove();
  view.setZoom(ui.zoom.value);
});

// The zoom keys, where they type nothing: + and - step, 0 fits, 1 is 1×.
function zoomByKey(key) {
  const steps = { '+': 1, '=': 1, '-': -1 };
  if (key in steps) view.step(steps[key]);
  else if (key === '0' || key === '1') {
    ui.zoom.querySelector('option[data-other]')?.remove();
    ui.zoom.value = key === '0' ? 'fit' : '1';
    view.setZoom(ui.zoom.value);
  } else return false;
  return true;
}

// ---- The settings form ----

function renderSettings() {
  const properties = page.picture?.properties;
  const fields = [];
  const checked = [];
  const add = (setting, extra) => {
    const id = `setting-${extra ? 'extra-' : ''}${setting.name}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = setting.name;
    const input = document.createElement('input');
    input.id = id;
    input.name = setting.name;
    if (setting.kind === 'switch') {
      input.type = 'checkbox';
      input.checked = setting.text === 'true';
    } else {
      input.type = 'text';
      input.value = setting.text;
      input.readOnly = setting.kind === 'other';
    }
    input.dataset.text = setting.text;
    input.addEventListener('change', () => applySetting(input, setting.name));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && input.type === 'text') {
        // Enter applies the text and goes back to the list, as a rename in
        // a list does.
        event.preventDefault();
        applySetting(input, setting.name).then(() => ui.names.focus());
      } else if (event.key === 'Escape') {
        input.value = input.dataset.text;
        checkTyped(input, setting.name);
        ui.names.focus();
      }
    });
    fields.push(label);
    if (setting.kind === 'color') {
      // A colour picker beside the text: what it picks goes into the text
      // as #RRGGBB and is applied when the picker closes.
      const picker = document.createElement('input');
      picker.type = 'color';
      picker.id = `${id}-picker`;
      picker.setAttribute('aria-label', `${setting.name}: pick a colour`);
      picker.value = setting.rgb ?? '#000000';
      picker.addEventListener('input', () => {
        input.value = picker.value.toUpperCase();
        checkTyped(input, setting.name);
      });
      picker.addEventListener('change', () => {
        input.value = picker.value.toUpperCase();
        applySetting(input, setting.name);
      });
      const field = document.createElement('span');
      field.className = 'field';
      field.append(input, picker);
      fields.push(field);
    } else {
      fields.push(input);
    }
    if (!extra && setting.kind !== 'switch') {
      // What Check would find in the value, under the field, as it is typed.
      const finding = document.createElement('p');
      finding.className = 'finding';
      finding.id = `${id}-finding`;
      finding.setAttribute('aria-live', 'polite');
      input.setAttribute('aria-describedby', finding.id);
      fields.push(finding);
      // (A switch applies as it is clicked: its findings come with the
      // others' once it is set.)
      if (input.type === 'text') {
        checked.push({ input, name: setting.name });
        input.addEventListener('input', () => checkTyped(input, setting.name));
      }
    }
  };
  if (properties) {
    for (const setting of properties.settings) add(setting, false);
    if (properties.extras.length) {
      const heading = document.createElement('h3');
      heading.textContent = 'Other settings';
      fields.push(heading);
      for (const setting of properties.extras) add(setting, true);
    }
  }
  ui.settings.replaceChildren(...fields);
  checkShown(checked);
}

// The findings of the values shown, each under the first field that gives
// it (a pattern's misfit comes from its size and its skip alike).
async function checkShown(checked) {
  const index = page.selected;
  const shown = new Set();
  for (const { input, name } of checked) {
    // (Another picture shown since: its own checks follow.)
    if (index !== page.selected || !input.isConnected) return;
    const answer = await checkSetting(index, name, settingText(input));
    if (!answer || !input.isConnected) return;
    const texts = (answer.findings ?? []).filter((text) => !shown.has(text));
    texts.forEach((text) => shown.add(text));
    showFinding(input, answer.error ? { error: answer.error } : { findings: texts });
  }
}

function settingText(input) {
  return input.type === 'checkbox' ? String(input.checked) : input.value;
}

// Asks the core what Check would find were the setting given text.
async function checkSetting(index, name, text) {
  if (index < 0) return null;
  const reply = await link.request('checkSetting', { index, name, text, selected: index });
  return reply?.check ?? null;
}

// Checks what is typed, the latest text only.
const typing = new WeakMap();
async function checkTyped(input, name) {
  const text = settingText(input);
  typing.set(input, text);
  const answer = await checkSetting(page.selected, name, text);
  if (answer && input.isConnected && typing.get(input) === text) showFinding(input, answer);
}

function showFinding(input, { findings = [], error = '', refused = false }) {
  const line = document.getElementById(input.getAttribute('aria-describedby'));
  if (!line) return;
  line.textContent = error || findings.join('; ');
  line.classList.toggle('refused', Boolean(error) || refused);
}

async function applySetting(input, name) {
  const text = settingText(input);
  if (text === input.dataset.text) return;
  const before = input.dataset.text;
  // A picture keeps a name: an empty one is not applied.
  if (name === 'Name' && text === '') {
    input.value = before;
    showFinding(input, { error: `A picture needs a name: it stays "${before}".`, refused: true });
    return;
  }
  // Enter and the change on leaving the field apply it once.
  input.dataset.text = text;
  const index = page.selected;
  const args = name === 'Name' ? ['rename', [index, text]] : ['setSetting', [index, name, text]];
  const reply = await run('edit', { method: args[0], args: args[1] });
  if (!reply || reply.result?.error) {
    input.dataset.text = before;
    input.value = before;
  }
  await showPicture();
}
ui.settings.addEventListener('submit', (event) => event.preventDefault());

// ---- Commands ----

function refresh() {
  const has = page.state.pictures > 0;
  const selected = page.selected >= 0 && page.selected < page.names.length;
  const enabled = (selected ? page.state.enabledWithSelection : page.state.enabled) ?? {};
  const loaded = page.fileName !== '' || has;
  ui.save.disabled = busy || !loaded;
  ui.saveAs.disabled = busy || !loaded;
  ui.newList.disabled = busy;
  ui.undo.disabled = busy || !page.state.canUndo;
  ui.redo.disabled = busy || !page.state.canRedo;
  ui.undo.title = page.state.canUndo ? `Undo ${page.state.undoText} (Ctrl+Z)` : 'Undo (Ctrl+Z)';
  ui.redo.title = page.state.canRedo ? `Redo ${page.state.redoText} (Ctrl+Shift+Z)` : 'Redo (Ctrl+Shift+Z)';
  ui.dumpZip.disabled = busy || !enabled.dump || !has;
  ui.dumpFolder.disabled = busy || !enabled.dump || !has || !canPickFolder();
  ui.dumpFolder.title = canPickFolder() ? '' : 'This browser cannot write into a folder: use Dump as zip';
  ui.compress.disabled = busy || !enabled.compress || !has;
  ui.check.disabled = busy || !loaded;
  ui.moveUp.disabled = busy || !enabled.move || !selected || page.selected === 0;
  ui.moveDown.disabled = busy || !enabled.move || !selected || page.selected === page.names.length - 1;
  ui.remove.disabled = busy || !enabled.remove || !selected;
  setLabelEnabled(ui.undumpLabel, !busy && enabled.undump && has);
  // With no list open, Add… starts one, as the command line's add does.
  setLabelEnabled(ui.addLabel, !busy);
  setLabelEnabled(ui.replaceLabel, !busy && enabled.replace && selected);
  ui.infoJson.disabled = busy || !enabled.info || !loaded;
  ui.unpackZip.disabled = busy || !enabled.unpack || !has;
  setLabelEnabled(ui.packLabel, !busy && enabled.pack !== false);
  ui.exportPicture.disabled = busy || !enabled.export || !selected;
  const palette = !busy && enabled.palette && selected && Boolean(page.picture?.pixels?.palette);
  for (const control of [ui.paletteExport, ui.paletteColour, ui.paletteFormat, ui.paletteAt])
    control.disabled = !palette;
  setLabelEnabled(ui.paletteImportLabel, palette);
  setLabelEnabled(ui.paletteRemapLabel, palette);
  ui.animationExport.disabled = busy || !enabled.animation || !selected || !animation.cellCount;
  ui.fileName.textContent = page.fileName ? `${page.fileName}${page.state.changed ? ' •' : ''}` : '';
  // The tab is titled as the window is: the file's name, marked while it
  // has changes not saved.
  document.title = page.fileName ? `${ui.fileName.textContent} — Pixmend` : 'Pixmend';
  warnBeforeLeaving(Boolean(page.state.changed));
  ui.sampleHint.hidden = loaded;
  if (page.state.nameEncoding) ui.encoding.value = page.state.nameEncoding;
  const auto = ui.encoding.querySelector('option[value="auto"]');
  if (auto) auto.textContent = `auto (${page.state.detectedEncoding ?? 'UTF-8'})`;
}

// While changes are not saved, closing or reloading the tab asks first. The
// listener is there only then, so that the browser can keep a page without
// changes for Back and Forward.
function confirmLeaving(event) {
  event.preventDefault();
  event.returnValue = '';
}
let warning = false;
function warnBeforeLeaving(unsaved) {
  if (unsaved === warning) return;
  warning = unsaved;
  if (unsaved) window.addEventListener('beforeunload', confirmLeaving);
  else window.removeEventListener('beforeunload', confirmLeaving);
}

// The file inputs' labels act as buttons: focusable and pressed by Enter or
// Space only while the command can run.
function setLabelEnabled(label, enabled) {
  label.setAttribute('aria-disabled', String(!enabled));
  label.tabIndex = enabled ? 0 : -1;
  document.getElementById(label.htmlFor).disabled = !enabled;
}
for (const label of document.querySelectorAll('label.button')) {
  label.addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && label.getAttribute('aria-disabled') !== 'true') {
      event.preventDefault();
      document.getElementById(label.htmlFor).click();
    }
  });
}

// The file goes to the worker as it is (a File is a handle, not its bytes):
// the core reads it there.
async function openFile(file, name = file?.name, handle = null) {
  if (!file) return;
  const before = page.selected;
  page.selected = -1;
  const reply = await run('open', { name, file });
  if (!reply) {
    page.selected = before;
    return;
  }
  if (reply.result.ok) {
    page.fileName = name;
    page.saveHandle = handle;
  } else {
    // The list held before stays open when the file could not be read,
    // and so does its selection.
    page.selected = before;
  }
  setNames(reply.names ?? []);
  refresh();
  await showPicture();
}

// A new, empty list, as the command line starts one: Add… puts pictures
// into it. Changes not saved are given up only when the user says so.
ui.newList.addEventListener('click', newList);
async function newList() {
  if (busy) return;
  if (page.state.changed && !confirm(`Discard the changes to ${page.fileName || 'untitled.dxg'}?`)) return;
  page.selected = -1;
  const reply = await run('newList');
  if (!reply?.result?.ok) return;
  page.fileName = 'untitled.dxg';
  page.saveHandle = null;
  setNames(reply.names ?? []);
  refresh();
  await showPicture();
}

ui.openInput.addEventListener('change', async () => {
  await openFile(ui.openInput.files[0]);
  ui.openInput.value = '';
});
ui.openSample.addEventListener('click', async () => {
  const { sampleName, sampleBytes } = await import('./sample.js');
  await openFile(new Blob([sampleBytes()]), sampleName);
});

// Dropping a DXG file opens it; dropping pictures on an open list unDumps them.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = [...event.dataTransfer.files];
  const list = files.find((file) => /\.dxg$/i.test(file.name));
  if (list) await openFile(list);
  else if (files.length && page.state.pictures > 0) await undumpFiles(files);
});

ui.save.addEventListener('click', save);
async function save() {
  if (ui.save.disabled) return;
  await saveAs(page.fileName || 'untitled.dxg', page.saveHandle);
}

// Saves the list as name: into the file handle when there is one (the
// file picked in Save as… or opened from the desktop), else as a download.
async function saveAs(name, handle = null) {
  const reply = await run('save', { name });
  if (!reply?.result?.ok || !reply.files.length) return false;
  const { bytes } = reply.files[0];
  if (handle) {
    try {
      await writeIntoFile(handle, bytes);
    } catch (error) {
      showMessage(`${name} could not be written: ${error?.message ?? error}`);
      appendLog([`${name} could not be written: ${error?.message ?? error}`]);
      return false;
    }
  } else {
    downloadBytes(reply.files[0].name, bytes);
  }
  page.fileName = name;
  page.saveHandle = handle;
  refresh();
  return true;
}

// Save as…: the browser's save picker where it has one, else a name for
// the download.
ui.saveAs.addEventListener('click', chooseAndSave);
async function chooseAndSave() {
  if (ui.saveAs.disabled) return;
  const suggested = page.fileName || 'untitled.dxg';
  if (canPickSaveFile()) {
    let handle;
    try {
      handle = await pickSaveFile(suggested);
    } catch (error) {
      showMessage(`The save picker failed: ${error?.message ?? error}`);
      return;
    }
    if (handle) await saveAs(handle.name, handle);
    return;
  }
  ui.saveAsName.value = suggested;
  ui.saveAsDialog.returnValue = '';
  ui.saveAsDialog.showModal();
  ui.saveAsName.select();
  await new Promise((resolve) => ui.saveAsDialog.addEventListener('close', resolve, { once: true }));
  const typed = ui.saveAsName.value.trim().split(/[/\\]/).pop();
  if (ui.saveAsDialog.returnValue !== 'save' || !typed) return;
  // A name without an extension is given the list's.
  await saveAs(/\.[^.]+$/.test(typed) ? typed : `${typed}.dxg`);
}

ui.undo.addEventListener('click', () => undoRedo('undo'));
ui.redo.addEventListener('click', () => undoRedo('redo'));
async function undoRedo(method) {
  if ((method === 'undo' ? ui.undo : ui.redo).disabled) return;
  const reply = await run('edit', { method, args: [] });
  const row = reply?.result?.row ?? -1;
  if (row >= 0) page.selected = Math.min(row, page.names.length - 1);
  showSelection();
  refresh();
  await showPicture();
}

// The dump's files are named after the list as the core names them: ships.dxg
// gives ships.0000.png...
async function dumpName() {
  const rules = { listName: page.fileName || 'untitled.dxg', kind: ui.dumpKind.value, selected: -1 };
  return (await link.request('rules', rules)).dumpName;
}

ui.dumpZip.addEventListener('click', async () => {
  const name = await dumpName();
  const reply = await run('dump', { name });
  if (reply?.result?.ok && reply.files.length)
    downloadBytes(name.replace(/\.[^.]*$/, '.zip'), zipFiles(reply.files));
});
ui.dumpFolder.addEventListener('click', async () => {
  let folder;
  try {
    folder = await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch {
    return; // the user closed the picker
  }
  const reply = await run('dump', { name: await dumpName() });
  if (reply?.result?.ok) {
    await saveIntoFolder(folder, reply.files);
    appendLog([`Written into the folder ${folder.name}: ${reply.files.length} files`]);
  }
});

ui.undumpInput.addEventListener('change', async () => {
  await undumpFiles([...ui.undumpInput.files]);
  ui.undumpInput.value = '';
});
async function undumpFiles(files) {
  if (!files.length) return;
  // unDump reads the numbered files of the first one picked, as the
  // command line's undump does with the name it is given.
  const fileNames = files.map((file) => file.name);
  const { numbered } = await link.request('rules', { fileNames, selected: -1 });
  const picked = (numbered.length ? numbered : fileNames).sort()[0];
  await run('undump', { files: files.map((file) => ({ name: file.name, file })), picked });
  await showPicture();
}

ui.compress.addEventListener('click', async () => {
  await run('compress', { convertTo8Bit: ui.convert8.checked });
  await showPicture();
});

ui.check.addEventListener('click', async () => {
  const reply = await run('check');
  if (!reply?.check) return;
  appendLog(reply.check.report.trimEnd().split('\n'));
  page.warnings = new Map(reply.check.findings.map((found) => [found.index, found.warnings]));
  renderNames();
});

ui.encoding.addEventListener('change', async () => {
  await run('edit', { method: 'chooseNameEncoding', args: [ui.encoding.value] });
  await showPicture();
});

async function addOrReplace(file, replace) {
  if (!file) return;
  const reply = await run('addOrReplace', { index: page.selected, name: file.name, file, replace });
  if (!replace && reply?.result?.ok) {
    page.selected = reply.result.row;
    if (!page.fileName) page.fileName = 'untitled.dxg';
    refresh();
  }
  showSelection();
  await showPicture();
}
ui.addInput.addEventListener('change', async () => {
  await addOrReplace(ui.addInput.files[0], false);
  ui.addInput.value = '';
});
ui.replaceInput.addEventListener('change', async () => {
  await addOrReplace(ui.replaceInput.files[0], true);
  ui.replaceInput.value = '';
});

ui.remove.addEventListener('click', removePicture);
async function removePicture() {
  if (ui.remove.disabled) return;
  const reply = await run('edit', { method: 'remove', args: [page.selected] });
  if (reply?.result?.ok) page.selected = reply.result.row;
  showSelection();
  refresh();
  ui.names.focus();
  await showPicture();
}

ui.moveUp.addEventListener('click', () => movePicture(-1));
ui.moveDown.addEventListener('click', () => movePicture(1));
async function movePicture(by) {
  const to = page.selected + by;
  if (page.selected < 0 || to < 0 || to >= page.names.length || busy) return;
  const reply = await run('edit', { method: 'move', args: [page.selected, to] });
  if (reply?.result?.ok) page.selected = to;
  showSelection();
  refresh();
  await showPicture();
}

// ---- The catalog's commands through the worker's one run ----

// Runs a command of the core's catalog as pixmend-cli runs it: words are its
// argument words as a command line gives them (options only when given);
// {write: NAME} names a file it writes, which comes back.
function runCommand(command, words = [], { files = [], folder = null, json = false } = {}) {
  return run('run', { command, words: placedWords(command, words), files, folder, json });
}

// The words in the places of the command's arguments, as pixmend-cli's
// parser places them: an option takes the next word when it starts with the
// option's key, and is left out (null) otherwise.
function placedWords(command, words) {
  const described = page.commands.get(command);
  if (!described) return words;
  const placed = [];
  let next = 0;
  for (const argument of described.arguments) {
    const word = words[next];
    if (argument.kind === 'option') {
      const given = typeof word === 'string' && word.startsWith(argument.key);
      placed.push(given ? word : null);
      if (given) next += 1;
    } else {
      placed.push(next < words.length ? word : null);
      next += 1;
    }
  }
  return placed;
}

// The picture's own name, as a file name (Export's and the palette's
// downloads are named after it, as the window's dialogs suggest).
function pictureFileName(extension) {
  const name = page.names[page.selected]?.name || 'picture';
  const plain = name.replace(/[/\\:*?"<>|\x00-\x1f]/g, '_').replace(/^\.+/, '') || 'picture';
  return `${plain}.${extension}`;
}

function downloadWritten(reply) {
  if (!reply?.result?.ok || !reply.files?.length) return false;
  for (const file of reply.files) downloadBytes(file.name, file.bytes);
  return true;
}

ui.exportPicture.addEventListener('click', async () => {
  if (ui.exportPicture.disabled) return;
  downloadWritten(await runCommand('export', [{ write: pictureFileName(ui.exportKind.value) }]));
});

// The list's name without its extension: unpack's folder is named so.
function listBaseName() {
  return (page.fileName || 'untitled.dxg').replace(/\.[^.]*$/, '') || 'untitled';
}

// Unpack writes a folder, which comes as one zip holding it.
ui.unpackZip.addEventListener('click', async () => {
  if (ui.unpackZip.disabled) return;
  const reply = await runCommand('unpack', [{ write: listBaseName() }]);
  if (reply?.result?.ok && reply.files.length) downloadBytes(`${listBaseName()}.zip`, zipFiles(reply.files));
});

// Pack reads a zip of such a folder, as pixmend-cli's pack reads the folder:
// the list built takes the place of the one held.
ui.packInput.addEventListener('change', async () => {
  const file = ui.packInput.files[0];
  ui.packInput.value = '';
  if (!file || busy) return;
  if (page.state.changed && !confirm(`Discard the changes to ${page.fileName || 'untitled.dxg'}?`)) return;
  const name = file.name.replace(/\.zip$/i, '') || 'folder';
  let entries;
  try {
    entries = unzipFolder(new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    const text = `${file.name} cannot be read as a zip: ${error?.message ?? error}`;
    appendLog([text]);
    showMessage(text);
    return;
  }
  const before = page.selected;
  page.selected = -1;
  const reply = await runCommand('pack', [{ folder: name }], { folder: { name, entries } });
  if (reply?.result?.ok) {
    page.fileName = `${name}.dxg`;
    page.saveHandle = null;
    page.selected = page.names.length ? 0 : -1;
  } else {
    page.selected = before;
  }
  showSelection();
  refresh();
  await showPicture();
});

// Info as pixmend-cli --json prints it, downloaded as a file.
ui.infoJson.addEventListener('click', async () => {
  if (ui.infoJson.disabled) return;
  const reply = await runCommand('info', [], { json: true });
  if (!reply?.result?.ok) return;
  const name = (page.fileName || 'untitled.dxg').replace(/\.[^.]*$/, '') + '.json';
  downloadBytes(name, new TextEncoder().encode(reply.result.output));
});

// ---- The palette ----

const PALETTE_FORMATS = { gpl: ['gpl', ''], pal: ['pal', ''], act: ['act', ''], riff: ['pal', 'riff:'],
  hex: ['hex', ''], png: ['png', ''] };

function renderPalette() {
  const colours = page.picture?.pixels?.palette;
  ui.palettePanel.hidden = !colours;
  if (!colours) return;
  page.entry = Math.min(page.entry, colours.length - 1);
  ui.paletteCount.textContent = `${colours.length} colours`;
  ui.swatches.replaceChildren(...colours.map((colour, i) => {
    const swatch = document.createElement('span');
    swatch.style.background = colour;
    swatch.title = `${i}: ${colour}`;
    swatch.role = 'option';
    swatch.id = `swatch-${i}`;
    swatch.dataset.index = String(i);
    return swatch;
  }));
  chooseEntry(page.entry);
  refresh();
}

function chooseEntry(index) {
  const colours = page.picture?.pixels?.palette;
  if (!colours?.length) return;
  page.entry = Math.max(0, Math.min(colours.length - 1, index));
  for (const swatch of ui.swatches.children)
    swatch.setAttribute('aria-selected', String(Number(swatch.dataset.index) === page.entry));
  ui.swatches.setAttribute('aria-activedescendant', `swatch-${page.entry}`);
  ui.paletteEntry.textContent = `Entry ${page.entry}`;
  ui.paletteColour.value = colours[page.entry];
}

ui.swatches.addEventListener('click', (event) => {
  const index = event.target?.dataset?.index;
  if (index !== undefined) chooseEntry(Number(index));
});
ui.swatches.addEventListener('keydown', (event) => {
  const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -16, ArrowDown: 16 };
  if (event.key in moves) {
    event.preventDefault();
    chooseEntry(page.entry + moves[event.key]);
  } else if (event.key === 'Enter') {
    event.preventDefault();
    ui.paletteColour.click();
  }
});

// Each change is one step of the history, as in the window.
async function changePalette(words, files = []) {
  const reply = await runCommand('palette', words, { files });
  await showPicture();
  return reply;
}

ui.paletteColour.addEventListener('change', async () => {
  const colour = ui.paletteColour.value.toUpperCase();
  if (colour.toLowerCase() === page.picture?.pixels?.palette?.[page.entry]) return;
  await changePalette(['set', `${page.entry}=${colour}`]);
});

ui.paletteExport.addEventListener('click', async () => {
  if (ui.paletteExport.disabled) return;
  const [extension, prefix] = PALETTE_FORMATS[ui.paletteFormat.value];
  downloadWritten(await runCommand('palette', ['export', { write: pictureFileName(extension), prefix }]));
});

async function paletteFromFile(action, input) {
  const file = input.files[0];
  input.value = '';
  if (!file) return;
  const at = action === 'import' && ui.paletteAt.checked ? `at=${page.entry}` : null;
  await changePalette([action, file.name, at], [{ name: file.name, file }]);
}
ui.paletteImportInput.addEventListener('change', () => paletteFromFile('import', ui.paletteImportInput));
ui.paletteRemapInput.addEventListener('change', () => paletteFromFile('remap', ui.paletteRemapInput));

// ---- The animation ----

const animation = new AnimationPreview(ui.animationView, (cell, count) => {
  ui.animationCell.textContent = cell >= 0 ? `Cell ${cell + 1} of ${count}` : '';
});

function renderAnimation() {
  const pixels = page.picture?.pixels;
  const grid = page.picture?.properties?.grid;
  const shown = page.picture && page.picture.index === animation.shownIndex;
  const cellsBefore = animation.cellCount;
  animation.show(pixels, grid);
  animation.shownIndex = page.picture?.index;
  const count = animation.cellCount;
  ui.animationPanel.hidden = count < 1;
  for (const input of [ui.animationFirst, ui.animationLast]) input.max = String(Math.max(count, 1));
  // Another picture, or other cells: the range is all of them again.
  if (!shown || cellsBefore !== count) {
    ui.animationFirst.value = '1';
    ui.animationLast.value = String(Math.max(count, 1));
  }
  animation.setOptions(animationOptions());
  ui.animationPlay.textContent = 'Play';
}

function boundedNumber(input, low, high) {
  const value = Math.round(Number(input.value));
  return Number.isFinite(value) ? Math.max(low, Math.min(high, value)) : low;
}

// The options as typed, within their bounds; cells count from 1 on the page.
function animationOptions() {
  const count = Math.max(animation.cellCount, 1);
  const first = boundedNumber(ui.animationFirst, 1, count);
  const last = boundedNumber(ui.animationLast, first, count);
  return {
    rate: boundedNumber(ui.animationRate, MIN_RATE, MAX_RATE), first: first - 1, last: last - 1,
    bounce: ui.animationMode.value === 'bounce', background: ui.animationBackground.value,
  };
}

for (const control of [ui.animationRate, ui.animationFirst, ui.animationLast, ui.animationMode,
  ui.animationBackground])
  control.addEventListener('change', () => animation.setOptions(animationOptions()));

function togglePlay() {
  ui.animationPlay.textContent = animation.toggle() ? 'Pause' : 'Play';
}
ui.animationPlay.addEventListener('click', togglePlay);
ui.animationView.addEventListener('keydown', (event) => {
  if (event.key === ' ') {
    event.preventDefault();
    togglePlay();
  } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    event.preventDefault();
    animation.pause();
    ui.animationPlay.textContent = 'Play';
    animation.advance(event.key === 'ArrowLeft' ? -1 : 1);
  }
});

// The GIF as pixmend-cli's animation writes it with the same options.
ui.animationExport.addEventListener('click', async () => {
  if (ui.animationExport.disabled) return;
  const { rate, first, last, bounce } = animationOptions();
  const words = [`rate=${rate}`, `range=${first}-${last}`, `mode=${bounce ? 'bounce' : 'loop'}`,
    { write: pictureFileName('gif') }];
  downloadWritten(await runCommand('animation', words));
});

// Keyboard shortcuts of the whole page.
document.addEventListener('keydown', (event) => {
  const ctrl = event.ctrlKey || event.metaKey;
  if (!ctrl) return;
  const key = event.key.toLowerCase();
  const inText = event.target instanceof HTMLInputElement && event.target.type === 'text';
  if (key === 'z' && !inText) {
    event.preventDefault();
    undoRedo(event.shiftKey ? 'redo' : 'undo');
  } else if (key === 'y' && !inText) {
    event.preventDefault();
    undoRedo('redo');
  } else if (key === 's') {
    event.preventDefault();
    if (event.shiftKey) chooseAndSave();
    else save();
  } else if (key === 'n' && event.altKey) {
    event.preventDefault();
    newList();
  } else if (key === 'o') {
    event.preventDefault();
    ui.openInput.click();
  }
});

// Keys that type nothing where the focus is: ? for the keyboard help, and
// the zoom keys.
function typesText(target) {
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement ||
    (target instanceof HTMLInputElement && !['checkbox', 'color', 'button'].includes(target.type));
}
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
  if (typesText(event.target) || document.querySelector('dialog[open]')) return;
  if (event.key === '?') {
    event.preventDefault();
    showHelp();
  } else if (zoomByKey(event.key)) {
    event.preventDefault();
  }
});

function showHelp() {
  if (!ui.helpDialog.open) ui.helpDialog.showModal();
}
ui.help.addEventListener('click', showHelp);

// Opened from the desktop (the installed page is the handler of .dxg
// files): the file comes through the launch queue, as a handle, which Save
// writes back to.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files }) => {
    const [handle] = files ?? [];
    if (!handle || handle.kind !== 'file') return;
    await link.ready;
    await started;
    let file;
    try {
      file = await handle.getFile();
    } catch (error) {
      showMessage(`${handle.name} could not be read: ${error?.message ?? error}`);
      return;
    }
    if (page.state.changed && !confirm(`Discard the changes to ${page.fileName || 'untitled.dxg'}?`)) return;
    await openFile(file, file.name, handle);
  });
}

// ---- Start ----

async function start() {
  // The code pages offered are the core's, those this build's iconv has.
  const { codePages, catalog } = await link.ready;
  page.commands = new Map(catalog.map((command) => [command.name, command]));
  const options = [['auto', 'auto'], ...codePages.map((name) => [name, name])];
  ui.encoding.replaceChildren(...options.map(([value, text]) => new Option(text, value)));
  page.state = (await link.request('check', { selected: -1 })).state;
  refresh();
  document.body.dataset.ready = 'true';
  ui.openLabel.focus();
}
const started = start();

if ('serviceWorker' in navigator && location.protocol !== 'file:')
  navigator.serviceWorker.register('./service_worker.js').catch(() => {});
