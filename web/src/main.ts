import './style.css';
import { App } from './app';
import { analysisView } from './ui/analysis';
import { h, setText, toggleClass } from './ui/dom';
import { keyAction } from './keys';
import { fixView } from './ui/fix';
import { levelMatchPanel, monitorSwitch, statusArea } from './ui/header';
import { helpPanel } from './ui/help';
import { libraryView } from './ui/library';
import { slotStrip } from './ui/slots';
import { transport } from './ui/transport';

const app = new App(window as unknown as Record<string, unknown>, location.search);

const monitor = monitorSwitch(app);
const match = levelMatchPanel(app);
const status = statusArea(app);
const trans = transport(app);
const library = libraryView(app);
const analysis = analysisView(app);
const fix = fixView(app);
const slots = slotStrip(app);
const help = helpPanel();
status.help.addEventListener('click', () => help.toggle());

const libraryBtn = h('button', { type: 'button', class: 'toggle library-btn', 'aria-expanded': 'false', text: 'Library' });
libraryBtn.addEventListener('click', () => setDrawer(!document.body.classList.contains('drawer-open')));
function setDrawer(open: boolean) {
  toggleClass(document.body, 'drawer-open', open);
  libraryBtn.setAttribute('aria-expanded', String(open));
}
library.el.addEventListener('click', (e) => {
  if ((e.target as Element).closest('button.track')) setDrawer(false);
});

const tabs = [
  { id: 'analysis', text: 'Analysis', view: analysis },
  { id: 'fix', text: 'Fix chain', view: fix },
] as const;
let activeTab: string = tabs[0].id;
const tabButtons = tabs.map((t) => {
  const b = h('button', { type: 'button', role: 'tab', class: 'tab', id: `tab-${t.id}`, 'aria-controls': `panel-${t.id}`, text: t.text });
  b.addEventListener('click', () => {
    activeTab = t.id;
    render();
  });
  return b;
});
const tabPanels = tabs.map((t) => h('div', { role: 'tabpanel', class: 'panel', id: `panel-${t.id}`, 'aria-labelledby': `tab-${t.id}` }, t.view.el));

const noteText = h('span');
const noteClose = h('button', { type: 'button', class: 'small', text: 'OK' });
noteClose.addEventListener('click', () => app.dismissNote());
const note = h('div', { class: 'note', role: 'alert', hidden: true }, noteText, noteClose);

document.body.replaceChildren(
  h(
    'div',
    { class: 'shell' },
    h(
      'header',
      { class: 'top' },
      h('div', { class: 'brand' }, libraryBtn, h('span', { class: 'logo', text: 'Calyra' })),
      monitor.el,
      match.el,
      h('div', { class: 'top-right' }, status.el),
    ),
    note,
    trans.el,
    slots.el,
    h(
      'main',
      { class: 'body' },
      library.el,
      h('section', { class: 'work' }, h('div', { class: 'tabs' }, h('div', { class: 'tablist', role: 'tablist' }, ...tabButtons), trans.hostBox, analysis.analyzerToggle), ...tabPanels),
    ),
  ),
  help.el,
);

// Settings-driven parts redraw when something changed; live parts every frame.
let dirty = true;
function render() {
  dirty = false;
  monitor.update();
  match.update();
  trans.update();
  library.update();
  analysis.update();
  fix.update();
  tabs.forEach((t, i) => {
    const on = t.id === activeTab;
    toggleClass(tabButtons[i], 'on', on);
    tabButtons[i].setAttribute('aria-selected', String(on));
    tabPanels[i].hidden = !on;
  });
  app.setAnalysisShown(activeTab === 'analysis');
  setText(noteText, app.live.note);
  note.hidden = app.live.note === '';
}
app.subscribe(() => {
  dirty = true;
});

let wasNative = false;
function frame() {
  if (app.native && !wasNative) {
    wasNative = true;
    app.connected();
    dirty = true;
  }
  app.observe();
  if (dirty) render();
  monitor.frame();
  match.frame();
  status.frame();
  trans.frame();
  slots.frame();
  if (activeTab === 'analysis') analysis.frame();
  else fix.frame();
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);

// Keys (src/keys.ts): Space belongs to the host (start/stop the DAW), the
// others to the page. Typing in a field keeps its keys.
document.addEventListener('keydown', (e) => {
  const { key, code, ctrlKey, metaKey, altKey, repeat } = e;
  const action = keyAction({ key, code, ctrlKey, metaKey, altKey, repeat, target: e.target as HTMLElement | null });
  if (!action) return;
  if (action.kind === 'close') {
    if (help.open) help.set(false);
    else setDrawer(false);
    return;
  }
  e.preventDefault();
  switch (action.kind) {
    case 'hostSpace':
      if (app.native) app.hostSpace();
      else app.togglePlay();
      break;
    case 'playStop':
      app.togglePlay();
      break;
    case 'slot':
      app.selectSlot(action.index);
      break;
    case 'monitor':
      app.toggleMonitor();
      break;
    case 'loop': {
      const l = app.slot.loop;
      app.setLoop(l.a, l.b, !l.on);
      break;
    }
    case 'resetMeters':
      app.resetMeters();
      break;
    case 'help':
      help.toggle();
      break;
  }
});
