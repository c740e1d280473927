// Top bar: the monitor switch, level matching and the plug-in's status.

import type { App } from '../app';
import { armStageFailed, formatArmStage, formatDbChange, formatMetric } from '../format';
import { withKey } from '../keys';
import { h, segmented, setAttr, setHidden, setText, toggleClass } from './dom';

export function monitorSwitch(app: App) {
  const proj = h(
    'button',
    { type: 'button', class: 'mon mon-proj', 'aria-pressed': 'false', title: withKey('Hear the project', 'M') },
    h('span', { class: 'mon-name', text: 'Project' }),
  );
  // Until the active slot's clip is armed there is nothing to hear: the
  // button says so and is not lit.
  const refSub = h('span', { class: 'mon-sub', text: 'not loaded' });
  const ref = h(
    'button',
    { type: 'button', class: 'mon mon-ref', 'aria-pressed': 'false', title: withKey('Hear the reference', 'M') },
    h('span', { class: 'mon-name', text: 'Reference' }),
    refSub,
  );
  proj.addEventListener('click', () => app.setMonitor('project'));
  ref.addEventListener('click', () => app.setMonitor('reference'));
  // With no reference installed the plug-in passes the project, not silence.
  const note = h('span', { class: 'mon-note', role: 'status', hidden: true, text: 'Reference not ready: you hear the project' });
  const el = h(
    'div',
    { class: 'monitor', role: 'group', 'aria-label': 'What you hear (key M switches)' },
    proj,
    h('kbd', { class: 'mon-key', title: 'Press M to switch between project and reference', text: 'M' }),
    ref,
    note,
  );
  return {
    el,
    update() {
      const p = app.settings.monitor === 'project';
      toggleClass(proj, 'on', p);
      proj.setAttribute('aria-pressed', String(p));
      ref.setAttribute('aria-pressed', String(!p));
    },
    frame() {
      const p = app.settings.monitor === 'project';
      const ready = app.referenceReady;
      toggleClass(ref, 'on', !p && ready);
      toggleClass(ref, 'chosen', !p && !ready);
      setHidden(refSub, ready);
      setAttr(ref, 'title', withKey(ready ? 'Hear the reference' : 'Hear the reference, once one is loaded', 'M'));
      const info = app.bridge.pluginInfo;
      setHidden(note, !(app.native && !p && info !== null && info.clipLen <= 0));
    },
  };
}

/** What still separates the two as heard: short-term loudness plus each one's
 *  learned gain, reference minus project; about 0 LU once matched. */
export function heardDifference(app: App): string {
  const a = app.live.analysis;
  const lm = app.live.lm;
  if (!a || !lm || !a.ref.active || a.ref.s <= -100 || a.proj.s <= -100) return '';
  return `\u0394 heard ${formatDbChange(a.ref.s + lm.refTrimDb - (a.proj.s + lm.projTrimDb), 1, 'LU')}`;
}

