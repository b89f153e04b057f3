'use strict';

const crypto = require('node:crypto');
const { addDays } = require('./time_format');

const newId = () => crypto.randomBytes(12).toString('hex');

// Everything the server knows, in memory. A new Store holds the demo data.
class Store {
  constructor(seed) {
    this.reset(seed);
  }

  // Back to the demo data alone. `secondOrganization` adds a second
  // organisation for the demo user, so a sign-in leaves a choice open.
  reset({ now, demoEmail, demoPassword, secondOrganization = false }) {
    this.users = new Map();
    this.organizations = new Map();
    this.projects = new Map();
    this.tasks = new Map();
    this.entries = new Map();
    this.screenshots = [];
    this.screenshotImages = new Map(); // screenshot _id → the JPEG bytes as received (for the tests' eyes)
    this.verifications = [];
    this.enrollments = new Map(); // userId → { enrolledAt, size }
    this.deviceStatus = new Map(); // userId → { hasCamera, reportedAt }
    this.consents = new Map(); // `${userId}:${orgId}` → consent record (one per person and organisation)
    this.crashReports = [];
    this.devices = new Map(); // `${userId}:${deviceId}` → device record
    this.deviceVerifications = new Map(); // verificationId → pending verification
    seedDemo(this, now, demoEmail, demoPassword);
    if (secondOrganization) seedSecondOrganization(this, now);
  }

  userByEmail(email) {
    const wanted = String(email).trim().toLowerCase();
    for (const user of this.users.values()) if (user.email.toLowerCase() === wanted) return user;
    return null;
  }

  membership(user, orgId) { return user.memberships.find((m) => m.orgId === orgId) || null; }

  addOrganization({ _id, name, now, settings }) {
    const org = {
      _id: _id || newId(),
      name,
      slug: name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, ''),
      consentRequired: true,
      settings: { screenshotsPerInterval: 3, quality: 70, blurEnabled: false, enabled: true, ...settings },
      createdAt: now,
    };
    this.organizations.set(org._id, org);
    return org;
  }

  addProject({ _id, orgId, name, description = null, color = null, status = 'active', clientName = null, now }) {
    const project = {
      _id: _id || newId(), organizationId: orgId, name, description, color, status,
      clientId: clientName ? `client_${clientName.toLowerCase().replace(/[^a-z0-9]+/g, '_')}` : null,
      clientName, createdAt: now, updatedAt: now,
    };
    this.projects.set(project._id, project);
    return project;
  }

  addTask({ _id, projectId, title, description = null, status = 'todo', priority = 'medium', assigneeId = null, dueDate = null, now }) {
    const project = this.projects.get(projectId);
    const task = {
      _id: _id || newId(), organizationId: project.organizationId, projectId, title, description,
      assigneeId, status, priority, dueDate, createdAt: now, updatedAt: now,
    };
    this.tasks.set(task._id, task);
    return task;
  }

  addEntry(fields) {
    const entry = {
      _id: newId(), projectId: null, taskId: null, endMs: null, duration: 0, timezoneOffset: 0, timezone: null,
      description: null, isManual: false, status: 'active', pausedAtMs: null, totalPausedTime: 0,
      durationAtPause: 0, pauseHistory: [], source: 'desktop', lastHeartbeatMs: null, ...fields,
    };
    entry.createdMs = entry.createdMs ?? entry.startMs;
    entry.updatedMs = entry.updatedMs ?? entry.createdMs;
    this.entries.set(entry._id, entry);
    return entry;
  }
}

const DEMO_ORG_ID = 'org_demo';
const DEMO_USER_ID = 'user_demo';

const SECOND_ORG_ID = 'org_demo_labs';

function seedSecondOrganization(store, now) {
  const org = store.addOrganization({ _id: SECOND_ORG_ID, name: 'Talvo Demo Labs', now });
  store.users.get(DEMO_USER_ID).memberships.push({ orgId: org._id, role: 'admin' });
  store.addProject({ _id: 'proj_labs_research', orgId: org._id, name: 'Research', color: '#58A6FF', now });
}

