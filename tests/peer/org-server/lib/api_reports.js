'use strict';

const { badRequest } = require('./http_util');
const { localDateKey, parseDateKey, mondayOf, addDays } = require('./time_format');

const hours = (seconds) => Math.round((seconds / 3600) * 1e4) / 1e4;
const MAX_REPORT_DAYS = 366;

// The two reports, computed from the caller's own entries; running entries
// count with the time worked so far.
function register(router, { store, views, clock }) {
  const entriesOf = (session) => [...store.entries.values()]
    .filter((e) => e.userId === session.userId && e.organizationId === session.orgId);

  const totals = (entries, now) => {
    const totalSeconds = entries.reduce((sum, e) => sum + views.workedSeconds(e, now), 0);
    return { totalSeconds, totalHours: hours(totalSeconds), entryCount: entries.length };
  };

  const byProject = (entries, now) => {
    const rows = new Map();
    for (const entry of entries) {
      const key = entry.projectId || 'none';
      const project = entry.projectId ? store.projects.get(entry.projectId) : null;
      const row = rows.get(key) || { _id: key, name: project ? project.name : 'No project', color: project ? project.color : null, totalSeconds: 0, entryCount: 0 };
      row.totalSeconds += views.workedSeconds(entry, now);
      row.entryCount += 1;
      rows.set(key, row);
    }
    return [...rows.values()]
      .map((row) => ({ ...row, projectId: row._id === 'none' ? null : row._id, totalHours: hours(row.totalSeconds) }))
      .sort((a, b) => b.totalSeconds - a.totalSeconds);
  };

  router.add('GET', '/api/reports/time', ({ session, query }) => {
    const now = clock.now();
    const groupBy = query.get('groupBy') || 'day';
    if (!['day', 'project'].includes(groupBy)) throw badRequest('groupBy must be day or project');
    const startDate = query.get('startDate') || localDateKey(mondayOf(now));
    const endDate = query.get('endDate') || localDateKey(addDays(mondayOf(now), 6));
    const startMs = parseDateKey(startDate);
    const endMs = parseDateKey(endDate);
    if (startMs === null || endMs === null) throw badRequest('startDate and endDate must be dates written yyyy-MM-dd');
    if (endMs < startMs) throw badRequest('endDate must not be before startDate');
    if ((endMs - startMs) / 86400000 >= MAX_REPORT_DAYS) throw badRequest(`A report spans at most ${MAX_REPORT_DAYS} days`);
    const entries = entriesOf(session).filter((e) => {
      const day = localDateKey(e.startMs);
      return day >= startDate && day <= endDate;
    });
    let report;
    if (groupBy === 'day') {
      // Every day of the range, also the empty ones, so charts get a full week.
      report = [];
      for (let day = startMs; localDateKey(day) <= endDate; day = addDays(day, 1)) {
        const key = localDateKey(day);
        const dayEntries = entries.filter((e) => localDateKey(e.startMs) === key);
        report.push({ _id: key, date: key, ...totals(dayEntries, now) });
      }
    } else {
      report = byProject(entries, now);
    }
    const sum = totals(entries, now);
    return {
      status: 200,
      body: { success: true, data: { groupBy, startDate, endDate, report, totals: sum, totalSeconds: sum.totalSeconds } },
    };
  });

  router.add('GET', '/api/reports/dashboard', ({ session }) => {
    const now = clock.now();
    const all = entriesOf(session);
    const today = localDateKey(now);
    const monday = localDateKey(mondayOf(now));
    const sunday = localDateKey(addDays(mondayOf(now), 6));
    const week = all.filter((e) => { const d = localDateKey(e.startMs); return d >= monday && d <= sunday; });
    const active = all.find((e) => e.status !== 'completed');
    return {
      status: 200,
      body: {
        success: true,
        data: {
          today: totals(all.filter((e) => localDateKey(e.startMs) === today), now),
          week: { ...totals(week, now), startDate: monday, endDate: sunday },
          topProjects: byProject(week, now).filter((row) => row.projectId !== null).slice(0, 10),
          activeEntry: active ? views.entry(active, now) : null,
        },
      },
    };
  });
}

module.exports = { register };
