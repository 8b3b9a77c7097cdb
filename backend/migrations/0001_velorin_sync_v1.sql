-- Velorin cloud sync, protocol version 1: the synchronised dataset of every account, its server
-- version, the batches already stored, and the three functions the planner calls through the
-- project's RPC endpoint (velorin_pull_v1, velorin_push_v1, velorin_sync_version_v1).
--
-- Deployable as one migration on a hosted project: it needs the roles "anon" and "authenticated"
-- and the function auth.uid() that such a project provides (backend/devserver/local_auth.sql
-- provides stand-ins for a local cluster). Every row belongs to the user in auth.uid(); row-level
-- security keeps each user to their own rows, and the functions run with the caller's rights.
--
-- Refusals are raised with SQLSTATE P0001 and one of the messages VL_AUTH_REQUIRED,
-- VL_VERSION_CONFLICT, VL_IDENTITY_CONFLICT, VL_BATCH_REUSED, VL_INVALID_PAYLOAD,
-- VL_OWNER_MISMATCH.

CREATE SCHEMA IF NOT EXISTS velorin;
REVOKE ALL ON SCHEMA velorin FROM PUBLIC;
GRANT USAGE ON SCHEMA velorin TO authenticated;

-- The contract: the 17 tables in contract order with their columns in order. Every table has
-- exactly these columns (the two week lists have, in addition, the internal owner_id).
CREATE FUNCTION velorin.sync_columns()
RETURNS TABLE (table_position integer, table_name text, owned boolean, column_position integer,
               column_name text, is_integer boolean, is_nullable boolean, is_key boolean)
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = ''
AS $$
VALUES
    (1, 'semesters', true, 1, 'id', false, false, true),
    (1, 'semesters', true, 2, 'created_at', true, false, false),
    (1, 'semesters', true, 3, 'updated_at', true, false, false),
    (1, 'semesters', true, 4, 'user_id', false, true, false),
    (1, 'semesters', true, 5, 'deleted_at', true, true, false),
    (1, 'semesters', true, 6, 'revision', true, false, false),
    (1, 'semesters', true, 7, 'name', false, false, false),
    (1, 'semesters', true, 8, 'start_date', false, false, false),
    (1, 'semesters', true, 9, 'end_date', false, false, false),
    (1, 'semesters', true, 10, 'week1_monday', false, false, false),
    (1, 'semesters', true, 11, 'week_count', true, false, false),
    (1, 'semesters', true, 12, 'timezone', false, false, false),
    (1, 'semesters', true, 13, 'archived_at', true, true, false),
    (2, 'semester_periods', true, 1, 'id', false, false, true),
    (2, 'semester_periods', true, 2, 'created_at', true, false, false),
    (2, 'semester_periods', true, 3, 'updated_at', true, false, false),
    (2, 'semester_periods', true, 4, 'user_id', false, true, false),
    (2, 'semester_periods', true, 5, 'deleted_at', true, true, false),
    (2, 'semester_periods', true, 6, 'revision', true, false, false),
    (2, 'semester_periods', true, 7, 'semester_id', false, false, false),
    (2, 'semester_periods', true, 8, 'period_number', true, false, false),
    (2, 'semester_periods', true, 9, 'start_time', false, false, false),
    (2, 'semester_periods', true, 10, 'end_time', false, false, false),
    (3, 'courses', true, 1, 'id', false, false, true),
    (3, 'courses', true, 2, 'created_at', true, false, false),
    (3, 'courses', true, 3, 'updated_at', true, false, false),
    (3, 'courses', true, 4, 'user_id', false, true, false),
    (3, 'courses', true, 5, 'deleted_at', true, true, false),
    (3, 'courses', true, 6, 'revision', true, false, false),
    (3, 'courses', true, 7, 'semester_id', false, false, false),
    (3, 'courses', true, 8, 'code', false, false, false),
    (3, 'courses', true, 9, 'name', false, false, false),
    (3, 'courses', true, 10, 'teacher', false, false, false),
    (3, 'courses', true, 11, 'color', false, false, false),
    (3, 'courses', true, 12, 'archived_at', true, true, false),
    (4, 'course_pages', true, 1, 'id', false, false, true),
    (4, 'course_pages', true, 2, 'created_at', true, false, false),
    (4, 'course_pages', true, 3, 'updated_at', true, false, false),
    (4, 'course_pages', true, 4, 'user_id', false, true, false),
    (4, 'course_pages', true, 5, 'deleted_at', true, true, false),
    (4, 'course_pages', true, 6, 'revision', true, false, false),
    (4, 'course_pages', true, 7, 'course_id', false, false, false),
    (4, 'course_pages', true, 8, 'body_markdown', false, false, false),
    (5, 'course_rules', true, 1, 'id', false, false, true),
    (5, 'course_rules', true, 2, 'created_at', true, false, false),
    (5, 'course_rules', true, 3, 'updated_at', true, false, false),
    (5, 'course_rules', true, 4, 'user_id', false, true, false),
    (5, 'course_rules', true, 5, 'deleted_at', true, true, false),
    (5, 'course_rules', true, 6, 'revision', true, false, false),
    (5, 'course_rules', true, 7, 'course_id', false, false, false),
    (5, 'course_rules', true, 8, 'rule_key', false, false, false),
    (5, 'course_rules', true, 9, 'weekday', true, false, false),
    (5, 'course_rules', true, 10, 'start_period', true, false, false),
    (5, 'course_rules', true, 11, 'end_period', true, false, false),
    (5, 'course_rules', true, 12, 'session_type', false, false, false),
    (5, 'course_rules', true, 13, 'location', false, false, false),
    (5, 'course_rules', true, 14, 'enabled', true, false, false),
    (6, 'course_rule_weeks', false, 1, 'rule_id', false, false, true),
    (6, 'course_rule_weeks', false, 2, 'week_number', true, false, true),
    (7, 'calendar_exceptions', true, 1, 'id', false, false, true),
    (7, 'calendar_exceptions', true, 2, 'created_at', true, false, false),
    (7, 'calendar_exceptions', true, 3, 'updated_at', true, false, false),
    (7, 'calendar_exceptions', true, 4, 'user_id', false, true, false),
    (7, 'calendar_exceptions', true, 5, 'deleted_at', true, true, false),
    (7, 'calendar_exceptions', true, 6, 'revision', true, false, false),
    (7, 'calendar_exceptions', true, 7, 'semester_id', false, false, false),
    (7, 'calendar_exceptions', true, 8, 'actual_date', false, false, false),
    (7, 'calendar_exceptions', true, 9, 'effect', false, false, false),
    (7, 'calendar_exceptions', true, 10, 'source_date', false, true, false),
    (7, 'calendar_exceptions', true, 11, 'teaching_week_override', true, true, false),
    (7, 'calendar_exceptions', true, 12, 'label', false, false, false),
    (7, 'calendar_exceptions', true, 13, 'notes', false, false, false),
    (8, 'course_sessions', true, 1, 'id', false, false, true),
    (8, 'course_sessions', true, 2, 'created_at', true, false, false),
    (8, 'course_sessions', true, 3, 'updated_at', true, false, false),
    (8, 'course_sessions', true, 4, 'user_id', false, true, false),
    (8, 'course_sessions', true, 5, 'deleted_at', true, true, false),
    (8, 'course_sessions', true, 6, 'revision', true, false, false),
    (8, 'course_sessions', true, 7, 'course_id', false, false, false),
    (8, 'course_sessions', true, 8, 'rule_id', false, true, false),
    (8, 'course_sessions', true, 9, 'origin_date', false, false, false),
    (8, 'course_sessions', true, 10, 'source_week', true, true, false),
    (8, 'course_sessions', true, 11, 'lesson_index', true, false, false),
    (8, 'course_sessions', true, 12, 'base_start_at', true, false, false),
    (8, 'course_sessions', true, 13, 'base_end_at', true, false, false),
    (8, 'course_sessions', true, 14, 'base_location', false, false, false),
    (8, 'course_sessions', true, 15, 'base_type', false, false, false),
    (8, 'course_sessions', true, 16, 'base_status', false, false, false),
    (8, 'course_sessions', true, 17, 'base_rule_revision', true, false, false),
    (8, 'course_sessions', true, 18, 'calendar_fingerprint', false, false, false),
    (8, 'course_sessions', true, 19, 'override_patch', false, false, false),
    (9, 'course_contents', true, 1, 'id', false, false, true),
    (9, 'course_contents', true, 2, 'created_at', true, false, false),
    (9, 'course_contents', true, 3, 'updated_at', true, false, false),
    (9, 'course_contents', true, 4, 'user_id', false, true, false),
    (9, 'course_contents', true, 5, 'deleted_at', true, true, false),
    (9, 'course_contents', true, 6, 'revision', true, false, false),
    (9, 'course_contents', true, 7, 'session_id', false, false, false),
    (9, 'course_contents', true, 8, 'title', false, false, false),
    (9, 'course_contents', true, 9, 'notes', false, false, false),
    (9, 'course_contents', true, 10, 'position', true, false, false),
    (10, 'review_items', true, 1, 'id', false, false, true),
    (10, 'review_items', true, 2, 'created_at', true, false, false),
    (10, 'review_items', true, 3, 'updated_at', true, false, false),
    (10, 'review_items', true, 4, 'user_id', false, true, false),
    (10, 'review_items', true, 5, 'deleted_at', true, true, false),
    (10, 'review_items', true, 6, 'revision', true, false, false),
    (10, 'review_items', true, 7, 'content_id', false, false, false),
    (10, 'review_items', true, 8, 'status', false, false, false),
    (10, 'review_items', true, 9, 'last_reviewed_at', true, true, false),
    (10, 'review_items', true, 10, 'next_review_date', false, true, false),
    (11, 'assignment_templates', true, 1, 'id', false, false, true),
    (11, 'assignment_templates', true, 2, 'created_at', true, false, false),
    (11, 'assignment_templates', true, 3, 'updated_at', true, false, false),
    (11, 'assignment_templates', true, 4, 'user_id', false, true, false),
    (11, 'assignment_templates', true, 5, 'deleted_at', true, true, false),
    (11, 'assignment_templates', true, 6, 'revision', true, false, false),
    (11, 'assignment_templates', true, 7, 'course_id', false, false, false),
    (11, 'assignment_templates', true, 8, 'title_pattern', false, false, false),
    (11, 'assignment_templates', true, 9, 'notes_pattern', false, false, false),
    (11, 'assignment_templates', true, 10, 'due_week_offset', true, false, false),
    (11, 'assignment_templates', true, 11, 'due_weekday', true, false, false),
    (11, 'assignment_templates', true, 12, 'due_time', false, true, false),
    (11, 'assignment_templates', true, 13, 'due_period', true, true, false),
    (11, 'assignment_templates', true, 14, 'period_edge', false, true, false),
    (11, 'assignment_templates', true, 15, 'calendar_policy', false, false, false),
    (11, 'assignment_templates', true, 16, 'enabled', true, false, false),
    (12, 'assignment_template_weeks', false, 1, 'template_id', false, false, true),
    (12, 'assignment_template_weeks', false, 2, 'week_number', true, false, true),
    (13, 'tasks', true, 1, 'id', false, false, true),
    (13, 'tasks', true, 2, 'title', false, false, false),
    (13, 'tasks', true, 3, 'notes', false, false, false),
    (13, 'tasks', true, 4, 'category', false, false, false),
    (13, 'tasks', true, 5, 'status', false, false, false),
    (13, 'tasks', true, 6, 'due_at', true, true, false),
    (13, 'tasks', true, 7, 'created_at', true, false, false),
    (13, 'tasks', true, 8, 'updated_at', true, false, false),
    (13, 'tasks', true, 9, 'completed_at', true, true, false),
    (13, 'tasks', true, 10, 'user_id', false, true, false),
    (13, 'tasks', true, 11, 'course_id', false, true, false),
    (13, 'tasks', true, 12, 'deleted_at', true, true, false),
    (13, 'tasks', true, 13, 'revision', true, false, false),
    (13, 'tasks', true, 14, 'start_at', true, true, false),
    (13, 'tasks', true, 15, 'end_at', true, true, false),
    (13, 'tasks', true, 16, 'review_item_id', false, true, false),
    (13, 'tasks', true, 17, 'visible_from', true, true, false),
    (13, 'tasks', true, 18, 'visible_until', true, true, false),
    (14, 'assignment_instances', true, 1, 'id', false, false, true),
    (14, 'assignment_instances', true, 2, 'created_at', true, false, false),
    (14, 'assignment_instances', true, 3, 'updated_at', true, false, false),
    (14, 'assignment_instances', true, 4, 'user_id', false, true, false),
    (14, 'assignment_instances', true, 5, 'deleted_at', true, true, false),
    (14, 'assignment_instances', true, 6, 'revision', true, false, false),
    (14, 'assignment_instances', true, 7, 'course_id', false, false, false),
    (14, 'assignment_instances', true, 8, 'task_id', false, false, false),
    (14, 'assignment_instances', true, 9, 'template_id', false, true, false),
    (14, 'assignment_instances', true, 10, 'source_week', true, true, false),
    (14, 'assignment_instances', true, 11, 'base_values', false, false, false),
    (14, 'assignment_instances', true, 12, 'overridden_fields', false, false, false),
    (14, 'assignment_instances', true, 13, 'base_template_revision', true, true, false),
    (15, 'exams', true, 1, 'id', false, false, true),
    (15, 'exams', true, 2, 'created_at', true, false, false),
    (15, 'exams', true, 3, 'updated_at', true, false, false),
    (15, 'exams', true, 4, 'user_id', false, true, false),
    (15, 'exams', true, 5, 'deleted_at', true, true, false),
    (15, 'exams', true, 6, 'revision', true, false, false),
    (15, 'exams', true, 7, 'course_id', false, false, false),
    (15, 'exams', true, 8, 'title', false, false, false),
    (15, 'exams', true, 9, 'exam_type', false, false, false),
    (15, 'exams', true, 10, 'start_at', true, false, false),
    (15, 'exams', true, 11, 'end_at', true, false, false),
    (15, 'exams', true, 12, 'location', false, false, false),
    (15, 'exams', true, 13, 'notes', false, false, false),
    (16, 'schedule_rules', true, 1, 'id', false, false, true),
    (16, 'schedule_rules', true, 2, 'created_at', true, false, false),
    (16, 'schedule_rules', true, 3, 'updated_at', true, false, false),
    (16, 'schedule_rules', true, 4, 'user_id', false, true, false),
    (16, 'schedule_rules', true, 5, 'deleted_at', true, true, false),
    (16, 'schedule_rules', true, 6, 'revision', true, false, false),
    (16, 'schedule_rules', true, 7, 'rule_key', false, false, false),
    (16, 'schedule_rules', true, 8, 'title', false, false, false),
    (16, 'schedule_rules', true, 9, 'notes', false, false, false),
    (16, 'schedule_rules', true, 10, 'weekday', true, false, false),
    (16, 'schedule_rules', true, 11, 'valid_from', false, false, false),
    (16, 'schedule_rules', true, 12, 'valid_until', false, false, false),
    (16, 'schedule_rules', true, 13, 'start_time', false, false, false),
    (16, 'schedule_rules', true, 14, 'end_time', false, false, false),
    (16, 'schedule_rules', true, 15, 'end_day_offset', true, false, false),
    (16, 'schedule_rules', true, 16, 'timezone', false, false, false),
    (16, 'schedule_rules', true, 17, 'enabled', true, false, false),
    (17, 'schedules', true, 1, 'id', false, false, true),
    (17, 'schedules', true, 2, 'created_at', true, false, false),
    (17, 'schedules', true, 3, 'updated_at', true, false, false),
    (17, 'schedules', true, 4, 'user_id', false, true, false),
    (17, 'schedules', true, 5, 'deleted_at', true, true, false),
    (17, 'schedules', true, 6, 'revision', true, false, false),
    (17, 'schedules', true, 7, 'base_title', false, false, false),
    (17, 'schedules', true, 8, 'base_notes', false, false, false),
    (17, 'schedules', true, 9, 'base_start_at', true, false, false),
    (17, 'schedules', true, 10, 'base_end_at', true, false, false),
    (17, 'schedules', true, 11, 'base_status', false, false, false),
    (17, 'schedules', true, 12, 'timezone', false, false, false),
    (17, 'schedules', true, 13, 'rule_id', false, true, false),
    (17, 'schedules', true, 14, 'origin_date', false, true, false),
    (17, 'schedules', true, 15, 'base_rule_revision', true, true, false),
    (17, 'schedules', true, 16, 'override_patch', false, false, false)