function seedDemo(store, now, email, password) {
  const org = store.addOrganization({ _id: DEMO_ORG_ID, name: 'Talvo Demo Studio', now });
  store.users.set(DEMO_USER_ID, {
    _id: DEMO_USER_ID, email, password, firstName: 'Dana', lastName: 'Demo',
    memberships: [{ orgId: org._id, role: 'member' }], createdAt: now,
  });

  const website = store.addProject({ _id: 'proj_website', orgId: org._id, name: 'Website Redesign', description: 'New marketing site', color: '#58A6FF', clientName: 'Northwind', now });
  const mobile = store.addProject({ _id: 'proj_mobile', orgId: org._id, name: 'Mobile App', description: 'Field app for iOS and Android', color: '#82DE09', clientName: 'Contoso', now });
  const internal = store.addProject({ _id: 'proj_internal', orgId: org._id, name: 'Internal Tools', color: '#D29922', now });
  store.addProject({ _id: 'proj_legacy', orgId: org._id, name: 'Legacy Migration', color: '#737373', status: 'archived', now });

  const tasks = [
    ['task_wireframes', website, 'Wireframes', 'in_progress', 'high'],
    ['task_content', website, 'Content migration', 'todo', 'medium'],
    ['task_seo', website, 'SEO review', 'todo', 'low'],
    ['task_login', mobile, 'Login flow', 'in_progress', 'high'],
    ['task_offline', mobile, 'Offline sync', 'todo', 'high'],
    ['task_push', mobile, 'Push notifications', 'todo', 'medium'],
    ['task_ci', internal, 'CI pipeline', 'in_progress', 'medium'],
    ['task_docs', internal, 'Onboarding docs', 'todo', 'low'],
  ];
  for (const [_id, project, title, status, priority] of tasks) {
    store.addTask({ _id, projectId: project._id, title, status, priority, assigneeId: DEMO_USER_ID, now });
  }

  // The seven days before today: two or three entries a working day, one with a
  // lunch break; Saturday short, Sunday free.
  const plans = {
    1: [[9, 0, 12, 30, website, 'task_wireframes', 'Homepage wireframes', 0], [13, 15, 17, 45, mobile, 'task_login', 'Login screen polish', 0]],
    2: [[8, 30, 12, 0, mobile, 'task_offline', 'Offline queue design', 0], [12, 45, 16, 30, internal, 'task_ci', 'Build cache', 20]],
    3: [[9, 15, 13, 0, website, 'task_content', 'Blog migration', 0], [14, 0, 18, 0, website, 'task_seo', null, 0]],
    4: [[9, 0, 11, 30, internal, 'task_docs', 'Onboarding guide', 0], [11, 30, 17, 0, mobile, 'task_push', 'Notification service', 30], [17, 15, 18, 0, website, null, 'Client call', 0]],
    5: [[9, 30, 12, 30, mobile, 'task_login', 'Code review', 0], [13, 30, 16, 0, website, 'task_wireframes', 'Pricing page', 0]],
    6: [[10, 0, 12, 0, internal, 'task_ci', 'Release checklist', 0]],
  };
  for (let back = 7; back >= 1; back -= 1) {
    const day = addDays(now, -back);
    const date = new Date(day);
    for (const [sh, sm, eh, em, project, taskId, description, pauseMinutes] of plans[date.getDay()] || []) {
      const startMs = new Date(date.getFullYear(), date.getMonth(), date.getDate(), sh, sm).getTime();
      const endMs = new Date(date.getFullYear(), date.getMonth(), date.getDate(), eh, em).getTime();
      const pauseHistory = [];
      if (pauseMinutes > 0) {
        const pausedAtMs = startMs + 2 * 3600 * 1000;
        pauseHistory.push({ pausedAtMs, resumedAtMs: pausedAtMs + pauseMinutes * 60000, duration: pauseMinutes * 60, reason: 'Break' });
      }
      const totalPausedTime = pauseMinutes * 60;
      const duration = Math.floor((endMs - startMs) / 1000) - totalPausedTime;
      store.addEntry({
        userId: DEMO_USER_ID, organizationId: org._id, projectId: project._id, taskId, startMs, endMs, duration,
        timezoneOffset: -date.getTimezoneOffset(), timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
        description, status: 'completed', totalPausedTime, durationAtPause: pauseMinutes > 0 ? 7200 : 0,
        pauseHistory, lastHeartbeatMs: endMs, createdMs: startMs, updatedMs: endMs,
      });
    }
  }
}

module.exports = { Store, newId, DEMO_ORG_ID, DEMO_USER_ID };
