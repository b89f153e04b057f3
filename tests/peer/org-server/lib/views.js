'use strict';

const { formatInstant } = require('./time_format');

// The JSON shapes the client reads. Instants are kept as milliseconds inside
// and written here, in the configured style.
class Views {
  constructor({ store, config }) {
    this.store = store;
    this.config = config;
  }

  at(ms) { return formatInstant(ms, this.config.timeFormat); }

  workedSeconds(entry, now) {
    if (entry.status === 'active') return Math.max(0, Math.floor((now - entry.startMs) / 1000) - entry.totalPausedTime);
    if (entry.status === 'paused') return entry.durationAtPause;
    return entry.duration;
  }

  entry(entry, now) {
    const project = entry.projectId ? this.store.projects.get(entry.projectId) : null;
    return {
      _id: entry._id,
      userId: entry.userId,
      organizationId: entry.organizationId,
      projectId: entry.projectId,
      taskId: entry.taskId,
      _project: project ? { name: project.name, color: project.color } : null,
      startTime: this.at(entry.startMs),
      endTime: this.at(entry.endMs),
      duration: this.workedSeconds(entry, now),
      timezoneOffset: entry.timezoneOffset,
      timezone: entry.timezone,
      description: entry.description,
      isManual: entry.isManual,
      status: entry.status,
      pausedAt: this.at(entry.pausedAtMs),
      totalPausedTime: entry.totalPausedTime,
      durationAtPause: entry.durationAtPause,
      pauseHistory: entry.pauseHistory.map((pause) => ({
        pausedAt: this.at(pause.pausedAtMs),
        resumedAt: this.at(pause.resumedAtMs),
        duration: pause.duration,
        reason: pause.reason,
        ...(pause.idleSinceMs !== null && pause.idleSinceMs !== undefined ? { idleSince: this.at(pause.idleSinceMs) } : {}),
        ...(pause.includeIdle !== undefined ? { includeIdle: pause.includeIdle } : {}),
      })),
      source: entry.source,
      lastHeartbeatAt: this.at(entry.lastHeartbeatMs),
      createdAt: this.at(entry.createdMs),
      updatedAt: this.at(entry.updatedMs),
    };
  }

  project(project) {
    return {
      _id: project._id, name: project.name, description: project.description, color: project.color,
      status: project.status, clientId: project.clientId, clientName: project.clientName,
      organizationId: project.organizationId, createdAt: this.at(project.createdAt), updatedAt: this.at(project.updatedAt),
    };
  }

  task(task) {
    return {
      _id: task._id, title: task.title, description: task.description, projectId: task.projectId,
      assigneeId: task.assigneeId, status: task.status, priority: task.priority, dueDate: this.at(task.dueDate),
      organizationId: task.organizationId, createdAt: this.at(task.createdAt), updatedAt: this.at(task.updatedAt),
    };
  }

  user(user, orgId) {
    const view = { _id: user._id, id: user._id, email: user.email, firstName: user.firstName, lastName: user.lastName };
    if (orgId) {
      const org = this.store.organizations.get(orgId);
      view.organizationId = orgId;
      view.organizationName = org ? org.name : '';
      view.role = (this.store.membership(user, orgId) || {}).role || null;
    }
    return view;
  }

  organization(org, user) {
    const membership = user ? this.store.membership(user, org._id) : null;
    return { _id: org._id, id: org._id, name: org.name, slug: org.slug, role: membership ? membership.role : null };
  }
}

module.exports = { Views };
