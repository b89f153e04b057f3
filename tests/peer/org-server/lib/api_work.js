'use strict';

const { ApiError, badRequest, notFound, conflict } = require('./http_util');
const { paginate } = require('./paginate');
const { localDateKey, parseDateKey, parseInstant } = require('./time_format');
const v = require('./validate');

const MAX_MANUAL_SECONDS = 24 * 3600;

// Projects, tasks and time entries of the caller's organisation.
function register(router, { store, views, clock, events }) {
  const projectOf = (org, id) => {
    const project = store.projects.get(id);
    if (!project || project.organizationId !== org._id) throw notFound('Project not found', 'PROJECT_NOT_FOUND');
    return project;
  };
  const taskOf = (org, id) => {
    const task = store.tasks.get(id);
    if (!task || task.organizationId !== org._id) throw notFound('Task not found', 'TASK_NOT_FOUND');
    return task;
  };
  const entryOf = (session, id) => {
    const entry = store.entries.get(id);
    if (!entry || entry.userId !== session.userId || entry.organizationId !== session.orgId) {
      throw notFound('Time entry not found', 'ENTRY_NOT_FOUND');
    }
    return entry;
  };
  const runningEntry = (session) => {
    for (const entry of store.entries.values()) {
      if (entry.userId === session.userId && entry.organizationId === session.orgId && entry.status !== 'completed') return entry;
    }
    return null;
  };
  // When a queued command is replayed, the client's `clientTime` (the moment the
  // user gave it) is the effect time: never before the entry's start (or the
  // pause it ends), never in the future. Without it the effect time is now.
  const effectTime = (entry, json, now) => {
    const body = v.object(json === undefined ? {} : json);
    const text = v.optionalString(body, 'clientTime', { max: 40 });
    if (text === null) return now;
    const ms = parseInstant(text);
    if (ms === null) throw badRequest('clientTime must be an ISO-8601 date-time');
    const earliest = entry.status === 'paused' && entry.pausedAtMs !== null ? Math.max(entry.startMs, entry.pausedAtMs) : entry.startMs;
    return Math.min(now, Math.max(earliest, ms));
  };
  // A start carries the moment the person asked for it (`clientTime`): the
  // entry begins then, when a slow network held the request. Never in the
  // future, never over the person's previous entry, at most ten minutes back.
  const MAX_START_LAG_MS = 10 * 60 * 1000;
  const startTime = (session, body, now) => {
    const text = v.optionalString(body, 'clientTime', { max: 40 });
    if (text === null) return now;
    const ms = parseInstant(text);
    if (ms === null) throw badRequest('clientTime must be an ISO-8601 date-time');
    let earliest = now - MAX_START_LAG_MS;
    for (const e of store.entries.values()) {
      if (e.userId === session.userId && e.organizationId === session.orgId && e.endMs !== null && e.endMs !== undefined && e.endMs <= now) {
        earliest = Math.max(earliest, e.endMs);
      }
    }
    return Math.min(now, Math.max(earliest, ms));
  };
  const entryAnswer = (entry, status = 200) => ({ status, body: { success: true, data: views.entry(entry, clock.now()) } });

  // Projects.
  router.add('GET', '/api/projects', ({ org, query }) => {
    const status = query.get('status');
    const list = [...store.projects.values()]
      .filter((p) => p.organizationId === org._id && (!status || p.status === status))
      .sort((a, b) => a.name.localeCompare(b.name));
    const { items, pagination } = paginate(list, query, { defaultLimit: 100 });
    return { status: 200, body: { success: true, data: items.map((p) => views.project(p)), pagination } };
  });

  router.add('POST', '/api/projects', ({ org, json }) => {
    const body = v.object(json);
    const project = store.addProject({
      orgId: org._id, name: v.requiredString(body, 'name', { max: 200 }).trim(),
      description: v.optionalString(body, 'description'), color: v.optionalString(body, 'color', { max: 20 }),
      clientName: v.optionalString(body, 'clientName', { max: 200 }), now: clock.now(),
    });
    events.emit(org._id, 'project:created', { projectId: project._id, project: views.project(project) });
    return { status: 201, body: { success: true, data: views.project(project) } };
  });

  router.add('PUT', '/api/projects/:id', ({ org, json, params }) => {
    const project = projectOf(org, params.id);
    const body = v.object(json);
    if (body.name !== undefined) project.name = v.requiredString(body, 'name', { max: 200 }).trim();
    if (body.description !== undefined) project.description = v.optionalString(body, 'description');
    if (body.color !== undefined) project.color = v.optionalString(body, 'color', { max: 20 });
    if (body.status !== undefined) {
      const status = v.requiredString(body, 'status', { max: 20 });
      if (!['active', 'archived'].includes(status)) throw badRequest('status must be active or archived');
      project.status = status;
    }
    project.updatedAt = clock.now();
    events.emit(org._id, 'project:updated', { projectId: project._id, project: views.project(project) });
    return { status: 200, body: { success: true, data: views.project(project) } };
  });

  router.add('DELETE', '/api/projects/:id', ({ org, params }) => {
    const project = projectOf(org, params.id);
    store.projects.delete(project._id);
    for (const task of [...store.tasks.values()]) if (task.projectId === project._id) store.tasks.delete(task._id);
    events.emit(org._id, 'project:deleted', { projectId: project._id });
    return { status: 200, body: { success: true, data: { deleted: true, projectId: project._id } } };
  });

  // Tasks.
  router.add('GET', '/api/tasks', ({ org, query }) => {
    const projectId = query.get('projectId');
    const status = query.get('status');
    const list = [...store.tasks.values()]
      .filter((t) => t.organizationId === org._id && (!projectId || t.projectId === projectId) && (!status || t.status === status))
      .sort((a, b) => a.createdAt - b.createdAt || a.title.localeCompare(b.title));
    const { items, pagination } = paginate(list, query, { defaultLimit: 100 });
    return { status: 200, body: { success: true, data: items.map((t) => views.task(t)), pagination } };
  });

  router.add('POST', '/api/tasks', ({ org, json, user }) => {
    const body = v.object(json);
    const project = projectOf(org, v.requiredString(body, 'projectId', { max: 100 }));
    const task = store.addTask({
      projectId: project._id, title: v.requiredString(body, 'title', { max: 200 }).trim(),
      description: v.optionalString(body, 'description'), priority: v.optionalString(body, 'priority', { max: 20 }) || 'medium',
      assigneeId: v.optionalString(body, 'assigneeId', { max: 100 }) || user._id, now: clock.now(),
    });
    events.emit(org._id, 'task:created', { taskId: task._id, projectId: task.projectId, task: views.task(task) });
    return { status: 201, body: { success: true, data: { task: views.task(task) } } };
  });

  router.add('PUT', '/api/tasks/:id', ({ org, json, params }) => {
    const task = taskOf(org, params.id);
    const body = v.object(json);
    const assigneeBefore = task.assigneeId;
    if (body.title !== undefined) task.title = v.requiredString(body, 'title', { max: 200 }).trim();
    if (body.description !== undefined) task.description = v.optionalString(body, 'description');
    if (body.status !== undefined) task.status = v.requiredString(body, 'status', { max: 20 });
    if (body.priority !== undefined) task.priority = v.optionalString(body, 'priority', { max: 20 });
    if (body.assigneeId !== undefined) task.assigneeId = v.optionalString(body, 'assigneeId', { max: 100 });
    task.updatedAt = clock.now();
    const payload = { taskId: task._id, projectId: task.projectId, task: views.task(task) };
    events.emit(org._id, 'task:updated', payload);
    if (task.assigneeId !== assigneeBefore && task.assigneeId) events.emit(org._id, 'task:assigned', { ...payload, assigneeId: task.assigneeId });
    return { status: 200, body: { success: true, data: views.task(task) } };
  });

  router.add('DELETE', '/api/tasks/:id', ({ org, params }) => {
    const task = taskOf(org, params.id);
    store.tasks.delete(task._id);
    events.emit(org._id, 'task:deleted', { taskId: task._id, projectId: task.projectId });
    return { status: 200, body: { success: true, data: { deleted: true, taskId: task._id } } };
  });

  // Time entries.
  const dateQuery = (query, key) => {
    const text = query.get(key);
    if (text === null || text === '') return null;
    if (parseDateKey(text) === null) throw badRequest(`${key} must be a date written yyyy-MM-dd`);
    return text;
  };

  router.add('GET', '/api/time-entries', ({ session, query }) => {
    const startDate = dateQuery(query, 'startDate');
    const endDate = dateQuery(query, 'endDate');
    const status = query.get('status');
    const projectId = query.get('projectId');
    const list = [...store.entries.values()]
      .filter((e) => e.userId === session.userId && e.organizationId === session.orgId)
      .filter((e) => {
        const day = localDateKey(e.startMs);
        return (!startDate || day >= startDate) && (!endDate || day <= endDate);
      })
      .filter((e) => (!status || e.status === status) && (!projectId || e.projectId === projectId))
      .sort((a, b) => b.startMs - a.startMs);
    const { items, pagination } = paginate(list, query, { defaultLimit: 50, maxLimit: 500 });
    const now = clock.now();
    return { status: 200, body: { success: true, data: items.map((e) => views.entry(e, now)), pagination } };
  });

  router.add('GET', '/api/time-entries/active', ({ session }) => {
    const entry = runningEntry(session);
    return { status: 200, body: { success: true, data: entry ? views.entry(entry, clock.now()) : null } };
  });

  router.add('POST', '/api/time-entries/start', ({ session, org, json }) => {
    const body = v.object(json === undefined ? {} : json);
    const projectId = v.optionalString(body, 'projectId', { max: 100 });
    const taskId = v.optionalString(body, 'taskId', { max: 100 });
    const description = v.optionalString(body, 'description');
    const timezoneOffset = v.optionalInteger(body, 'timezoneOffset', { min: -840, max: 840 });
    const timezone = v.optionalString(body, 'timezone', { max: 100 });
    const source = v.optionalString(body, 'source', { max: 50 }) || 'desktop';
    if (projectId !== null) {
      const project = projectOf(org, projectId);
      if (project.status !== 'active') throw badRequest('Project is not active', 'PROJECT_NOT_ACTIVE');
    }
    if (taskId !== null) {
      const task = taskOf(org, taskId);
      if (projectId !== null && task.projectId !== projectId) throw badRequest('Task does not belong to the project', 'TASK_PROJECT_MISMATCH');
    }
    const running = runningEntry(session);
    if (running) {
      throw new ApiError(409, 'ACTIVE_ENTRY_EXISTS', 'You already have an active time entry', { activeEntryId: running._id });
    }
    const now = clock.now();
    const entry = store.addEntry({
      userId: session.userId, organizationId: org._id, projectId, taskId, startMs: startTime(session, body, now),
      timezoneOffset: timezoneOffset ?? 0, timezone, description, source, lastHeartbeatMs: now,
    });
    events.emit(org._id, 'timeEntry:started', { entryId: entry._id, userId: entry.userId, projectId, timeEntry: views.entry(entry, now) });
    return entryAnswer(entry, 201);
  });

  router.add('POST', '/api/time-entries/manual', ({ session, org, json }) => {
    const body = v.object(json);
    const project = projectOf(org, v.requiredString(body, 'projectId', { max: 100 }));
    const taskId = v.optionalString(body, 'taskId', { max: 100 });
    if (taskId !== null && taskOf(org, taskId).projectId !== project._id) throw badRequest('Task does not belong to the project', 'TASK_PROJECT_MISMATCH');
    const startMs = parseInstant(v.requiredString(body, 'startTime', { max: 40 }));
    const endMs = parseInstant(v.requiredString(body, 'endTime', { max: 40 }));
    if (startMs === null || endMs === null) throw badRequest('startTime and endTime must be ISO-8601 date-times');
    if (endMs <= startMs) throw badRequest('End time must be after start time.');
    if ((endMs - startMs) / 1000 > MAX_MANUAL_SECONDS) throw badRequest('A manual entry cannot be longer than 24 hours');
    const now = clock.now();
    if (endMs > now + 60000) throw badRequest('A manual entry cannot end in the future', 'ENTRY_IN_FUTURE');
    for (const other of store.entries.values()) {
      if (other.userId !== session.userId || other.organizationId !== org._id) continue;
      const otherEnd = other.endMs ?? now;
      if (startMs < otherEnd && other.startMs < endMs) {
        throw conflict('This entry overlaps with an existing time entry', 'ENTRY_OVERLAP');
      }
    }
    const date = new Date(startMs);
    const entry = store.addEntry({
      userId: session.userId, organizationId: org._id, projectId: project._id, taskId, startMs, endMs,
      duration: Math.floor((endMs - startMs) / 1000), description: v.optionalString(body, 'description'),
      isManual: true, status: 'completed', source: v.optionalString(body, 'source', { max: 50 }) || 'desktop',
      timezoneOffset: -date.getTimezoneOffset(), createdMs: now, updatedMs: now,
    });
    return entryAnswer(entry, 201);
  });

  router.add('GET', '/api/time-entries/:id', ({ session, params }) => entryAnswer(entryOf(session, params.id)));

  router.add('POST', '/api/time-entries/:id/pause', ({ session, json, params }) => {
    const entry = entryOf(session, params.id);
    const body = v.object(json === undefined ? {} : json);
    const reason = v.optionalString(body, 'reason', { max: 200 });
    if (entry.status === 'paused') throw conflict('Time entry is already paused', 'ENTRY_ALREADY_PAUSED');
    if (entry.status !== 'active') throw conflict('Time entry is not running', 'ENTRY_NOT_ACTIVE');
    const now = effectTime(entry, json, clock.now());
    // An idle pause says when the quiet time began: never before the work
    // this pause ends began, never after the pause.
    const idleText = v.optionalString(body, 'idleSince', { max: 40 });
    let idleSinceMs = null;
    if (idleText !== null) {
      idleSinceMs = parseInstant(idleText);
      if (idleSinceMs === null) throw badRequest('idleSince must be an ISO-8601 date-time');
      const workSince = Math.max(entry.startMs, ...entry.pauseHistory.map((p) => p.resumedAtMs || 0));
      idleSinceMs = Math.min(now, Math.max(workSince, idleSinceMs));
    }
    entry.durationAtPause = views.workedSeconds(entry, now);
    entry.pausedAtMs = now;
    entry.status = 'paused';
    entry.pauseHistory.push({ pausedAtMs: now, resumedAtMs: null, duration: 0, reason, idleSinceMs });
    entry.updatedMs = clock.now();
    return entryAnswer(entry);
  });

  // After an idle pause the resume may say what the idle time was:
  // included, the whole pause counts as work; excluded, the quiet time before
  // the pause does not count either. Without the answer (or after a break
  // taken by hand) the pause is the time between pause and resume.
  const closePause = (entry, now, includeIdle = null) => {
    const pause = entry.pauseHistory[entry.pauseHistory.length - 1];
    let seconds = Math.max(0, Math.floor((now - entry.pausedAtMs) / 1000));
    if (pause.idleSinceMs !== null && pause.idleSinceMs !== undefined && includeIdle !== null) {
      seconds = includeIdle ? 0 : Math.max(0, Math.floor((now - pause.idleSinceMs) / 1000));
      pause.includeIdle = includeIdle;
    }
    pause.resumedAtMs = now;
    pause.duration = seconds;
    entry.totalPausedTime += seconds;
    entry.pausedAtMs = null;
  };

  router.add('POST', '/api/time-entries/:id/resume', ({ session, json, params }) => {
    const entry = entryOf(session, params.id);
    if (entry.status === 'active') throw conflict('Time entry is not paused', 'ENTRY_NOT_PAUSED');
    if (entry.status !== 'paused') throw conflict('Time entry is not running', 'ENTRY_NOT_ACTIVE');
    const includeIdle = v.optionalBoolean(v.object(json === undefined ? {} : json), 'includeIdle');
    const now = effectTime(entry, json, clock.now());
    closePause(entry, now, includeIdle);
    entry.status = 'active';
    entry.updatedMs = clock.now();
    return entryAnswer(entry);
  });

  router.add('POST', '/api/time-entries/:id/stop', ({ session, json, params }) => {
    const entry = entryOf(session, params.id);
    if (entry.status === 'completed') throw conflict('Time entry is already stopped', 'ENTRY_ALREADY_STOPPED');
    const now = effectTime(entry, json, clock.now());
    if (entry.status === 'paused') closePause(entry, now);
    entry.endMs = now;
    entry.duration = Math.max(0, Math.floor((now - entry.startMs) / 1000) - entry.totalPausedTime);
    entry.status = 'completed';
    entry.updatedMs = clock.now();
    events.emit(entry.organizationId, 'timeEntry:stopped', {
      entryId: entry._id, userId: entry.userId, projectId: entry.projectId, timeEntry: views.entry(entry, now),
    });
    return entryAnswer(entry);
  });

  router.add('POST', '/api/time-entries/:id/heartbeat', ({ session, params }) => {
    const entry = entryOf(session, params.id);
    if (entry.status === 'completed') throw conflict('Time entry is not running', 'ENTRY_NOT_ACTIVE');
    entry.lastHeartbeatMs = clock.now();
    return { status: 200, body: { success: true, data: { entryId: entry._id, status: entry.status, lastHeartbeatAt: views.at(entry.lastHeartbeatMs) } } };
  });

  router.add('PUT', '/api/time-entries/:id', ({ session, org, json, params }) => {
    const entry = entryOf(session, params.id);
    const body = v.object(json);
    if (body.description !== undefined) entry.description = v.optionalString(body, 'description');
    if (body.projectId !== undefined && body.projectId !== null) {
      const project = projectOf(org, v.requiredString(body, 'projectId', { max: 100 }));
      if (project._id !== entry.projectId) entry.taskId = null;
      entry.projectId = project._id;
    }
    if (body.taskId !== undefined) {
      const taskId = v.optionalString(body, 'taskId', { max: 100 });
      if (taskId !== null && taskOf(org, taskId).projectId !== entry.projectId) throw badRequest('Task does not belong to the project', 'TASK_PROJECT_MISMATCH');
      entry.taskId = taskId;
    }
    entry.updatedMs = clock.now();
    return entryAnswer(entry);
  });

  router.add('DELETE', '/api/time-entries/:id', ({ session, params }) => {
    const entry = entryOf(session, params.id);
    store.entries.delete(entry._id);
    events.emit(entry.organizationId, 'timeEntry:deleted', { entryId: entry._id, userId: entry.userId, projectId: entry.projectId });
    return { status: 200, body: { success: true, data: { deleted: true, entryId: entry._id } } };
  });
}

module.exports = { register };
