-- What a hosted project provides and the sync migration relies on, for a local cluster only:
-- the roles "anon" and "authenticated", auth.uid() reading the request's token claims, and the
-- role "project_owner" that applies the migrations without superuser rights, as a hosted project's
-- owner does. The local front also keeps its users and refresh tokens here (passwords and tokens as
-- hashes only) and the names of the migrations it applied. Runs again at every start.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
    CREATE ROLE anon NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
    CREATE ROLE authenticated NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'project_owner') THEN
    CREATE ROLE project_owner NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS;
  END IF;
  EXECUTE format('GRANT CREATE ON DATABASE %I TO project_owner', current_database());
END;
$$;
GRANT USAGE, CREATE ON SCHEMA public TO project_owner;

CREATE SCHEMA IF NOT EXISTS auth;
REVOKE ALL ON SCHEMA auth FROM PUBLIC;
GRANT USAGE ON SCHEMA auth TO anon, authenticated;

CREATE OR REPLACE FUNCTION auth.uid()
RETURNS uuid
LANGUAGE sql STABLE
SET search_path = ''
AS $$
  SELECT nullif(coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                         nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'), '')::uuid
$$;
REVOKE ALL ON FUNCTION auth.uid() FROM PUBLIC;
GRANT USAGE ON SCHEMA auth TO project_owner;
GRANT EXECUTE ON FUNCTION auth.uid() TO anon, authenticated, project_owner;

CREATE TABLE IF NOT EXISTS auth.users (
  id uuid PRIMARY KEY,
  email text NOT NULL UNIQUE,
  password_hash text NOT NULL,
  email_confirmed_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS auth.refresh_tokens (
  token_sha256 text PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  revoked boolean NOT NULL DEFAULT false,
  -- When a refresh replaced it; a token replaced moments ago is still honoured once more, as a
  -- hosted project does, so that a client that lost the answer of its refresh can retry.
  rotated_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON auth.users, auth.refresh_tokens FROM PUBLIC, anon, authenticated;

CREATE SCHEMA IF NOT EXISTS local_project;
REVOKE ALL ON SCHEMA local_project FROM PUBLIC;
CREATE TABLE IF NOT EXISTS local_project.applied_migrations (
  name text PRIMARY KEY,
  applied_at timestamptz NOT NULL DEFAULT now()
);