$$;

-- The server version of each user's dataset.
CREATE TABLE velorin.sync_heads (
  user_id uuid NOT NULL DEFAULT auth.uid() PRIMARY KEY,
  version bigint NOT NULL DEFAULT 0 CHECK (version BETWEEN 0 AND 9007199254740991),
  updated_at timestamptz NOT NULL DEFAULT now()
);

-- Every batch stored, so that a batch sent again after a lost answer is answered as replayed.
CREATE TABLE velorin.sync_batches (
  user_id uuid NOT NULL DEFAULT auth.uid(),
  batch_id text NOT NULL,
  expected_version bigint NOT NULL,
  server_version bigint NOT NULL,
  content_sha256 text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT sync_batches_pkey PRIMARY KEY (user_id, batch_id)
);

CREATE TABLE velorin.semesters (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  name text NOT NULL,
  start_date text NOT NULL,
  end_date text NOT NULL,
  week1_monday text NOT NULL,
  week_count bigint NOT NULL,
  timezone text NOT NULL,
  archived_at bigint,
  CONSTRAINT semesters_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.semester_periods (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  semester_id text NOT NULL,
  period_number bigint NOT NULL,
  start_time text NOT NULL,
  end_time text NOT NULL,
  CONSTRAINT semester_periods_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.courses (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  semester_id text NOT NULL,
  code text NOT NULL,
  name text NOT NULL,
  teacher text NOT NULL,
  color text NOT NULL,
  archived_at bigint,
  CONSTRAINT courses_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.course_pages (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  body_markdown text NOT NULL,
  CONSTRAINT course_pages_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.course_rules (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  rule_key text NOT NULL,
  weekday bigint NOT NULL,
  start_period bigint NOT NULL,
  end_period bigint NOT NULL,
  session_type text NOT NULL,
  location text NOT NULL,
  enabled bigint NOT NULL,
  CONSTRAINT course_rules_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.course_rule_weeks (
  owner_id uuid NOT NULL DEFAULT auth.uid(),
  rule_id text NOT NULL CHECK (rule_id <> ''),
  week_number bigint NOT NULL,
  CONSTRAINT course_rule_weeks_pkey PRIMARY KEY (owner_id, rule_id, week_number)
);
CREATE TABLE velorin.calendar_exceptions (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  semester_id text NOT NULL,
  actual_date text NOT NULL,
  effect text NOT NULL,
  source_date text,
  teaching_week_override bigint,
  label text NOT NULL,
  notes text NOT NULL,
  CONSTRAINT calendar_exceptions_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.course_sessions (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  rule_id text,
  origin_date text NOT NULL,
  source_week bigint,
  lesson_index bigint NOT NULL,
  base_start_at bigint NOT NULL,
  base_end_at bigint NOT NULL,
  base_location text NOT NULL,
  base_type text NOT NULL,
  base_status text NOT NULL,
  base_rule_revision bigint NOT NULL,
  calendar_fingerprint text NOT NULL,
  override_patch text NOT NULL,
  CONSTRAINT course_sessions_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.course_contents (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  session_id text NOT NULL,
  title text NOT NULL,
  notes text NOT NULL,
  position bigint NOT NULL,
  CONSTRAINT course_contents_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.review_items (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  content_id text NOT NULL,
  status text NOT NULL,
  last_reviewed_at bigint,
  next_review_date text,
  CONSTRAINT review_items_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.assignment_templates (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  title_pattern text NOT NULL,
  notes_pattern text NOT NULL,
  due_week_offset bigint NOT NULL,
  due_weekday bigint NOT NULL,
  due_time text,
  due_period bigint,
  period_edge text,
  calendar_policy text NOT NULL,
  enabled bigint NOT NULL,
  CONSTRAINT assignment_templates_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.assignment_template_weeks (
  owner_id uuid NOT NULL DEFAULT auth.uid(),
  template_id text NOT NULL CHECK (template_id <> ''),
  week_number bigint NOT NULL,
  CONSTRAINT assignment_template_weeks_pkey PRIMARY KEY (owner_id, template_id, week_number)
);
CREATE TABLE velorin.tasks (
  id text NOT NULL CHECK (id <> ''),
  title text NOT NULL,
  notes text NOT NULL,
  category text NOT NULL,
  status text NOT NULL,
  due_at bigint,
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  completed_at bigint,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  course_id text,
  deleted_at bigint,
  revision bigint NOT NULL,
  start_at bigint,
  end_at bigint,
  review_item_id text,
  visible_from bigint,
  visible_until bigint,
  CONSTRAINT tasks_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.assignment_instances (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  task_id text NOT NULL,
  template_id text,
  source_week bigint,
  base_values text NOT NULL,
  overridden_fields text NOT NULL,
  base_template_revision bigint,
  CONSTRAINT assignment_instances_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.exams (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  course_id text NOT NULL,
  title text NOT NULL,
  exam_type text NOT NULL,
  start_at bigint NOT NULL,
  end_at bigint NOT NULL,
  location text NOT NULL,
  notes text NOT NULL,
  CONSTRAINT exams_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.schedule_rules (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  rule_key text NOT NULL,
  title text NOT NULL,
  notes text NOT NULL,
  weekday bigint NOT NULL,
  valid_from text NOT NULL,
  valid_until text NOT NULL,
  start_time text NOT NULL,
  end_time text NOT NULL,
  end_day_offset bigint NOT NULL,
  timezone text NOT NULL,
  enabled bigint NOT NULL,
  CONSTRAINT schedule_rules_pkey PRIMARY KEY (user_id, id)
);
CREATE TABLE velorin.schedules (
  id text NOT NULL CHECK (id <> ''),
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  user_id text NOT NULL DEFAULT (auth.uid())::text,
  deleted_at bigint,
  revision bigint NOT NULL,
  base_title text NOT NULL,
  base_notes text NOT NULL,
  base_start_at bigint NOT NULL,
  base_end_at bigint NOT NULL,
  base_status text NOT NULL,
  timezone text NOT NULL,
  rule_id text,
  origin_date text,
  base_rule_revision bigint,
  override_patch text NOT NULL,
  CONSTRAINT schedules_pkey PRIMARY KEY (user_id, id)
);

-- The natural keys: one source, one row. A push breaking one is refused as an identity conflict
-- (the constraint names start with velorin_nk_). Null sources do not collide.
ALTER TABLE velorin.semester_periods ADD CONSTRAINT velorin_nk_semester_periods UNIQUE (user_id, semester_id, period_number);
ALTER TABLE velorin.courses ADD CONSTRAINT velorin_nk_courses UNIQUE (user_id, semester_id, code);
ALTER TABLE velorin.course_pages ADD CONSTRAINT velorin_nk_course_pages UNIQUE (user_id, course_id);
ALTER TABLE velorin.course_rules ADD CONSTRAINT velorin_nk_course_rules UNIQUE (user_id, course_id, rule_key);
ALTER TABLE velorin.calendar_exceptions ADD CONSTRAINT velorin_nk_calendar_exceptions UNIQUE (user_id, semester_id, actual_date);
ALTER TABLE velorin.course_sessions ADD CONSTRAINT velorin_nk_course_sessions UNIQUE (user_id, rule_id, origin_date);
ALTER TABLE velorin.review_items ADD CONSTRAINT velorin_nk_review_items UNIQUE (user_id, content_id);
ALTER TABLE velorin.assignment_instances ADD CONSTRAINT velorin_nk_assignment_instances_task UNIQUE (user_id, task_id);
ALTER TABLE velorin.assignment_instances ADD CONSTRAINT velorin_nk_assignment_instances_week UNIQUE (user_id, template_id, source_week);
ALTER TABLE velorin.schedule_rules ADD CONSTRAINT velorin_nk_schedule_rules UNIQUE (user_id, rule_key);
ALTER TABLE velorin.schedules ADD CONSTRAINT velorin_nk_schedules UNIQUE (user_id, rule_id, origin_date);

-- Each user sees and changes only their own rows.
DO $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT DISTINCT c.table_name, c.owned FROM velorin.sync_columns() c LOOP
    EXECUTE format('ALTER TABLE velorin.%I ENABLE ROW LEVEL SECURITY', t.table_name);
    EXECUTE format('ALTER TABLE velorin.%I FORCE ROW LEVEL SECURITY', t.table_name);
    IF t.owned THEN
      EXECUTE format('CREATE POLICY own_rows ON velorin.%I FOR ALL TO authenticated '
                     'USING (user_id = (SELECT auth.uid())::text) WITH CHECK (user_id = (SELECT auth.uid())::text)',
                     t.table_name);
    ELSE
      EXECUTE format('CREATE POLICY own_rows ON velorin.%I FOR ALL TO authenticated '
                     'USING (owner_id = (SELECT auth.uid())) WITH CHECK (owner_id = (SELECT auth.uid()))',
                     t.table_name);
    END IF;
    EXECUTE format('REVOKE ALL ON velorin.%I FROM PUBLIC', t.table_name);
    EXECUTE format('GRANT SELECT, INSERT, DELETE ON velorin.%I TO authenticated', t.table_name);
  END LOOP;
END;
$$;

ALTER TABLE velorin.sync_heads ENABLE ROW LEVEL SECURITY;
ALTER TABLE velorin.sync_heads FORCE ROW LEVEL SECURITY;
CREATE POLICY own_head ON velorin.sync_heads FOR ALL TO authenticated
  USING (user_id = (SELECT auth.uid())) WITH CHECK (user_id = (SELECT auth.uid()));
REVOKE ALL ON velorin.sync_heads FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE ON velorin.sync_heads TO authenticated;

ALTER TABLE velorin.sync_batches ENABLE ROW LEVEL SECURITY;
ALTER TABLE velorin.sync_batches FORCE ROW LEVEL SECURITY;
CREATE POLICY own_batches ON velorin.sync_batches FOR ALL TO authenticated
  USING (user_id = (SELECT auth.uid())) WITH CHECK (user_id = (SELECT auth.uid()));
REVOKE ALL ON velorin.sync_batches FROM PUBLIC;
GRANT SELECT, INSERT ON velorin.sync_batches TO authenticated;

-- Why a dataset may not be stored for the owner, or null. Checks the shape first (tables, rows,
-- columns, value types, limits), then the owner of every owned row, then that no generated row
-- changed the source it was generated from.
CREATE FUNCTION velorin.dataset_refusal(p_tables jsonb, p_owner uuid)
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = ''
AS $$
DECLARE
  v_owner text := p_owner::text;
BEGIN
  IF jsonb_typeof(p_tables) IS DISTINCT FROM 'object'
     OR (SELECT count(*) FROM jsonb_object_keys(p_tables)) <> 17
     OR EXISTS (SELECT 1 FROM velorin.sync_columns() c WHERE NOT p_tables ? c.table_name)
     OR EXISTS (SELECT 1 FROM jsonb_each(p_tables) t WHERE jsonb_typeof(t.value) <> 'array') THEN
    RETURN 'VL_INVALID_PAYLOAD';
  END IF;
  IF (SELECT sum(jsonb_array_length(t.value)) FROM jsonb_each(p_tables) t) > 50000 THEN
    RETURN 'VL_INVALID_PAYLOAD';
  END IF;

  -- Every row an object with exactly its table's columns.
  IF EXISTS (
    WITH spec AS (
      SELECT c.table_name, count(*) AS width, array_agg(c.column_name) AS names
      FROM velorin.sync_columns() c GROUP BY c.table_name)
    SELECT 1
    FROM spec s
    JOIN jsonb_each(p_tables) t ON t.key = s.table_name
    CROSS JOIN LATERAL jsonb_array_elements(t.value) r
    WHERE CASE WHEN jsonb_typeof(r) <> 'object' THEN true
               ELSE NOT (r ?& s.names) OR (SELECT count(*) FROM jsonb_object_keys(r)) <> s.width
          END) THEN
    RETURN 'VL_INVALID_PAYLOAD';
  END IF;

  -- Every cell: null only where allowed, integers within ±(2^53 − 1) written as integers,
  -- texts elsewhere, no empty key. The owner column is checked below.
  IF EXISTS (
    SELECT 1
    FROM velorin.sync_columns() c
    JOIN jsonb_each(p_tables) t ON t.key = c.table_name
    CROSS JOIN LATERAL jsonb_array_elements(t.value) r
    CROSS JOIN LATERAL (SELECT r -> c.column_name AS v) cell
    WHERE NOT (c.owned AND c.column_name = 'user_id')
      AND CASE jsonb_typeof(cell.v)
            WHEN 'null' THEN NOT c.is_nullable OR c.is_key
            WHEN 'number' THEN NOT c.is_integer
                               OR cell.v::text !~ '^-?(0|[1-9][0-9]{0,15})$'
                               OR abs(cell.v::text::numeric) > 9007199254740991
            WHEN 'string' THEN c.is_integer OR (c.is_key AND cell.v #>> '{}' = '')
            ELSE true
          END) THEN
    RETURN 'VL_INVALID_PAYLOAD';
  END IF;

  IF EXISTS (
    SELECT 1
    FROM (SELECT DISTINCT c.table_name FROM velorin.sync_columns() c WHERE c.owned) o
    JOIN jsonb_each(p_tables) t ON t.key = o.table_name
    CROSS JOIN LATERAL jsonb_array_elements(t.value) r
    WHERE jsonb_typeof(r -> 'user_id') IS DISTINCT FROM 'string' OR r ->> 'user_id' <> v_owner) THEN
    RETURN 'VL_OWNER_MISMATCH';
  END IF;

  -- A generated row keeps the source it was generated from (a rule and a date, a template and a
  -- week) for as long as both name one.
  IF EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'course_sessions') r
       JOIN velorin.course_sessions s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.rule_id IS NOT NULL AND r ->> 'rule_id' IS NOT NULL
         AND (s.rule_id, s.origin_date) IS DISTINCT FROM (r ->> 'rule_id', r ->> 'origin_date'))
     OR EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'schedules') r
       JOIN velorin.schedules s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.rule_id IS NOT NULL AND r ->> 'rule_id' IS NOT NULL
         AND (s.rule_id, s.origin_date) IS DISTINCT FROM (r ->> 'rule_id', r ->> 'origin_date'))
     OR EXISTS (
       SELECT 1 FROM jsonb_array_elements(p_tables -> 'assignment_instances') r
       JOIN velorin.assignment_instances s ON s.user_id = v_owner AND s.id = r ->> 'id'
       WHERE s.template_id IS NOT NULL AND r ->> 'template_id' IS NOT NULL
         AND (s.template_id, s.source_week) IS DISTINCT FROM (r ->> 'template_id', (r ->> 'source_week')::bigint)) THEN
    RETURN 'VL_IDENTITY_CONFLICT';
  END IF;
  RETURN NULL;
END;
$$;

-- Replaces the owner's rows of the 17 tables by the dataset: children deleted before parents,
-- parents inserted before children. Names come from the contract only.
CREATE FUNCTION velorin.replace_dataset(p_tables jsonb, p_owner uuid)
RETURNS void
LANGUAGE plpgsql VOLATILE
SET search_path = ''
AS $$
DECLARE
  t record;
BEGIN
  FOR t IN SELECT c.table_name, bool_or(c.owned) AS owned, min(c.table_position) AS position
           FROM velorin.sync_columns() c GROUP BY c.table_name ORDER BY position DESC LOOP
    IF t.owned THEN
      EXECUTE format('DELETE FROM velorin.%I WHERE user_id = $1', t.table_name) USING p_owner::text;
    ELSE
      EXECUTE format('DELETE FROM velorin.%I WHERE owner_id = $1', t.table_name) USING p_owner;
    END IF;
  END LOOP;
  FOR t IN SELECT c.table_name, string_agg(quote_ident(c.column_name), ', ' ORDER BY c.column_position) AS names,
                  min(c.table_position) AS position
           FROM velorin.sync_columns() c GROUP BY c.table_name ORDER BY position LOOP
    EXECUTE format('INSERT INTO velorin.%I (%s) SELECT %s FROM jsonb_populate_recordset(NULL::velorin.%I, $1)',
                   t.table_name, t.names, t.names, t.table_name)
      USING p_tables -> t.table_name;
  END LOOP;
END;
$$;

-- The caller's dataset and its server version. Built as json text, each row in its table's
-- column order (the contract's), without going through jsonb.
CREATE FUNCTION public.velorin_pull_v1()
RETURNS json
LANGUAGE plpgsql VOLATILE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
  v_owner uuid := auth.uid();
  v_version bigint;
  v_parts text[] := ARRAY[]::text[];
  v_rows json;
  t record;
BEGIN
  IF v_owner IS NULL THEN
    RAISE EXCEPTION 'VL_AUTH_REQUIRED';
  END IF;
  -- Holding the head row keeps a push from committing between the reads of two tables.
  INSERT INTO velorin.sync_heads (user_id) VALUES (v_owner) ON CONFLICT (user_id) DO NOTHING;
  SELECT h.version INTO v_version FROM velorin.sync_heads h WHERE h.user_id = v_owner FOR SHARE;
  FOR t IN SELECT c.table_name, bool_or(c.owned) AS owned, min(c.table_position) AS position,
                  string_agg(quote_ident(c.column_name), ', ' ORDER BY c.column_position) AS names
           FROM velorin.sync_columns() c GROUP BY c.table_name ORDER BY position LOOP
    IF t.owned THEN
      EXECUTE format('SELECT coalesce(json_agg(r), ''[]''::json) FROM (SELECT %s FROM velorin.%I '
                     'WHERE user_id = $1) r', t.names, t.table_name)
        INTO v_rows USING v_owner::text;
    ELSE
      EXECUTE format('SELECT coalesce(json_agg(r), ''[]''::json) FROM (SELECT %s FROM velorin.%I '
                     'WHERE owner_id = $1) r', t.names, t.table_name)
        INTO v_rows USING v_owner;
    END IF;
    v_parts := v_parts || (to_json(t.table_name)::text || ':' || v_rows::text);
  END LOOP;
  RETURN ('{"protocol_version":1,"server_version":' || v_version || ',"tables":{' || array_to_string(v_parts, ',')
          || '}}')::json;
END;
$$;

-- Stores the dataset as the next version when the caller's expected version is the current one.
-- A batch id already stored with the same content and expected version is answered again as
-- replayed; with other content it is refused.
CREATE FUNCTION public.velorin_push_v1(p_batch_id text, p_expected_version bigint, p_tables json)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
  v_owner uuid := auth.uid();
  v_tables jsonb;
  v_sha256 text;
  v_version bigint;
  v_batch velorin.sync_batches;
  v_refusal text;
  v_constraint text;
BEGIN
  IF v_owner IS NULL THEN
    RAISE EXCEPTION 'VL_AUTH_REQUIRED';
  END IF;
  IF p_batch_id IS NULL
     OR p_batch_id !~ '^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$'
     OR p_expected_version IS NULL OR p_expected_version < 0 OR p_expected_version > 9007199254740990
     OR p_tables IS NULL
     -- 16 MiB of the compact text the planner sends.
     OR octet_length(p_tables::text) > 16777216 THEN
    RAISE EXCEPTION 'VL_INVALID_PAYLOAD';
  END IF;
  v_tables := p_tables::jsonb;
  v_sha256 := encode(sha256(convert_to(v_tables::text, 'UTF8')), 'hex');

  -- One push of a user at a time.
  INSERT INTO velorin.sync_heads (user_id) VALUES (v_owner) ON CONFLICT (user_id) DO NOTHING;
  SELECT h.version INTO v_version FROM velorin.sync_heads h WHERE h.user_id = v_owner FOR UPDATE;

  SELECT * INTO v_batch FROM velorin.sync_batches b WHERE b.user_id = v_owner AND b.batch_id = p_batch_id;
  IF FOUND THEN
    IF v_batch.content_sha256 = v_sha256 AND v_batch.expected_version = p_expected_version THEN
      RETURN jsonb_build_object('server_version', v_batch.server_version, 'batch_id', p_batch_id,
                                'replayed', true, 'protocol_version', 1);
    END IF;
    RAISE EXCEPTION 'VL_BATCH_REUSED';
  END IF;
  IF v_version <> p_expected_version THEN
    RAISE EXCEPTION 'VL_VERSION_CONFLICT';
  END IF;

  v_refusal := velorin.dataset_refusal(v_tables, v_owner);
  IF v_refusal IS NOT NULL THEN
    RAISE EXCEPTION '%', v_refusal;
  END IF;
  BEGIN
    PERFORM velorin.replace_dataset(v_tables, v_owner);
  EXCEPTION
    WHEN unique_violation THEN
      GET STACKED DIAGNOSTICS v_constraint = CONSTRAINT_NAME;
      IF v_constraint LIKE 'velorin\_nk\_%' THEN
        RAISE EXCEPTION 'VL_IDENTITY_CONFLICT';
      END IF;
      RAISE EXCEPTION 'VL_INVALID_PAYLOAD';
    WHEN check_violation OR not_null_violation OR invalid_text_representation OR numeric_value_out_of_range THEN
      RAISE EXCEPTION 'VL_INVALID_PAYLOAD';
  END;

  UPDATE velorin.sync_heads SET version = v_version + 1, updated_at = now() WHERE user_id = v_owner;
  INSERT INTO velorin.sync_batches (user_id, batch_id, expected_version, server_version, content_sha256)
  VALUES (v_owner, p_batch_id, p_expected_version, v_version + 1, v_sha256);
  RETURN jsonb_build_object('server_version', v_version + 1, 'batch_id', p_batch_id, 'replayed', false,
                            'protocol_version', 1);
END;
$$;

-- The caller's server version only.
CREATE FUNCTION public.velorin_sync_version_v1()
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = ''
AS $$
DECLARE
  v_owner uuid := auth.uid();
  v_version bigint;
BEGIN
  IF v_owner IS NULL THEN
    RAISE EXCEPTION 'VL_AUTH_REQUIRED';
  END IF;
  SELECT h.version INTO v_version FROM velorin.sync_heads h WHERE h.user_id = v_owner;
  RETURN jsonb_build_object('protocol_version', 1, 'server_version', coalesce(v_version, 0));
END;
$$;

REVOKE ALL ON FUNCTION velorin.sync_columns() FROM PUBLIC;
REVOKE ALL ON FUNCTION velorin.dataset_refusal(jsonb, uuid) FROM PUBLIC;
REVOKE ALL ON FUNCTION velorin.replace_dataset(jsonb, uuid) FROM PUBLIC;
REVOKE ALL ON FUNCTION public.velorin_pull_v1() FROM PUBLIC, anon;
REVOKE ALL ON FUNCTION public.velorin_push_v1(text, bigint, json) FROM PUBLIC, anon;
REVOKE ALL ON FUNCTION public.velorin_sync_version_v1() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION velorin.sync_columns() TO authenticated;
GRANT EXECUTE ON FUNCTION velorin.dataset_refusal(jsonb, uuid) TO authenticated;
GRANT EXECUTE ON FUNCTION velorin.replace_dataset(jsonb, uuid) TO authenticated;
GRANT EXECUTE ON FUNCTION public.velorin_pull_v1() TO authenticated;
GRANT EXECUTE ON FUNCTION public.velorin_push_v1(text, bigint, json) TO authenticated;
GRANT EXECUTE ON FUNCTION public.velorin_sync_version_v1() TO authenticated;