export function levelMatchPanel(app: App) {
  const onBtn = h('button', { type: 'button', class: 'toggle', 'aria-pressed': 'false', text: 'Level match' });
  onBtn.addEventListener('click', () => app.setMatch(!app.settings.match.on));
  const scope = segmented(
    'Match when',
    [
      { value: 'solo', text: 'Solo only' },
      { value: 'always', text: 'Always' },
    ],
    (v) => app.setMatch(app.settings.match.on, v),
  );
  const metric = segmented(
    'Match by',
    [
      { value: 'r128', text: 'LUFS', title: 'Short-term loudness to the broadcast standard (BS.1770)' },
      { value: 'lufs', text: 'Quick', title: 'A quick K-weighted level of the mono mix, not the standard' },
      { value: 'rms', text: 'RMS' },
    ],
    (v) => app.setMatch(app.settings.match.on, app.settings.match.scope, v),
  );
  const bar = h('div', { class: 'lm-bar', role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100 }, h('div', { class: 'lm-fill' }));
  const fill = bar.firstElementChild as HTMLElement;
  const state = h('span', { class: 'lm-state' });
  const trims = h(
    'span',
    { class: 'lm-trims', title: 'Learned gains: reference (R) and project (P)' },
    h('span', { class: 'ref-text' }),
    h('span', { class: 'proj-text' }),
  );
  const [refTrim, projTrim] = Array.from(trims.children) as HTMLElement[];
  const residual = h('span', {
    class: 'lm-residual num',
    title: 'Short-term loudness of the reference minus the project as you hear them, after the learned gains',
  });
  const el = h('div', { class: 'levelmatch', role: 'group', 'aria-label': 'Level match' }, onBtn, scope.el, metric.el, bar, state, trims, residual);
  return {
    el,
    update() {
      const m = app.settings.match;
      toggleClass(onBtn, 'on', m.on);
      onBtn.setAttribute('aria-pressed', String(m.on));
      scope.set(m.scope);
      metric.set(m.metric);
    },
    frame() {
      const m = app.settings.match;
      const lm = app.live.lm;
      const progress = m.on && lm ? lm.progress : 0;
      fill.style.transform = `scaleX(${progress})`;
      setAttr(bar, 'aria-valuenow', String(Math.round(progress * 100)));
      let text = 'Off';
      if (!app.native) text = m.on ? 'In the plug-in' : 'Off';
      else if (m.on && lm) {
        if (lm.learned) text = `Matched by ${formatMetric(m.metric)}`;
        else if (!lm.eligible) text = 'Solo a band to learn';
        else if (!lm.haveSound) text = 'Waiting for both to play';
        else text = `Learning ${Math.round(lm.progress * 100)}%`;
      }
      setText(state, text);
      const learned = !!(m.on && lm?.learned);
      setText(refTrim, learned ? `R ${formatDbChange(lm!.refTrimDb)}` : '');
      setText(projTrim, learned ? `P ${formatDbChange(lm!.projTrimDb)}` : '');
      setText(residual, learned ? heardDifference(app) : '');
      toggleClass(el, 'learning', m.on && !!lm && !lm.learned && lm.eligible);
    },
  };
}

export function statusArea(app: App) {
  const arm = h('span', { class: 'chip arm' });
  const retry = h('button', { type: 'button', class: 'small', text: 'Try again', hidden: true });
  retry.addEventListener('click', () => app.retryArming());
  const bypass = h('span', { class: 'chip warn', text: 'Bypassed by the host', hidden: true });
  const conn = h('span', { class: 'chip muted', hidden: true });
  const help = h('button', { type: 'button', class: 'small help-btn', text: '?', 'aria-label': 'Keys', title: withKey('The keys of this page', '?') });
  const el = h('div', { class: 'status', role: 'status', 'aria-live': 'polite' }, conn, arm, retry, bypass, help);
  return {
    el,
    help,
    frame() {
      const native = app.native;
      setHidden(conn, native);
      setText(conn, app.pluginPage ? 'Waiting for the plug-in\u2026' : 'Browser preview');
      setHidden(arm, !native);
      const stage = app.armStage;
      const failed = native && (armStageFailed(stage) || app.live.armFailure !== '');
      let text = formatArmStage(stage);
      if (stage === 0 && app.track) text = 'Reference not loaded in this window yet';
      setText(arm, text);
      const info = app.bridge.pluginInfo;
      const detail = info
        ? `Calyra ${info.version} \u00b7 clip ${info.clipLen} samples \u00b7 block ${info.maxBlock} of ${info.cap} \u00b7 overflows ${info.overflow}`
        : '';
      if (arm.title !== detail) arm.title = detail;
      toggleClass(arm, 'bad', failed);
      toggleClass(arm, 'good', stage === 2 || stage === 3);
      // With slots, the failure and its Retry sit on the slot's card.
      setHidden(retry, !failed || !app.track?.id || app.slotsShown);
      setHidden(bypass, !app.live.bypassed);
    },
  };
}
